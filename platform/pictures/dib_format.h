// Reading and writing device-independent bitmaps (the BMP layout): shared by
// TBitmap (files, streams, resources) and TIcon (the images inside .ico).
// Only platform sources include this header.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace platform {

class TStream;

struct DibImage {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bit_count = 0;
    bool rgb555 = true;             // 16-bit pixels: 5-5-5 (else 5-6-5)
    bool has_alpha_mask = false;    // bit fields named an alpha channel
    std::vector<RGBQUAD> palette;   // 1, 4 and 8 bits per pixel
    std::vector<uint32_t> pixels;   // top-down $AARRGGBB, width * height
    std::vector<uint8_t> and_mask;  // icons: 1 = transparent, width * height
};

// Reads a DIB whose information header starts at the stream's position. The
// pixel bits start at bits_offset bytes after `origin` (a file header's
// offset) or, when bits_offset < 0, right after the colour table. With
// icon_layout the header's height covers the image and its AND mask.
// Raises EInvalidGraphic "Bitmap image is not valid" for a header it cannot
// read consistently and EReadError "Stream read error" for missing bytes;
// never reads or writes outside the buffers it checked.
DibImage ReadDib(TStream* stream, int64_t origin, int64_t bits_offset, bool icon_layout);

// Writes a BMP file: file header, 40-byte information header (positive
// height), colour table for 8 bits, rows bottom-up padded to 4 bytes.
// pixels are top-down $AARRGGBB. bit_count is 8, 24 or 32.
void WriteBmp(TStream* stream, int32_t width, int32_t height, const uint32_t* pixels, uint16_t bit_count,
              const std::vector<RGBQUAD>& palette);

}  // namespace platform
