/*
 * Reads and writes the BMP pixel layout for the bitmap and icon readers. ReadDib checks the
 * information header, then reads the colour table and colour masks. It checks the pixel limit and
 * the stream's remaining length before taking pixel memory, then unpacks every row into top-down
 * 32-bit AARRGGBB pixels, plus the AND mask in the icon layout. WriteBmp builds the file header,
 * information header and 8-bit colour table in one buffer and then writes the rows bottom-up.
 * Field turns a bit-field mask into a shift and a width and scales that channel to 8 bits.
 */
#include "platform/pictures/dib_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/graphics.h"

namespace platform {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

// BMP fields are little-endian; these helpers build and store them byte by byte, whatever the
// host's byte order.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

constexpr uint32_t kBiRle8 = 1, kBiRle4 = 2;

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // The shift is the lowest set bit and bits is the mask's width: 0x7C00 gives shift 10 and 5
    // bits, while 0x0F0F gives shift 0 and 8 bits, does not equal 0xFF when shifted, and is
    // refused.
    explicit Field(uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        // A mask with holes cannot be scaled meaningfully.
        if ((m >> shift) != (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1)) Invalid();
    }
    uint32_t operator()(uint32_t pixel) const {
        if (mask == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        // Wider channels keep their top 8 bits, so a 10-bit value is shifted right by 2.
        if (bits >= 8) return v >> (bits - 8);
        const uint32_t max = (1u << bits) - 1;
        // Narrower channels are scaled to 0..255 with rounding: with 5 bits, 31 gives 255 and 16
        // gives (4080 + 15) / 31 = 132.
        return (v * 255 + max / 2) / max;
    }
};

}  // namespace

