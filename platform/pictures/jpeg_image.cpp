#include "platform/pictures/jpeg_image.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_codec.h"
#include "platform/pictures/picture.h"

namespace platform {

using namespace jpeg_detail;

// --- TJPEGImage -------------------------------------------------------------------------

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetCompressionQuality(int value) { quality_ = value < 1 ? 1 : value > 100 ? 100 : value; }

// A setting that changes the decoded pixels drops the decoded bitmap (when
// there is data to decode it from again).
#define DROP_DECODED_IF_CHANGED(field, value)   \
    do {                                        \
        if (field == value) return;             \
        field = value;                          \
        if (!data_.empty()) bitmap_.reset();    \
        Changed();                              \
    } while (0)

void TJPEGImage::SetGrayscale(bool value) { DROP_DECODED_IF_CHANGED(grayscale_, value); }
void TJPEGImage::SetPerformance(TJPEGPerformance value) { DROP_DECODED_IF_CHANGED(performance_, value); }
void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) { DROP_DECODED_IF_CHANGED(pixel_format_, value); }
void TJPEGImage::SetScale(TJPEGScale value) { DROP_DECODED_IF_CHANGED(scale_, value); }
void TJPEGImage::SetSmoothing(bool value) { DROP_DECODED_IF_CHANGED(smoothing_, value); }

#undef DROP_DECODED_IF_CHANGED

int32_t TJPEGImage::Width() const {
    if (bitmap_ != nullptr) return bitmap_->Width();
    const int32_t d = static_cast<int32_t>(ScaleDenominator(scale_));
    return (image_width_ + d - 1) / d;
}

int32_t TJPEGImage::Height() const {
    if (bitmap_ != nullptr) return bitmap_->Height();
    const int32_t d = static_cast<int32_t>(ScaleDenominator(scale_));
    return (image_height_ + d - 1) / d;
}

namespace {
thread_local bool skip_markers = false;
}  // namespace

TSkipJpegMarkers::TSkipJpegMarkers() : previous_(skip_markers) { skip_markers = true; }
TSkipJpegMarkers::~TSkipJpegMarkers() { skip_markers = previous_; }

void TJPEGImage::ReadHeader() {
    image_width_ = image_height_ = 0;
    image_grayscale_ = image_progressive_ = false;
    markers_.clear();
    markers_left_out_ = 0;
    marker_bytes_left_out_ = 0;
    if (data_.empty()) return;
    Decoder decoder;
    if (!skip_markers) decoder.markers = &markers_;
    if (!ReadHeaderGuarded(&decoder, data_.data(), data_.size())) RaiseJpegError(decoder.code);
    CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
    CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale_)));
    image_width_ = static_cast<int32_t>(decoder.cinfo.image_width);
    image_height_ = static_cast<int32_t>(decoder.cinfo.image_height);
    image_grayscale_ = decoder.cinfo.num_components == 1;
    image_progressive_ = jpeg_has_multiple_scans(&decoder.cinfo) != FALSE;
    markers_left_out_ = decoder.markers_left_out;
    marker_bytes_left_out_ = decoder.marker_bytes_left_out;
}

void TJPEGImage::TakeData(TJPEGData data) {
    // Check the header before replacing anything: a failed load keeps the old picture.
    TJPEGImage probe;
    probe.scale_ = scale_;  // the memory check counts the output at this scale
    probe.data_ = std::move(data);
    probe.ReadHeader();
    data_ = std::move(probe.data_);
    image_width_ = probe.image_width_;
    image_height_ = probe.image_height_;
    image_grayscale_ = probe.image_grayscale_;
    image_progressive_ = probe.image_progressive_;
    markers_ = std::move(probe.markers_);
    markers_left_out_ = probe.markers_left_out_;
    marker_bytes_left_out_ = probe.marker_bytes_left_out_;
    bitmap_.reset();
    Changed();
}
void TJPEGImage::LoadFromStream(TStream* stream) { TakeData(ReadJpegData(stream, scale_)); }

void TJPEGImage::LoadFromFile(const std::string& file_name) {
    TJPEGData data;
    {
        TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
        data = ReadJpegData(&file, scale_);
    }
    // Every JPEG file starts with the start-of-image marker FF D8.
    if (!data.empty() && (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8))
        // The codec's own code for it follows the reason, as the window's
        // "JPEG error #%d" shows it.
        throw EJPEG(Format("%s is not a JPEG file (%s): JPEG error #%d", ExpandFileName(file_name).c_str(),
                           DescribeStart(data.data(), data.size()).c_str(), static_cast<int>(JERR_NO_SOI)));
    TakeData(std::move(data));
}

