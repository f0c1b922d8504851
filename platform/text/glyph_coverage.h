// Text coverage without a surface, for the platform's own text services: the
// glyphs of a text laid out and rasterised exactly as ExtTextOut draws them,
// with the coverage handed to a receiver instead of being blended into
// pixels. Only platform sources include this header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace platform {

// A box of pixels; right and bottom excluded.
struct CoverageBox {
    int64_t left, top, right, bottom;
};

class CoverageReceiver {
public:
    virtual ~CoverageReceiver() = default;
    // First, every box the coverage will fall in, in drawing order: each
    // glyph's pixels, then the underline and strike-out bars; clipped to the
    // surface and never empty. `colour`: the box is a colour glyph's, whose
    // pixels come through ColourRun.
    virtual void Touch(const CoverageBox& box, bool colour) = 0;
    // Once after the last Touch, before the first Runs: the moment to set up
    // (and allocate) what the runs need, outside the rasteriser's callbacks.
    virtual void Ready() = 0;
    // Then the coverage, in the same order and box by box, a row's runs at a
    // time: in row y, runs[i].count pixels from column left + runs[i].x on,
    // each moved towards the text colour by runs[i].a (1..255) as ExtTextOut
    // blends it. One box never covers a pixel twice.
    struct Span {
        int32_t x;
        int32_t count;
        uint32_t a;
    };
    virtual void Runs(int64_t y, int64_t left, const Span* runs, int count) = 0;
    // A colour glyph's pixels in `rows` rows from row y on (each row the
    // same), from column left on: premultiplied 0xAARRGGBB, placed over what
    // is there.
    virtual void ColourRun(int64_t y, int64_t left, const uint32_t* pixels, int32_t count, int32_t rows) = 0;
};

// Lays out and rasterises `text` in `font` as ExtTextOut with no options
// draws it at (x, y) onto a width x height surface, handing the coverage to
// `receiver`. False (and nothing handed over) when the handle is not a font
// or no face can be had for it.
bool TextCoverage(HFONT font, int64_t x, int64_t y, const std::u32string& text, int32_t width, int32_t height,
                  CoverageReceiver& receiver);

// The A and W forms' text decoding: UTF-8 (invalid bytes become U+FFFD) and
// UTF-16 into code points.
void DecodeTextUtf8(const char* text, int32_t count, std::u32string& out);
void DecodeTextUtf16(const char16_t* text, int32_t count, std::u32string& out);

}  // namespace platform
