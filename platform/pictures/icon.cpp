#include "platform/pictures/icon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/pictures/dib_format.h"
#include "platform/pictures/graphics.h"

namespace platform {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic("Icon image is not valid"); }

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Entry {
    int32_t width, height;
    uint16_t bit_count;
    uint32_t size, offset;
};

// A read-only stream over bytes held elsewhere: an entry is decoded where it
// lies in the file's bytes, without a copy.
class ByteRangeStream : public TStream {
public:
    ByteRangeStream(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
    int64_t Read(void* buffer, int64_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        const int64_t n = std::min(count, size_ - position_);
        std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
        position_ = std::max<int64_t>(0, base + offset);
        return position_;
    }
    int64_t Size() override { return size_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// The size limit's message when the information header at `header` (of
// `size` bytes) claims more pixels than the limit allows, else empty.
std::string OverLimitMessage(const uint8_t* header, uint32_t size) {
    if (size < 16) return {};
    const uint32_t header_size = Le32(header);
    int64_t width, height;
    if (header_size == 12) {
        width = Le16(header + 4), height = static_cast<int16_t>(Le16(header + 6));
    } else {
        width = static_cast<int32_t>(Le32(header + 4)), height = static_cast<int32_t>(Le32(header + 8));
    }
    height = (height < 0 ? -height : height) / 2;  // the image and its mask
    try {
        CheckImagePixels(width, height);
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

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
    // The directory first; then the file as far as its last entry reaches
    // (what lies beyond belongs to no image and is not read).
    uint8_t head[6];
    stream->ReadBuffer(head, 6);
    if (Le16(&head[0]) != 0 || Le16(&head[2]) != 1) InvalidIcon();
    const uint16_t count = Le16(&head[4]);
    if (count == 0 || 6 + int64_t{count} * 16 > available) InvalidIcon();
    std::vector<uint8_t> file(6 + size_t{count} * 16);
    std::memcpy(file.data(), head, 6);
    stream->ReadBuffer(&file[6], static_cast<int64_t>(file.size()) - 6);
    int64_t end = static_cast<int64_t>(file.size());
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + size_t{i} * 16];
        const int64_t entry_end = int64_t{Le32(e + 12)} + Le32(e + 8);
        if (entry_end <= available) end = std::max(end, entry_end);
    }
    const size_t directory = file.size();
    file.resize(static_cast<size_t>(end));
    if (end > static_cast<int64_t>(directory))
        stream->ReadBuffer(file.data() + directory, end - static_cast<int64_t>(directory));

    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + size_t{i} * 16];
        Entry entry{e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1], Le16(e + 6), Le32(e + 8), Le32(e + 12)};
        // Only entries that lie inside the file are considered.
        if (entry.offset > file.size() || entry.size > file.size() - entry.offset || entry.size < 40) continue;
        // PNG-compressed images need a decoder this platform does not have.
        if (std::memcmp(&file[entry.offset], "\x89PNG", 4) == 0) continue;
        entries.push_back(entry);
    }
    // The image nearest 32 x 32, then the one with the most colours.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int da = std::abs(a.width - 32) + std::abs(a.height - 32);
        const int db = std::abs(b.width - 32) + std::abs(b.height - 32);
        return da != db ? da < db : a.bit_count > b.bit_count;
    });
    std::string over_limit;  // why the last entry over the size limit was skipped
    for (const Entry& entry : entries) {
        const std::string too_large = OverLimitMessage(&file[entry.offset], entry.size);
        if (!too_large.empty()) {
            over_limit = too_large;
            continue;
        }
        ByteRangeStream image_stream(&file[entry.offset], entry.size);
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
            if (!alpha) image.pixels[i] = (image.pixels[i] & 0xFFFFFF) | (image.and_mask[i] ? 0u : 0xFF000000u);
        }
        width_ = image.width;
        height_ = image.height;
        pixels_ = std::move(image.pixels);
        file_ = std::move(file);
        Changed();
        return;
    }
    // No image could be read: when one was refused for its size, say so.
    if (!over_limit.empty()) throw EInvalidGraphic(over_limit);
    InvalidIcon();
}

void TIcon::SaveToStream(TStream* stream) {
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
                out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            row[x] = out;
        }
    }
}

}  // namespace platform
