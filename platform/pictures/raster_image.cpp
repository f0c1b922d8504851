/*
 * Holds the decoded picture as an owned 32-bit bitmap plus the JPEG markers of its metadata, and
 * replaces both together in Assign, SetPixels and TakePixels, each of which ends with Changed.
 * Loaders call ReadRest to pull the file in under the memory budget, then NewPixels for a bitmap
 * of checked size, then TakePixels. Because TakePixels comes last, an exception thrown before it
 * leaves the previous picture untouched.
 */
#include "platform/pictures/raster_image.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"

namespace platform {

TRasterImage::TRasterImage() = default;
TRasterImage::~TRasterImage() = default;

int32_t TRasterImage::Width() const { return bitmap_ ? bitmap_->Width() : 0; }
int32_t TRasterImage::Height() const { return bitmap_ ? bitmap_->Height() : 0; }

void TRasterImage::Assign(TPersistent* Source) {
    // Only a picture of exactly the same kind is copied with its markers; a different subclass of
    // this base falls through to the bitmap and base cases.
    if (auto* other = dynamic_cast<TRasterImage*>(Source); other != nullptr && typeid(*other) == typeid(*this)) {
        if (other == this) return;
        // The copy is built before bitmap_ is replaced, so a throwing TBitmap::Assign leaves this
        // picture unchanged; an empty source gives an empty picture.
        std::unique_ptr<TBitmap> copy;
        if (other->bitmap_) {
            copy = std::make_unique<TBitmap>();
            copy->Assign(other->bitmap_.get());
        }
        bitmap_ = std::move(copy);
        markers_ = other->markers_;
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        // A plain bitmap may have any pixel format, so it is converted to keep Bitmap() pf32bit;
        // its metadata is unknown, so the markers are cleared.
        copy->SetPixelFormat(pf32bit);
        bitmap_ = std::move(copy);
        markers_.clear();
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TRasterImage::SetPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride) {
    std::unique_ptr<TBitmap> copy;
    // Null bits or a non-positive size empties the picture instead of throwing. stride counts
    // uint32_t pixels, not bytes: width 10 with stride 16 copies 40 bytes from rows 64 bytes
    // apart.
    if (bits != nullptr && width > 0 && height > 0) {
        copy = NewPixels(width, height);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(copy->ScanLine(y), bits + y * stride, static_cast<size_t>(width) * 4);
    }
    bitmap_ = std::move(copy);
    markers_.clear();
    Changed();
}

void TRasterImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

void TRasterImage::TakePixels(std::unique_ptr<TBitmap> bitmap, TJPEGMarkers markers) {
    bitmap_ = std::move(bitmap);
    markers_ = std::move(markers);
    Changed();
}

std::unique_ptr<TBitmap> TRasterImage::NewPixels(int32_t width, int32_t height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->NewImage(width, height);
    bitmap->SetPixelFormat(pf32bit);
    // A bitmap whose size differs from the one asked for is reported as EOutOfMemory rather than
    // returned.
    if (bitmap->Width() != width || bitmap->Height() != height) throw EOutOfMemory("Out of memory");
    return bitmap;
}

std::vector<uint8_t> TRasterImage::ReadRest(TStream* stream, uint64_t decoded_bytes) {
    const int64_t count = stream->Size() - stream->Position();
    // A position past the end gives a negative count, which is read as zero bytes; the budget
    // check covers the file bytes and the decoding together.
    const uint64_t bytes = count > 0 ? static_cast<uint64_t>(count) : 0;
    CheckImageMemory(bytes + decoded_bytes);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (!data.empty()) stream->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

std::string CodecMessage(const char* message) {
    std::string text = message != nullptr ? message : "";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Example: "  bad tag\r\n" becomes "  bad tag  " and then "bad tag"; text that is all spaces
    // was already returned empty above.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TJPEGMarkers IccProfileMarkers(const uint8_t* profile, size_t size) {
    constexpr size_t kChunk = 65519;  // 65,533 less the 14-byte chunk header
    TJPEGMarkers markers;
    if (profile == nullptr || size == 0) return markers;
    // Round-up division: a 100,000-byte profile needs 2 markers, of 65,519 and 34,481 bytes. More
    // than 255 markers cannot be numbered in the one-byte count.
    const size_t count = (size + kChunk - 1) / kChunk;
    if (count > 255) return markers;
    for (size_t i = 0; i < count; ++i) {
        const size_t part = std::min(kChunk, size - i * kChunk);
        TJPEGMarker marker;
        marker.code = kMarkerAPP2;
        static constexpr char kName[] = "ICC_PROFILE";  // with its NUL
        marker.data.assign(kName, kName + sizeof kName);
        // Each marker gives its own 1-based number and the total, so a reader can put the chunks
        // back in order.
        marker.data.push_back(static_cast<uint8_t>(i + 1));
        marker.data.push_back(static_cast<uint8_t>(count));
        marker.data.insert(marker.data.end(), profile + i * kChunk, profile + i * kChunk + part);
        markers.push_back(std::move(marker));
    }
    return markers;
}

}  // namespace platform