// Decodes the data. With `target` set (a 32-bit surface of exactly the
// output size, rows `target_stride` pixels apart) the rows go straight there
// and no bitmap is kept; otherwise into a new bitmap that is kept.
namespace {

// Where the rows of a stored picture (width x height) go in a target that
// shows it as an EXIF orientation (2 to 8) says: the target is the turned
// size, rows without gaps. For a quarter turn rows are gathered in strips of
// kStrip, and each strip goes out as short runs along the target's rows
// (a row written down a column alone would touch a cache line per pixel).
struct TurnedTarget {
    static constexpr int64_t kStrip = 16;
    uint32_t* bits;
    int64_t width, height;  // stored
    int orientation;
    std::vector<uint32_t> strip;  // kStrip stored rows (quarter turns)
};

// Stored (x, y) is shown at: 2 (W-1-x, y), 3 (W-1-x, H-1-y), 4 (x, H-1-y),
// 5 (y, x), 6 (H-1-y, x), 7 (H-1-y, W-1-x), 8 (y, W-1-x).
void PutTurnedRow(void* context, JDIMENSION row, const uint32_t* pixels) {
    auto& t = *static_cast<TurnedTarget*>(context);
    const int64_t y = row, w = t.width, h = t.height;
    switch (t.orientation) {
        case 2: std::reverse_copy(pixels, pixels + w, t.bits + y * w); return;
        case 3: std::reverse_copy(pixels, pixels + w, t.bits + (h - 1 - y) * w); return;
        case 4: std::copy(pixels, pixels + w, t.bits + (h - 1 - y) * w); return;
        case 5: case 6: case 7: case 8: break;
        default: std::copy(pixels, pixels + w, t.bits + y * w); return;
    }
    // A quarter turn: the target is h pixels wide; stored row y becomes its
    // column y (5, 8) or h-1-y (6, 7), stored column x its row x (5, 6) or
    // w-1-x (7, 8).
    const int64_t first = y - y % TurnedTarget::kStrip;
    std::copy(pixels, pixels + w, t.strip.data() + (y - first) * w);
    if (y + 1 != h && (y + 1) % TurnedTarget::kStrip != 0) return;
    const int64_t rows = y + 1 - first;
    const bool down = t.orientation == 5 || t.orientation == 8;
    const bool mirrored = t.orientation == 7 || t.orientation == 8;
    for (int64_t x = 0; x < w; ++x) {
        uint32_t* out = t.bits + (mirrored ? w - 1 - x : x) * h;
        const uint32_t* in = t.strip.data() + x;
        if (down) {
            for (int64_t k = 0; k < rows; ++k) out[first + k] = in[k * w];
        } else {
            for (int64_t k = 0; k < rows; ++k) out[h - 1 - first - k] = in[k * w];
        }
    }
}

}  // namespace

bool TJPEGImage::DecodeTurned(uint32_t* target, int orientation) {
    if (data_.empty() || bitmap_ != nullptr || target == nullptr) return false;
    // Only when the codec's output is the size the header gave.
    const bool quarter = orientation >= 5 && orientation <= 8;
    Decode(target, quarter ? Height() : Width(), orientation < 1 || orientation > 8 ? 1 : orientation);
    if (bitmap_ != nullptr) {
        bitmap_.reset();  // decoded into a bitmap of its own instead
        return false;
    }
    return true;
}

