// Block sums of white text on black, without the 32-bit surface: what an
// antialiased text renderer needs from a text drawn 2, 4, 8 or 16 times too
// large before it averages the drawing down.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace platform {

// Works out what ExtTextOut of `text` at (x, y) (0, 0 unless given) in `font`, in white with a
// transparent background and no clip rectangle, leaves in the blue bytes of
// a width x height 32-bit surface that was black, and writes, for every
// whole block of (1 << shift) x (1 << shift) pixels, the sum of those bytes:
// sums[j * sums_stride + i] for the block at (i << shift, j << shift); the
// pixels right of or below the last whole block are not summed. shift is
// 0..4, so a sum is at most 65,280.
//
// The result equals drawing onto such a surface and summing it, including
// glyphs cut at the surface's edges and glyphs that overlap, but no surface
// is made: coverage runs go straight into the sums, and only blocks that more
// than one glyph (or bar) can touch are held pixel by pixel, one byte each.
// Glyphs that cannot reach the surface are not loaded: a part of a large
// text is summed by placing the text at a negative (x, y).
// False when the font cannot be used: the sums are then all 0, as the
// surface would stay black.
//
// Colour glyphs (emoji) add their alpha to the sums as coverage; when
// `colour` is given, it receives for the blocks those glyphs touch (a
// rectangle of blocks, empty when the text has none) four sums per block, row
// by row: the colour glyphs' premultiplied red, green and blue and their alpha.
struct TextColourSums {
    int32_t left = 0, top = 0, width = 0, height = 0;  // in blocks
    std::vector<uint32_t> sums;                         // width * height * 4
};
bool TextBlockSumsA(HFONT font, const char* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride, TextColourSums* colour = nullptr, int64_t x = 0,
                    int64_t y = 0);
bool TextBlockSumsW(HFONT font, const char16_t* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride, TextColourSums* colour = nullptr, int64_t x = 0,
                    int64_t y = 0);

}  // namespace platform