DibImage ReadDib(TStream* stream, int64_t origin, int64_t bits_offset, bool icon_layout) {
    // Sized for the largest accepted header and zeroed, so fields a shorter header lacks read as
    // 0; header_size is checked against the accepted sizes before the second read.
    uint8_t header[124] = {};
    stream->ReadBuffer(header, 4);
    const uint32_t header_size = Le32(header);
    // The 12-byte core form has 16-bit sizes, no compression or colour count, and 3-byte colour
    // table entries.
    const bool core = header_size == 12;
    if (!core && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 64 &&
        header_size != 108 && header_size != 124)
        Invalid();
    stream->ReadBuffer(header + 4, header_size - 4);

    DibImage image;
    int64_t width, height;
    uint16_t planes;
    uint32_t compression = BI_RGB, colors_used = 0;
    if (core) {
        width = Le16(header + 4);
        height = static_cast<int16_t>(Le16(header + 6));
        planes = Le16(header + 8);
        image.bit_count = Le16(header + 10);
    } else {
        width = static_cast<int32_t>(Le32(header + 4));
        height = static_cast<int32_t>(Le32(header + 8));
        planes = Le16(header + 12);
        image.bit_count = Le16(header + 14);
        compression = Le32(header + 16);
        colors_used = Le32(header + 32);
    }
    (void)planes;  // some writers leave it 0; it carries nothing we use
    const uint16_t bpp = image.bit_count;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Invalid();
    // Run-length encoded bits are refused, as is any compression other than plain RGB or bit
    // fields; bit fields are accepted only for 16 and 32 bits.
    if (compression == kBiRle8 || compression == kBiRle4) Invalid();
    if (compression != BI_RGB && compression != BI_BITFIELDS) Invalid();
    if (compression == BI_BITFIELDS && bpp != 16 && bpp != 32) Invalid();

    const bool top_down = height < 0;
    if (top_down) height = -height;
    // An icon image's header counts its colour rows and its AND-mask rows together, so a 32 x 32
    // icon says height 64, which is halved to 32.
    if (icon_layout) {
        if (top_down || height % 2 != 0) Invalid();
        height /= 2;
    }
    if (width <= 0 || height <= 0) Invalid();
    CheckImagePixels(width, height);
    // Rows are padded to 4 bytes; the sizes stay in 64 bits until checked.
    const int64_t stride = (width * bpp + 31) / 32 * 4;
    // Bounds the decoded pixels, at 4 bytes each, to a byte count that fits in int32.
    if (width * height > std::numeric_limits<int32_t>::max() / 4) throw EOutOfMemory("Out of memory");

    // Colour masks: in the header from 52 bytes on, after a 40-byte header otherwise.
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == BI_BITFIELDS) {
        // A 40-byte header keeps three masks in the 12 bytes after it; larger headers hold them at
        // offset 40, and 52 bytes carry no alpha mask.
        if (header_size == 40) {
            uint8_t extra[12];
            stream->ReadBuffer(extra, 12);
            for (int i = 0; i < 3; ++i) masks[i] = Le32(extra + 4 * i);
        } else {
            for (int i = 0; i < 4; ++i) masks[i] = Le32(header + 40 + 4 * i);
            if (header_size == 52) masks[3] = 0;
        }
    } else if (bpp == 16) {
        // Without bit fields, 16 bits are 5-5-5, and 32 bits hold alpha, red, green and blue from
        // the high byte down.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0xFF000000;
    }
    // Only 16 bits with a green mask of 0x07E0 count as 5-6-5.
    image.rgb555 = !(bpp == 16 && masks[1] == 0x07E0);
    image.has_alpha_mask = masks[3] != 0;

    if (bpp <= 8) {
        const uint32_t max_colors = 1u << bpp;
        // A colour count above what the depth can index is refused; 0 means the full table, for
        // example 256 entries for 8 bits.
        if (colors_used > max_colors) Invalid();
        const uint32_t count = colors_used != 0 ? colors_used : max_colors;
        const int entry = core ? 3 : 4;
        std::vector<uint8_t> table(static_cast<size_t>(count) * entry);
        stream->ReadBuffer(table.data(), static_cast<int64_t>(table.size()));
        image.palette.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            image.palette[i].rgbBlue = table[i * entry];
            image.palette[i].rgbGreen = table[i * entry + 1];
            image.palette[i].rgbRed = table[i * entry + 2];
        }
    }

    if (bits_offset >= 0) {
        // The bits may not start inside the headers we have just read.
        if (origin + bits_offset < stream->Position()) Invalid();
        stream->SetPosition(origin + bits_offset);
    }
    // With rows padded to 4 bytes, width 10 at 24 bits gives a stride of (240 + 31) / 32 * 4 = 32
    // bytes, so 10 rows need 320.
    const int64_t data_bytes = stride * height;
    // The AND mask has 1 bit per pixel with rows padded to 4 bytes, so width 16 gives 4 bytes per
    // row.
    const int64_t mask_stride = (width + 31) / 32 * 4;
    const int64_t mask_bytes = icon_layout ? mask_stride * height : 0;
    // Refuse before allocating when the stream cannot hold what the header promises.
    if (data_bytes + mask_bytes > stream->Size() - stream->Position()) throw EReadError("Stream read error");
    std::vector<uint8_t> data(static_cast<size_t>(data_bytes + mask_bytes));
    stream->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));

    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const uint32_t palette_size = static_cast<uint32_t>(image.palette.size());
    auto colour_of = [&](uint32_t index) -> uint32_t {
        if (index >= palette_size) return 0xFF000000;  // indices past the table read as black
        const RGBQUAD& q = image.palette[index];
        return 0xFF000000u | uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
    };
    for (int64_t y = 0; y < height; ++y) {
        // Stored rows run bottom-up unless the height was negative, so output row y comes from
        // stored row height - 1 - y.
        const uint8_t* row = data.data() + (top_down ? y : height - 1 - y) * stride;
        uint32_t* out = image.pixels.data() + y * width;
        switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int per_byte = 8 / bpp;
                const uint32_t index_mask = (1u << bpp) - 1;
                for (int64_t x = 0; x < width; ++x) {
                    const uint8_t byte = row[x / per_byte];
                    // Indices are packed from the high bits down: at 4 bits pixel 0 uses shift 4
                    // and pixel 1 shift 0, and at 1 bit pixel 0 uses bit 7.
                    const int shift = 8 - bpp * static_cast<int>(x % per_byte + 1);
                    out[x] = colour_of((byte >> shift) & index_mask);
                }
                break;
            }
            case 16:
                for (int64_t x = 0; x < width; ++x) {
                    const uint32_t p = Le16(row + 2 * x);
                    const uint32_t a = masks[3] != 0 ? alpha(p) : 255;
                    out[x] = a << 24 | red(p) << 16 | green(p) << 8 | blue(p);
                }
                break;
            case 24:
                for (int64_t x = 0; x < width; ++x)
                    out[x] = 0xFF000000u | uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
                break;
            case 32:
                if (compression == BI_RGB) {
                    // The fourth byte is kept as stored.
                    std::memcpy(out, row, static_cast<size_t>(width) * 4);
                } else {
                    for (int64_t x = 0; x < width; ++x) {
                        const uint32_t p = Le32(row + 4 * x);
                        const uint32_t a = masks[3] != 0 ? alpha(p) : 255;
                        out[x] = a << 24 | red(p) << 16 | green(p) << 8 | blue(p);
                    }
                }
                break;
        }
    }
    if (icon_layout) {
        image.and_mask.resize(image.pixels.size());
        const uint8_t* mask = data.data() + data_bytes;
        for (int64_t y = 0; y < height; ++y) {
            // Mask rows are always bottom-up because top-down icon images were refused, and bit 7
            // of each byte is the leftmost pixel.
            const uint8_t* row = mask + (height - 1 - y) * mask_stride;
            for (int64_t x = 0; x < width; ++x)
                image.and_mask[static_cast<size_t>(y * width + x)] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return image;
}

void WriteBmp(TStream* stream, int32_t width, int32_t height, const uint32_t* pixels, uint16_t bit_count,
              const std::vector<RGBQUAD>& palette) {
    // An empty size writes nothing at all, not even the headers.
    if (width <= 0 || height <= 0) return;
    // Only 8 bits get a colour table, always of 256 entries, so the bits start at 14 + 40 + 1024 =
    // 1078, or at 54 without a table.
    const size_t colors = bit_count == 8 ? 256 : 0;
    const int64_t stride = (int64_t{width} * bit_count + 31) / 32 * 4;
    const int64_t data_bytes = stride * height;
    const int64_t offset = 14 + 40 + static_cast<int64_t>(colors) * 4;
    // The file header holds the file size in 32 bits, so a larger file is refused before anything
    // is written.
    if (offset + data_bytes > std::numeric_limits<uint32_t>::max()) throw EWriteError("Stream write error");

    std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
    head[0] = 'B';
    head[1] = 'M';
    Put32(&head[2], static_cast<uint32_t>(offset + data_bytes));
    Put32(&head[10], static_cast<uint32_t>(offset));
    uint8_t* info = &head[14];
    Put32(info, 40);
    Put32(info + 4, static_cast<uint32_t>(width));
    Put32(info + 8, static_cast<uint32_t>(height));
    Put16(info + 12, 1);
    Put16(info + 14, bit_count);
    Put32(info + 16, BI_RGB);
    Put32(info + 20, static_cast<uint32_t>(data_bytes));
    if (colors != 0) Put32(info + 32, 256);

    // 8 bits: each colour's index in the palette, the nearest entry for a
    // colour the palette lacks (a drawing may have added it).
    std::unordered_map<uint32_t, uint8_t> index_of;
    if (colors != 0) {
        for (size_t i = 0; i < colors; ++i) {
            // Entries past the given palette are written as zeros, and the reserved byte is
            // cleared.
            RGBQUAD q = i < palette.size() ? palette[i] : RGBQUAD{};
            q.rgbReserved = 0;
            std::memcpy(&head[54 + 4 * i], &q, 4);
            const uint32_t key = uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue;
            index_of.emplace(key, static_cast<uint8_t>(i));
        }
    }
    // A colour missing from the table gets the entry with the smallest squared RGB distance, and
    // index_of remembers it, so each distinct colour is searched once; a colour listed twice keeps
    // its first index.
    auto nearest = [&](uint32_t rgb) -> uint8_t {
        auto it = index_of.find(rgb);
        if (it != index_of.end()) return it->second;
        int best = 0;
        int64_t best_distance = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < std::max<size_t>(palette.size(), 1) && i < 256; ++i) {
            const RGBQUAD q = i < palette.size() ? palette[i] : RGBQUAD{};
            const int dr = int((rgb >> 16) & 0xFF) - q.rgbRed, dg = int((rgb >> 8) & 0xFF) - q.rgbGreen,
                      db = int(rgb & 0xFF) - q.rgbBlue;
            const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
            if (d < best_distance) best_distance = d, best = static_cast<int>(i);
        }
        index_of.emplace(rgb, static_cast<uint8_t>(best));
        return static_cast<uint8_t>(best);
    };

    stream->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    // Zeroed once; each row overwrites only its pixel bytes, so the padding stays zero.
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (bit_count == 32) {
            // Copies each pixel's four bytes as they lie in memory, alpha included; the 24- and
            // 8-bit paths drop alpha.
            std::memcpy(row.data(), in, static_cast<size_t>(width) * 4);
        } else if (bit_count == 24) {
            for (int32_t x = 0; x < width; ++x) {
                row[3 * x] = static_cast<uint8_t>(in[x]);
                row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) row[x] = nearest(in[x] & 0xFFFFFF);
        }
        stream->WriteBuffer(row.data(), stride);
    }
}

}  // namespace platform