void TJPEGImage::Decode(uint32_t* target, int64_t target_stride, int orientation) {
    Progress(psStarting);
    Decoder decoder;
    if (!ReadHeaderGuarded(&decoder, data_.data(), data_.size())) RaiseJpegError(decoder.code);
    CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
    CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale_)));
    DecodeOptions options;
    options.scale_denom = ScaleDenominator(scale_);
    options.dct = performance_ == jpBestQuality ? JDCT_FLOAT : JDCT_IFAST;
    options.smoothing = smoothing_;
    options.grayscale = grayscale_;
    // Grey images and the 8-bit setting take the 236-level quantised road.
    const bool four = decoder.cinfo.num_components == 4;
    options.quantize = !four && (pixel_format_ == jf8Bit || grayscale_ || decoder.cinfo.num_components == 1);
    if (!StartDecompressGuarded(&decoder, &options)) RaiseDecodeError(decoder);

    const jpeg_decompress_struct& c = decoder.cinfo;
    // The target was sized from the header; should the codec's output size
    // differ, decode into a bitmap of its own instead.
    if (target != nullptr && (static_cast<int64_t>(c.output_width) != Width() ||
                              static_cast<int64_t>(c.output_height) != Height()))
        target = nullptr;
    std::unique_ptr<TBitmap> bitmap;
    if (target == nullptr) {
        // The section's allocation refuses sizes it cannot hold ("Out of memory").
        bitmap = std::make_unique<TBitmap>();
        bitmap->NewImage(static_cast<int32_t>(c.output_width), static_cast<int32_t>(c.output_height));
    }

    RowKind kind = RowKind::Direct;
    std::vector<JSAMPLE> scratch;
    uint32_t lut[256];
    std::fill_n(lut, 256, 0xFF000000u);
    TPixelFormat format = pf24bit;
    std::vector<RGBQUAD> palette;
    if (four) {
        kind = c.saw_Adobe_marker ? RowKind::AdobeCmyk : RowKind::Cmyk;
        scratch.resize(static_cast<size_t>(c.output_width) * 4);
    } else if (c.quantize_colors) {
        kind = RowKind::Indexed;
        scratch.resize(c.output_width);
        palette.resize(static_cast<size_t>(c.actual_number_of_colors));
        for (int i = 0; i < c.actual_number_of_colors; ++i) {
            const bool grey = c.out_color_components == 1;
            const uint8_t r = c.colormap[0][i], g = grey ? r : c.colormap[1][i], b = grey ? r : c.colormap[2][i];
            palette[static_cast<size_t>(i)] = RGBQUAD{b, g, r, 0};
            lut[i] = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        }
        format = pf8bit;
    }
    std::vector<uint32_t*> rows(c.output_height);
    // A turned target: every row is decoded into one row of scratch and put
    // where the turn shows it.
    std::vector<uint32_t> one_row;
    TurnedTarget turned{target, static_cast<int64_t>(c.output_width), static_cast<int64_t>(c.output_height),
                        orientation, {}};
    if (target != nullptr && orientation > 1) {
        one_row.resize(c.output_width);
        if (orientation >= 5) turned.strip.resize(static_cast<size_t>(TurnedTarget::kStrip) * c.output_width);
    }
    for (JDIMENSION y = 0; y < c.output_height; ++y)
        rows[y] = !one_row.empty()     ? one_row.data()
                  : target != nullptr ? target + static_cast<int64_t>(y) * target_stride
                                      : bitmap->ScanLine(static_cast<int32_t>(y));
    if (!ReadRowsGuarded(&decoder, rows.data(), kind, scratch.data(), lut, one_row.empty() ? nullptr : PutTurnedRow,
                         &turned))
        RaiseDecodeError(decoder);
    if (bitmap) {
        bitmap->SetPixelFormat(format);
        bitmap->SetPalette(std::move(palette));
        bitmap_ = std::move(bitmap);
    }
    Progress(psEnding);
}

void TJPEGImage::DIBNeeded() {
    if (bitmap_ != nullptr || data_.empty()) return;
    Decode(nullptr, 0);
}

bool TJPEGImage::Encode(const uint32_t* bits, int32_t width, int32_t height, int64_t stride, TJPEGData* out) {
    // The codec's own refusal is only a message number: say what and why.
    if (width > kMaxJpegSide || height > kMaxJpegSide)
        throw EJPEG(Format("Image is too large to save as JPEG (%d x %d pixels; a JPEG holds at most %d pixels a side)",
                           width, height, kMaxJpegSide));
    try {
        Progress(psStarting);
        std::vector<JSAMPROW> rows(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(bits + y * stride));
        EncodeOptions options;
        options.quality = quality_;
        options.dct = performance_ == jpBestQuality ? JDCT_FLOAT : JDCT_IFAST;
        options.grayscale = grayscale_;
        options.progressive = progressive_encoding_;
        options.markers = &extra_markers_;
        // Room for the data at once (half a byte per pixel holds a photo at
        // any usual quality): no copying as it grows. Only address space is
        // taken until the bytes are written.
        try {
            out->reserve(static_cast<size_t>(width) * static_cast<size_t>(height) / 2 + kBlockSize);
        } catch (const std::bad_alloc&) {
            // Then it grows as it goes.
        }
        Encoder encoder;
        if (!CompressGuarded(&encoder, &options, rows.data(), static_cast<JDIMENSION>(width),
                             static_cast<JDIMENSION>(height), out))
            RaiseJpegError(encoder.code);
        Progress(psEnding);
    } catch (const EAbort&) {
        return false;
    }
    return true;
}

// A listener cancelled: the picture is left with a new, empty image.
void TJPEGImage::Cancelled() {
    data_.clear();
    bitmap_.reset();
    image_width_ = image_height_ = 0;
    Changed();
}

