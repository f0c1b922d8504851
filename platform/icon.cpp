/*
 * Loads an icon file by picking one of its images, decoding it into 32-bit pixels with per-pixel
 * alpha, and keeping the whole file so that saving writes back exactly the bytes that were loaded.
 * LoadFromStream fills width_, height_, pixels_ and file_ together and only on success, so a
 * failed load leaves the previous icon in place. Draw scales those pixels by nearest pixel into
 * the section selected into the canvas's device context, blending by alpha.
 */
#include "platform/icon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/canvas.h"
#include "platform/dib_format.h"
#include "platform/errors.h"
#include "platform/gdi_objects.h"
#include "platform/streams.h"

namespace platform {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

// Little-endian readers for the directory fields; callers check the bounds before reading.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One directory entry: its size in pixels (a 0 byte stands for 256), bits per pixel, and the byte
// size and offset of its image within the file.
struct Entry {
    int32_t width, height;
    uint16_t bit_count;
    uint32_t size, offset;
};

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

// Copies the original bytes as well as the pixels, so the copy saves the same file.
void TIcon::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TIcon*>(Source)) {
        width_ = other->width_;
        height_ = other->height_;
        pixels_ = other->pixels_;
        file_ = other->file_;
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::LoadFromStream(TStream* stream) {
    const int64_t available = stream->Size() - stream->Position();
    if (available < 6) InvalidIcon();
    std::vector<uint8_t> file(static_cast<size_t>(available));
    stream->ReadBuffer(file.data(), available);
    // The reserved word must be 0 and the type 1; any other type is refused.
    if (Le16(&file[0]) != 0 || Le16(&file[2]) != 1) InvalidIcon();
    const uint16_t count = Le16(&file[4]);
    // The 6-byte header is followed by count entries of 16 bytes each, all of which must lie
    // within the bytes read.
    if (count == 0 || 6 + size_t{count} * 16 > file.size()) InvalidIcon();

    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + size_t{i} * 16];
        // A directory byte of 0 means 256, so 256 x 256 is the largest size an entry can state.
        Entry entry{e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1], Le16(e + 6), Le32(e + 8), Le32(e + 12)};
        // Only entries that lie inside the file are considered.
        if (entry.offset > file.size() || entry.size > file.size() - entry.offset || entry.size < 40) continue;
        // PNG-compressed images need a decoder this platform does not have.
        if (std::memcmp(&file[entry.offset], "\x89PNG", 4) == 0) continue;
        entries.push_back(entry);
    }
    // The image nearest 32 x 32, then the one with the most colours.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Distance is measured in pixels from 32 x 32. For example, 48 x 48 and 16 x 16 are both
        // 32 away, so the one with more bits per pixel comes first; equal ones keep file order
        // because the sort is stable.
        const int da = std::abs(a.width - 32) + std::abs(a.height - 32);
        const int db = std::abs(b.width - 32) + std::abs(b.height - 32);
        return da != db ? da < db : a.bit_count > b.bit_count;
    });
    for (const Entry& entry : entries) {
        TMemoryStream image_stream;
        image_stream.WriteBuffer(&file[entry.offset], entry.size);
        image_stream.SetPosition(0);
        DibImage image;
        try {
            image = ReadDib(&image_stream, 0, -1, true);
        } catch (const EStreamError&) {
            continue;
        } catch (const EInvalidGraphic&) {
            continue;
        } catch (const EOutOfMemory&) {
            // An entry too large to hold sinks only itself: the next one may fit.
            continue;
        } catch (const std::bad_alloc&) {
            continue;
        }
        // A 32-bit image whose alpha is all 0 carries its transparency in the mask.
        bool alpha = false;
        if (image.bit_count == 32)
            alpha = std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p >> 24) != 0; });
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            // A set mask bit makes the pixel fully transparent and a clear bit makes it opaque;
            // the colour bits are kept either way.
            if (!alpha) image.pixels[i] = (image.pixels[i] & 0xFFFFFF) | (image.and_mask[i] ? 0u : 0xFF000000u);
        }
        width_ = image.width;
        height_ = image.height;
        pixels_ = std::move(image.pixels);
        // Kept whole, so SaveToStream reproduces the loaded file, including the entries that were
        // not chosen.
        file_ = std::move(file);
        Changed();
        return;
    }
    // Reached when the directory is empty after filtering or when every entry failed to decode.
    InvalidIcon();
}

void TIcon::SaveToStream(TStream* stream) {
    // An icon that was never loaded writes nothing.
    if (!file_.empty()) stream->WriteBuffer(file_.data(), static_cast<int64_t>(file_.size()));
}

void TIcon::Draw(TCanvas* canvas, const TRect& rect) {
    if (canvas == nullptr || pixels_.empty()) return;
    DeviceContext* context = LookupDC(canvas->Handle());
    if (context == nullptr || context->bitmap == nullptr || context->bitmap->bits == nullptr) return;
    DibSection& target = *context->bitmap;
    const int64_t w = int64_t{rect.Right} - rect.Left, h = int64_t{rect.Bottom} - rect.Top;
    if (w <= 0 || h <= 0) return;
    const int64_t x0 = std::max<int64_t>(0, rect.Left), x1 = std::min<int64_t>(target.width, rect.Right);
    const int64_t y0 = std::max<int64_t>(0, rect.Top), y1 = std::min<int64_t>(target.height, rect.Bottom);
    if (x0 >= x1 || y0 >= y1) return;
    // Nearest source column of each target column, worked out once.
    std::vector<int32_t> column(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        column[static_cast<size_t>(x - x0)] = static_cast<int32_t>(((x - rect.Left) * 2 + 1) * width_ / (2 * w));
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t sy = ((y - rect.Top) * 2 + 1) * height_ / (2 * h);
        const uint32_t* source_row = pixels_.data() + sy * width_;
        uint32_t* row = target.bits + y * target.width;
        for (int64_t x = x0; x < x1; ++x) {
            const uint32_t s = source_row[column[static_cast<size_t>(x - x0)]];
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                row[x] = s;
                continue;
            }
            // Straight alpha over the destination; the destination keeps its alpha.
            const uint32_t d = row[x];
            uint32_t out = d & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // The result is rounded to the nearest value. For example, source 200 over
                // destination 100 at alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
                out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            row[x] = out;
        }
    }
}

}  // namespace platform
