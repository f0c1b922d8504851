// Laying out runs: a text is split into lines at line breaks; each line into
// runs of one direction (bidirectional order by FriBiDi), one script and one
// face (the font's face, or per run the fallback face fontconfig picks for
// characters the face lacks); the runs are put in visual order and shaped by
// HarfBuzz. Runs that need no shaping (left-to-right Latin, Greek, Cyrillic,
// Hangul, CJK and symbols) are laid out one glyph per character with the
// glyphs' own whole-pixel advances, without kerning or ligatures. Controls
// (tabs, bidirectional marks and the like) draw nothing and advance nothing.
#pragma once

#include <algorithm>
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
// `base`: the paragraph's direction when the caller knows it (a line
// wrapped out of a longer paragraph), else each line's own.
enum class BaseDirection { FromText, LeftToRight, RightToLeft };
void LayOut(GlyphRaster& raster, const char32_t* text, size_t count, TextLayout& layout, bool lines = true,
            BaseDirection base = BaseDirection::FromText);

// The direction of a paragraph: that of its first strong character.
BaseDirection ParagraphDirection(const char32_t* text, size_t count);

// Walks a layout with the first line's cell top-left corner at (x, y), each
// further line one line height lower, for drawing within `clip`:
// glyph(slot, pen, baseline) for every loaded glyph (outline or colour) that
// may touch the clip, in order, then bar(box) for each line's underline and
// strike-out bar (not clipped). Clip first: a glyph whose face's reach
// (GlyphRaster::Reach) around its place misses the clip is not loaded at all
// (its advance comes from the library's cache), lines wholly above or below
// the clip are passed over without looking at their glyphs, and a line is
// left once its pen has gone past the clip's right edge. So the cost follows
// what is drawn, not what is typed.
template <typename Glyph, typename Bar>
void WalkLayout(GlyphRaster& raster, const TextLayout& layout, int64_t x, int64_t y, const ClipBox& clip,
                Glyph&& glyph, Bar&& bar) {
    const FontObject& font = raster.Font();
    // Farther than any glyph of any face reaches from its pen and its cell.
    const int64_t slack = 8 * int64_t{font.em} + 8;
    int64_t top = y;
    for (const LayoutLine& line : layout.lines) {
        const int64_t baseline = top + font.ascent;
        // Shaped glyphs may sit above or below the baseline (stacked marks).
        int64_t up = 0, down = 0;
        for (size_t r = line.first; r < line.last; ++r) {
            const LayoutRun& run = layout.runs[r];
            if (!run.shaped) continue;
            for (size_t g = run.first; g < run.last; ++g) {
                up = std::min(up, layout.glyphs[g].dy);
                down = std::max(down, layout.glyphs[g].dy);
            }
        }
        const bool meets = top + up - slack < clip.bottom && top + font.LineHeight() + down + slack > clip.top;
        int64_t pen = x;
        bool past = false;  // the rest of the line lies right of the clip
        for (size_t r = line.first; meets && !past && r < line.last; ++r) {
            if (pen - slack > clip.right) break;
            const LayoutRun& run = layout.runs[r];
            for (size_t g = run.first; g < run.last; ++g) {
                if (!run.shaped && pen - slack > clip.right) {
                    past = true;
                    break;
                }
                const LayoutGlyph& placed = layout.glyphs[g];
                const int64_t gx = run.shaped ? pen + placed.dx : pen;
                const int64_t gy = run.shaped ? baseline + placed.dy : baseline;
                const ClipBox reach = raster.Reach(placed.source.face);
                const ClipBox box{gx + reach.left, gy + reach.top, gx + reach.right, gy + reach.bottom};
                if (Intersect(box, clip).Empty()) {
                    if (!run.shaped) pen += raster.AdvanceOf(placed.source);
                    continue;
                }
                FT_GlyphSlot slot = raster.Load(placed.source);
                if (slot == nullptr) continue;
                const bool drawable = slot->format == FT_GLYPH_FORMAT_OUTLINE || GlyphRaster::IsColour(slot);
                if (drawable) glyph(slot, gx, gy);
                if (!run.shaped) pen += raster.Advance(slot);
            }
            if (run.shaped) pen += run.width;
        }
        if (meets && font.lf.lfUnderline)
            bar(ClipBox{x, baseline + font.underline_pos, pen, baseline + font.underline_pos + font.underline_size});
        if (meets && font.lf.lfStrikeOut) {
            const int64_t bar_top = baseline - font.strike_pos;
            bar(ClipBox{x, bar_top, pen, bar_top + font.strike_size});
        }
        top += font.LineHeight();
    }
}

// The widest line's advance width. Measuring stops once a line reaches
// `limit`: the result is then some width of at least `limit`. Glyphs are
// loaded only for advances the library does not know yet.
inline int64_t LayoutWidth(GlyphRaster& raster, const TextLayout& layout, int64_t limit = INT64_MAX) {
    int64_t widest = 0;
    for (const LayoutLine& line : layout.lines) {
        int64_t pen = 0;
        for (size_t r = line.first; r < line.last && pen < limit; ++r) {
            const LayoutRun& run = layout.runs[r];
            if (run.shaped) {
                pen += run.width;
                continue;
            }
            for (size_t g = run.first; g < run.last && pen < limit; ++g) pen += raster.AdvanceOf(layout.glyphs[g].source);
        }
        widest = std::max(widest, pen);
        if (widest >= limit) break;
    }
    return widest;
}

}  // namespace platform