void TJPEGImage::Compress() {
    TJPEGData out;
    if (bitmap_ != nullptr && !bitmap_->Empty() &&
        !Encode(bitmap_->ScanLine(0), bitmap_->Width(), bitmap_->Height(), bitmap_->Width(), &out)) {
        Cancelled();
        return;
    }
    data_ = std::move(out);
    image_width_ = bitmap_ ? bitmap_->Width() : 0;
    image_height_ = bitmap_ ? bitmap_->Height() : 0;
    image_grayscale_ = grayscale_;
    image_progressive_ = progressive_encoding_;
    markers_ = extra_markers_;
    markers_left_out_ = 0;
    marker_bytes_left_out_ = 0;
}

void TJPEGImage::CompressPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride) {
    TJPEGData out;
    const bool empty = bits == nullptr || width <= 0 || height <= 0;
    if (!empty && !Encode(bits, width, height, stride, &out)) {
        Cancelled();
        return;
    }
    data_ = std::move(out);
    bitmap_.reset();
    image_width_ = empty ? 0 : width;
    image_height_ = empty ? 0 : height;
    image_grayscale_ = grayscale_;
    image_progressive_ = progressive_encoding_;
    markers_ = extra_markers_;
    markers_left_out_ = 0;
    marker_bytes_left_out_ = 0;
    Changed();
}

void TJPEGImage::SetExtraMarkers(TJPEGMarkers markers) {
    for (const TJPEGMarker& m : markers)
        if (m.data.size() > 65533 || !((m.code > JPEG_APP0 && m.code <= JPEG_APP0 + 15) || m.code == JPEG_COM))
            throw EInvalidGraphic("A JPEG marker to write is not an application marker or comment of at most 65533 bytes");
    extra_markers_ = std::move(markers);
}

void TJPEGImage::JPEGNeeded() {
    if (data_.empty()) Compress();
}

TBitmap* TJPEGImage::Bitmap() {
    DIBNeeded();
    return bitmap_.get();
}

void TJPEGImage::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TJPEGImage*>(Source)) {
        if (other == this) return;
        quality_ = other->quality_;
        grayscale_ = other->grayscale_;
        performance_ = other->performance_;
        pixel_format_ = other->pixel_format_;
        progressive_display_ = other->progressive_display_;
        progressive_encoding_ = other->progressive_encoding_;
        scale_ = other->scale_;
        smoothing_ = other->smoothing_;
        data_ = other->data_;
        image_width_ = other->image_width_;
        image_height_ = other->image_height_;
        image_grayscale_ = other->image_grayscale_;
        image_progressive_ = other->image_progressive_;
            markers_ = other->markers_;
            markers_left_out_ = other->markers_left_out_;
            marker_bytes_left_out_ = other->marker_bytes_left_out_;
        extra_markers_ = other->extra_markers_;
        bitmap_.reset();
        if (other->bitmap_) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->Assign(other->bitmap_.get());
        }
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        data_.clear();
        markers_.clear();
        image_width_ = image_height_ = 0;
        bitmap_ = std::move(copy);
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        DIBNeeded();
        if (bitmap_) bitmap->Assign(bitmap_.get());
        else bitmap->SetSize(0, 0);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJPEGImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (bitmap_ == nullptr && !data_.empty() && canvas != nullptr) {
        // A one-to-one draw that the target section holds entirely gets the
        // decoded rows written straight into it: the same pixels as decoding
        // into a bitmap and copying it, without the copy.
        DeviceContext* context = LookupDC(canvas->Handle());
        const DibSection* section = context != nullptr ? context->bitmap : nullptr;
        if (section != nullptr && section->bits != nullptr && rect.Left >= 0 && rect.Top >= 0 &&
            rect.Right - rect.Left == Width() && rect.Bottom - rect.Top == Height() && rect.Right <= section->width &&
            rect.Bottom <= section->height) {
            Decode(section->bits + static_cast<int64_t>(rect.Top) * section->width + rect.Left, section->width);
            if (bitmap_) bitmap_->Draw(canvas, rect);
            return;
        }
    }
    DIBNeeded();
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

void TJPEGImage::SaveToStream(TStream* stream) {
    JPEGNeeded();
    if (!data_.empty()) stream->WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::SaveToFile(const std::string& file_name) {
    JPEGNeeded();
    if (data_.empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
    TGraphic::SaveToFile(file_name);
}

void RegisterJPEGImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto factory = [] { return std::make_unique<TJPEGImage>(); };
        // Start of image, then the first marker.
        auto signature = [](const uint8_t* head, size_t size) {
            return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
        };
        TPicture::RegisterFileFormat("jpeg", "JPEG Image File", factory);
        TPicture::RegisterFileFormat("jpg", "JPEG Image File", factory, signature);
    });
}

}  // namespace platform
