// BMP streams and bitmap resources of TBitmap.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/dib_format.h"

namespace platform {

namespace {

// Maps a bit depth that ReadDib accepted (1, 4, 8, 16, 24 or 32), so the default branch is reached
// only for 32; 16 bits split on the mask check ReadDib stored in rgb555.
TPixelFormat FormatOf(const DibImage& image) {
    switch (image.bit_count) {
        case 1: return pf1bit;
        case 4: return pf4bit;
        case 8: return pf8bit;
        case 16: return image.rgb555 ? pf15bit : pf16bit;
        case 24: return pf24bit;
        default: return pf32bit;
    }
}

// A numeric resource has an empty name, and a named one has id 0 and its name upper-cased, so name
// lookups ignore case.
struct ResourceKey {
    HINSTANCE instance;
    uint32_t id;        // 0 when named
    std::string name;   // upper case
    friend bool operator<(const ResourceKey& a, const ResourceKey& b) {
        return std::tie(a.instance, a.id, a.name) < std::tie(b.instance, b.id, b.name);
    }
};

struct Resources {
    std::mutex mutex;
    std::map<ResourceKey, std::vector<uint8_t>> items;
};

Resources& TheResources() {
    // Allocated on first use and never deleted, so the registry is not destroyed at exit.
    static Resources* resources = new Resources;
    return *resources;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Returns a copy of the bytes, so the lock is released before the DIB is decoded; shown appears
// only in the error message.
std::vector<uint8_t> FindResource(const ResourceKey& key, const std::string& shown) {
    std::lock_guard lock(TheResources().mutex);
    auto it = TheResources().items.find(key);
    if (it == TheResources().items.end()) throw EResNotFound(Format("Resource %s not found", shown.c_str()));
    return it->second;
}

}  // namespace

void RegisterBitmapResource(HINSTANCE instance, uint32_t id, std::vector<uint8_t> dib) {
    std::lock_guard lock(TheResources().mutex);
    // Registering the same key again replaces the earlier bytes.
    TheResources().items[ResourceKey{instance, id, {}}] = std::move(dib);
}

void RegisterBitmapResource(HINSTANCE instance, const std::string& name, std::vector<uint8_t> dib) {
    std::lock_guard lock(TheResources().mutex);
    TheResources().items[ResourceKey{instance, 0, Upper(name)}] = std::move(dib);
}

void TBitmap::LoadDib(TStream* stream, int64_t origin, int64_t bits_offset) {
    DibImage image = ReadDib(stream, origin, bits_offset, false);
    // Everything is read and checked: only the allocation can fail from here,
    // and it fails before the old content is released.
    TBitmap fresh;
    fresh.NewImage(image.width, image.height);
    std::memcpy(fresh.bits_, image.pixels.data(), image.pixels.size() * 4);
    // The swaps hand the old section and DC to fresh, whose destructor releases them when this
    // method returns.
    std::swap(section_, fresh.section_);
    std::swap(dc_, fresh.dc_);
    std::swap(bits_, fresh.bits_);
    std::swap(width_, fresh.width_);
    std::swap(height_, fresh.height_);
    // An existing canvas would otherwise still draw on the DC that fresh releases.
    if (canvas_) canvas_->SetHandle(dc_);
    // Records the depth that was read, so saving writes 8-bit data back as 8 bits and 1, 4, 15 and
    // 16 bits as 24.
    pixel_format_ = FormatOf(image);
    palette_ = std::move(image.palette);
    Changed();
}

void TBitmap::LoadFromStream(TStream* stream) {
    const int64_t origin = stream->Position();
    if (stream->Size() - origin <= 0) {
        Resize(0, 0);
        return;
    }
    uint8_t file_header[14];
    stream->ReadBuffer(file_header, 14);
    if (file_header[0] != 'B' || file_header[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
    // Bytes 10 to 13, little-endian, give the offset of the pixel bits from the file header's
    // start, which is why origin is kept.
    const uint32_t offset = uint32_t{file_header[10]} | uint32_t{file_header[11]} << 8 |
                            uint32_t{file_header[12]} << 16 | uint32_t{file_header[13]} << 24;
    LoadDib(stream, origin, offset);
}

void TBitmap::SaveToStream(TStream* stream) {
    if (bits_ == nullptr) return;
    uint16_t bit_count = 32;
    switch (pixel_format_) {
        // An 8-bit format with no colour table has nothing to index, so it is written as 24 bits.
        case pf8bit: bit_count = palette_.empty() ? 24 : 8; break;
        case pf1bit: case pf4bit: case pf15bit: case pf16bit: case pf24bit: bit_count = 24; break;
        default: bit_count = 32; break;
    }
    WriteBmp(stream, width_, height_, bits_, bit_count, palette_);
}

void TBitmap::LoadFromResourceID(HINSTANCE instance, uint32_t id) {
    // The resource bytes have no file header, so bits_offset -1 makes ReadDib take the bits right
    // after the colour table; an unknown id 5 is reported as #5.
    std::vector<uint8_t> dib = FindResource(ResourceKey{instance, id, {}}, Format("#%u", id));
    TMemoryStream stream;
    stream.WriteBuffer(dib.data(), static_cast<int64_t>(dib.size()));
    stream.SetPosition(0);
    LoadDib(&stream, 0, -1);
}

void TBitmap::LoadFromResourceName(HINSTANCE instance, const std::string& name) {
    // Upper-cased for the lookup, as at registration, but shown as given in the error.
    std::vector<uint8_t> dib = FindResource(ResourceKey{instance, 0, Upper(name)}, name);
    TMemoryStream stream;
    stream.WriteBuffer(dib.data(), static_cast<int64_t>(dib.size()));
    stream.SetPosition(0);
    LoadDib(&stream, 0, -1);
}

}  // namespace platform
