// Laying out runs: a text is split into lines at line breaks; each line into
// runs of one direction (bidirectional order by FriBiDi), one script and one
// face (the font's face, or per run the fallback face fontconfig picks for
// characters the face lacks); the runs are put in visual order and shaped by
// HarfBuzz. Runs that need no shaping (left-to-right Latin, Greek, Cyrillic,
// Hangul, CJK and symbols) are laid out one glyph per character with the
// glyphs' own whole-pixel advances, without kerning or ligatures. Controls
// (tabs, bidirectional marks and the like) draw nothing and advance nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text/glyph_raster.h"

namespace platform {

struct LayoutGlyph {
    GlyphSource source;
    int64_t dx = 0;  // shaped runs: offset from the run's start, in pixels
    int64_t dy = 0;  // shaped runs: offset below the baseline, in pixels
};

struct LayoutRun {
    size_t first = 0, last = 0;  // glyphs [first, last)
    bool shaped = false;         // positions from the shaper, else from the glyphs' advances
    int64_t width = 0;           // shaped runs: the advance in pixels
};

struct LayoutLine {
    size_t first = 0, last = 0;  // runs [first, last), in visual order
};

struct TextLayout {
    std::vector<LayoutGlyph> glyphs;
    std::vector<LayoutRun> runs;
    std::vector<LayoutLine> lines;  // at least one
};

// Lays `text` out in the raster's font (library locked, font resolved).
// With `lines` false the text is one line and line breaks are controls (for
// callers that split lines themselves).
void LayOut(GlyphRaster& raster, const char32_t* text, size_t count, TextLayout& layout, bool lines = true);

// Walks a layout with the first line's cell top-left corner at (x, y), each
// further line one line height lower: glyph(slot, pen, baseline) for every
// loaded glyph (outline or colour) in order, then bar(box) for each line's
// underline and strike-out bar (not clipped). Returns the widest line's
// advance width.
template <typename Glyph, typename Bar>
int64_t WalkLayout(GlyphRaster& raster, const TextLayout& layout, int64_t x, int64_t y, Glyph&& glyph, Bar&& bar) {
    const FontObject& font = raster.Font();
    int64_t widest = 0;
    int64_t top = y;
    for (const LayoutLine& line : layout.lines) {
        const int64_t baseline = top + font.ascent;
        int64_t pen = x;
        for (size_t r = line.first; r < line.last; ++r) {
            const LayoutRun& run = layout.runs[r];
            for (size_t g = run.first; g < run.last; ++g) {
                const LayoutGlyph& placed = layout.glyphs[g];
                FT_GlyphSlot slot = raster.Load(placed.source);
                if (slot == nullptr) continue;
                const bool drawable = slot->format == FT_GLYPH_FORMAT_OUTLINE || GlyphRaster::IsColour(slot);
                if (run.shaped) {
                    if (drawable) glyph(slot, pen + placed.dx, baseline + placed.dy);
                } else {
                    if (drawable) glyph(slot, pen, baseline);
                    pen += raster.Advance(slot);
                }
            }
            if (run.shaped) pen += run.width;
        }
        if (font.lf.lfUnderline)
            bar(ClipBox{x, baseline + font.underline_pos, pen, baseline + font.underline_pos + font.underline_size});
        if (font.lf.lfStrikeOut) {
            const int64_t bar_top = baseline - font.strike_pos;
            bar(ClipBox{x, bar_top, pen, bar_top + font.strike_size});
        }
        widest = std::max(widest, pen - x);
        top += font.LineHeight();
    }
    return widest;
}

// The widest line's advance width.
inline int64_t LayoutWidth(GlyphRaster& raster, const TextLayout& layout) {
    return WalkLayout(raster, layout, 0, 0, [](FT_GlyphSlot, int64_t, int64_t) {}, [](const ClipBox&) {});
}

}  // namespace platform
