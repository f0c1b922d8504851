// Antialiased text: the text is drawn white on transparent black into a
// mask — at the normal size with a monochrome font (level 0) or at 2, 4, 8 or
// 16 times the size (levels 1 to 4) — the mask's blue byte becomes the alpha
// of a bitmap in the text colour (averaged over 2^N x 2^N blocks for the
// enlarged mask, whose block sums the platform works out without drawing it),
// and that bitmap is blended onto the target with the colour's alpha byte as
// its master alpha.
#include "text/text_render.h"
#include "text/text_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "platform/text/text_coverage.h"

namespace picture {

namespace {

constexpr int32_t kMaxLevel = 4;
constexpr int32_t kMaxEnlargedLine = 32767;

bool IsDefaultName(const std::string& name) {
    static constexpr char kDefault[] = "default";
    if (name.size() != sizeof(kDefault) - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + 32) : name[i];
        if (c != kDefault[i]) return false;
    }
    return true;
}

template <typename String>
String WithSpace(const String& text) {
    String measured = text;
    measured.push_back(static_cast<typename String::value_type>(' '));
    return measured;
}

void Out(TBitmap32& bitmap, int32_t x, int32_t y, const std::string& text) { bitmap.Textout(x, y, text); }
void Out(TBitmap32& bitmap, int32_t x, int32_t y, const std::u16string& text) { bitmap.TextoutW(x, y, text); }
bool Limited(platform::HDC dc, const std::string& text, int32_t limit, TSize* size) {
    return platform::GetTextExtentLimitedA(dc, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                                           limit, size);
}
bool Limited(platform::HDC dc, const std::u16string& text, int32_t limit, TSize* size) {
    return platform::GetTextExtentLimitedW(dc, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                                           limit, size);
}

// The text's extent in `font` on `dc` (the shared measuring canvas's, under
// its lock), measured only as far as `limit` pixels across (the part of it
// that can land on the target), and its one line's height.
template <typename String>
TSize MeasureUpTo(platform::HDC dc, platform::TFont& font, const String& text, int64_t limit, int32_t* line) {
    TSize size;
    const platform::HGDIOBJ previous = platform::SelectObject(dc, font.Handle());
    Limited(dc, text, static_cast<int32_t>(std::clamp<int64_t>(limit, 0, INT32_MAX)), &size);
    platform::TEXTMETRICA metrics;
    *line = platform::GetTextMetricsA(dc, &metrics) ? metrics.tmHeight : 0;
    if (previous != 0) platform::SelectObject(dc, previous);
    return size;
}

// A rectangle of pixels; right and bottom excluded.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
    Box Grown(int64_t by) const { return {left - by, top - by, right + by, bottom + by}; }
    Box Moved(int64_t dx, int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Box operator&(const Box& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

// What the text bitmap is: the part of the whole one (full_width x
// full_height pixels at the text's (x, y); the width may be a lower bound
// when the text runs past the window) that lies in the window asked for,
// placed at `at` on the target. `text_width`: the lines' own widest extent,
// when asked for (the same lower bound applies).
struct Made {
    TPoint at;
    int64_t full_width = 0, full_height = 0;
    int64_t text_width = 0, text_height = 0;
    int32_t line = 0;  // one line's height on the target
};

// The part of a text bitmap of full_width x full_height pixels placed at
// (x, y) that lies in `window` (target pixels), in the text bitmap's own
// pixels; empty when none.
Box VisiblePart(int64_t x, int64_t y, int64_t full_width, int64_t full_height, const Box& window) {
    return Box{0, 0, full_width, full_height} & window.Moved(-x, -y);
}

int32_t Length(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)); }
void BlockSums(platform::HFONT font, const std::string& text, int32_t width, int32_t height, int32_t level,
               TBitmap32& sums, platform::TextColourSums& colour, int64_t x, int64_t y) {
    platform::TextBlockSumsA(font, text.data(), Length(text.size()), width, height, level, sums.Bits(), sums.Width(),
                             &colour, x, y);
}
void BlockSums(platform::HFONT font, const std::u16string& text, int32_t width, int32_t height, int32_t level,
               TBitmap32& sums, platform::TextColourSums& colour, int64_t x, int64_t y) {
    platform::TextBlockSumsW(font, text.data(), Length(text.size()), width, height, level, sums.Bits(), sums.Width(),
                             &colour, x, y);
}

// A block's pixel where colour glyphs lie: the text colour over the
// coverage that is not theirs and their own premultiplied colours, made
// straight again; the alpha is the block's average coverage as elsewhere.
TColor32 MixedBlock(uint32_t sum, const uint32_t* colour, int32_t level, TColor32 text) {
    const uint32_t alpha = (sum >> level) >> level;
    if (sum == 0) return text;
    const uint64_t own = sum > colour[3] ? sum - colour[3] : 0;  // the text's coverage
    TColor32 out = alpha << 24;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const uint64_t premultiplied = ((text >> shift) & 0xFF) * own + uint64_t{colour[c]} * 255;
        out |= static_cast<TColor32>(std::min<uint64_t>(premultiplied / sum, 255)) << shift;
    }
    return out;
}

// Level 1 to 4: the mask is the text drawn white on black in the shared
// measuring canvas's font, enlarged 2^N times, averaged down into
// `text_bitmap`. Only the mask's block sums are needed, and the platform
// works them out without drawing the mask: the same bytes as drawing it into
// a 32-bit bitmap and calling TextScaleDown, without the 4^N-times-larger
// bitmap (26 MB for the stamp caption at level 4).
//
// Clip first: only the blocks that land on the target are made (the text
// bitmap is the visible part of the whole one, placed at *at), the text is
// measured only as far as the target reaches, and glyphs that miss those
// blocks are never loaded or rasterised.
template <typename String>
void RenderEnlarged(TBitmap32& target, TBitmap32& text_bitmap, int32_t x, int32_t y, const String& text,
                    const String& measured, int32_t level, TColor32 color, const Box& window, bool text_width,
                    Made* made) {
    platform::TCanvas* canvas = MeasureBitmap->Canvas();
    canvas->Lock();
    try {
        platform::TFont* font = canvas->Font();
        font->Assign(target.Font());
        // The enlarged font derives from the whole point size; its new handle
        // has the default (grey) quality.
        font->SetSize(static_cast<int32_t>(static_cast<uint32_t>(target.Font()->Size()) << level));
        const int64_t reach = window.right - x;  // text bitmap columns that can land in the window
        int32_t line = 0;
        const TSize extent = MeasureUpTo(canvas->Handle(), *font, measured, reach << level, &line);
        made->line = static_cast<int32_t>(((int64_t{line} - 1) >> level) + 1);
        if (text_width) {
            int32_t unused = 0;
            const TSize own = MeasureUpTo(canvas->Handle(), *font, text, reach << level, &unused);
            made->text_width = ((int64_t{std::max(own.cx, 0)} - 1) >> level) + 1;
            made->text_height = ((int64_t{std::max(own.cy, 0)} - 1) >> level) + 1;
        }
        // Glyphs are rasterised straight into block sums only up to the
        // rasteriser's 32767-pixel span coordinates: a larger enlarged line is
        // refused before anything is drawn.
        if (line > kMaxEnlargedLine)
            throw platform::Exception("The text is too large for smoothing level " + std::to_string(level) +
                                      ": its enlarged lines would be " + std::to_string(line) +
                                      " pixels high, more than " + std::to_string(kMaxEnlargedLine) +
                                      "; use a smaller font size or a lower level");
        // One block more than fits, in whole blocks.
        const int64_t blocks_wide = (int64_t{std::max(extent.cx, 0)} >> level) + 1;
        const int64_t blocks_high = (int64_t{std::max(extent.cy, 0)} >> level) + 1;
        made->full_width = blocks_wide;
        made->full_height = blocks_high;
        const Box part = VisiblePart(x, y, blocks_wide, blocks_high, window);
        if (part.Empty()) {
            canvas->Unlock();
            return;
        }
        text_bitmap.SetSize(static_cast<int32_t>(part.right - part.left), static_cast<int32_t>(part.bottom - part.top));
        made->at = {static_cast<int32_t>(x + part.left), static_cast<int32_t>(y + part.top)};
        if (!text_bitmap.Empty()) {
            // The sums land in the text bitmap's own pixels and become the
            // colour with the block's average (truncated) as alpha.
            platform::TextColourSums colour;  // where colour glyphs lie, when there are any
            BlockSums(font->Handle(), text, text_bitmap.Width() << level, text_bitmap.Height() << level, level,
                      text_bitmap, colour, -(part.left << level), -(part.top << level));
            // Blocks under colour glyphs take their mixed colour; the rest the
            // text colour with the block's average as alpha.
            std::vector<TColor32> mixed(colour.sums.size() / 4);
            for (int32_t j = 0; j < colour.height && !mixed.empty(); ++j) {
                const TColor32* row = text_bitmap.ScanLine(colour.top + j) + colour.left;
                for (int32_t i = 0; i < colour.width; ++i) {
                    const size_t k = static_cast<size_t>(j) * static_cast<size_t>(colour.width) + static_cast<size_t>(i);
                    const uint32_t* c = colour.sums.data() + k * 4;
                    mixed[k] = c[3] != 0 ? MixedBlock(row[i], c, level, color) : color + (((row[i] >> level) >> level) << 24);
                }
            }
            TColor32* p = text_bitmap.Bits();
            const size_t count = static_cast<size_t>(text_bitmap.Width()) * static_cast<size_t>(text_bitmap.Height());
            for (size_t i = 0; i < count; ++i) p[i] = color + (((p[i] >> level) >> level) << 24);
            for (int32_t j = 0; j < colour.height && !mixed.empty(); ++j)
                std::copy_n(mixed.data() + static_cast<size_t>(j) * static_cast<size_t>(colour.width), colour.width,
                            text_bitmap.ScanLine(colour.top + j) + colour.left);
        }
    } catch (...) {
        canvas->Unlock();
        throw;
    }
    canvas->Unlock();
}

// Level 0: the text drawn white on black with the monochrome font into the
// text bitmap, its blue byte made the alpha. Clip first, as for the enlarged
// levels: only the part of the text bitmap that lands on the target is made.
template <typename String>
void RenderPlain(TBitmap32& target, TBitmap32& text_bitmap, int32_t x, int32_t y, const String& text,
                 const String& measured, TColor32 color, const Box& window, bool text_width, Made* made) {
    TSize extent, own;
    int32_t line = 0;
    const int64_t reach = window.right - x;  // text bitmap columns that can land in the window
    auto measure = [&](platform::HDC dc) {
        extent = MeasureUpTo(dc, *target.Font(), measured, reach, &line);
        if (text_width) own = MeasureUpTo(dc, *target.Font(), text, reach, &line);
    };
    target.UpdateFont();
    if (target.DC() != 0) {
        measure(target.DC());
    } else {
        if (MeasureBitmap == nullptr) return;  // engine not started: nothing to measure with
        platform::TCanvas* canvas = MeasureBitmap->Canvas();
        canvas->Lock();
        try {
            measure(canvas->Handle());
        } catch (...) {
            canvas->Unlock();
            throw;
        }
        canvas->Unlock();
    }
    made->line = line;
    made->full_width = std::max(extent.cx, 0);
    made->full_height = std::max(extent.cy, 0);
    made->text_width = std::max(own.cx, 0);
    made->text_height = std::max(own.cy, 0);
    const Box part = VisiblePart(x, y, made->full_width, made->full_height, window);
    if (part.Empty()) return;
    text_bitmap.SetSize(static_cast<int32_t>(part.right - part.left), static_cast<int32_t>(part.bottom - part.top));
    made->at = {static_cast<int32_t>(x + part.left), static_cast<int32_t>(y + part.top)};
    text_bitmap.SetFont(target.Font());
    text_bitmap.Clear(0);
    text_bitmap.Font()->SetColor(platform::clWhite);
    // The text's own origin relative to the visible part: (x, y) when the
    // text starts left of or above the target, else 0.
    Out(text_bitmap, static_cast<int32_t>(-part.left), static_cast<int32_t>(-part.top), text);
    TextBlueToAlpha(&text_bitmap, color);
}

// ---- Outline, shadow and box ----------------------------------------------

// One line's height at the target's font size.
int32_t LineHeight(TBitmap32& target) { return target.TextExtent(std::string()).cy; }

// The effects with the outline's width in pixels.
TTextEffects Resolve(const TTextEffects& effects, int32_t line_height) {
    TTextEffects resolved = effects;
    if (effects.OutlinePercent) resolved.OutlineWidth = effects.OutlineWidth * line_height / 100.0;
    resolved.OutlinePercent = false;
    if (!(resolved.OutlineWidth > 0)) resolved.OutlineWidth = 0;
    return resolved;
}

int64_t OutlineReach(const TTextEffects& e) { return static_cast<int64_t>(std::ceil(std::min(e.OutlineWidth, 1e6))) + 1; }
int64_t ShadowReach(const TTextEffects& e) {
    if (!e.Shadow) return 0;
    return std::max(std::abs(int64_t{e.ShadowX}), std::abs(int64_t{e.ShadowY})) + 3 * int64_t{std::max(e.ShadowBlur, 0)} + 1;
}
int64_t BoxReach(const TTextEffects& e) { return e.Box ? std::max<int64_t>(e.BoxPadding, 0) : 0; }

// How far the layer reaches beyond the text bitmap's pixels, and how much
// farther the pixels that make its shadow and outline lie: the text is made
// over the target and both reaches around it.
int64_t LayerReach(const TTextEffects& e) { return OutlineReach(e) + ShadowReach(e) + BoxReach(e) + 1; }
int64_t WorkReach(const TTextEffects& e) { return OutlineReach(e) + ShadowReach(e) + 1; }
int64_t Reach(const TTextEffects& e) { return LayerReach(e) + WorkReach(e); }

float Unit(uint32_t byte) { return static_cast<float>(byte) / 255.0f; }

// Turns the text bitmap (the glyphs' coverage as alpha over their colours,
// made over the target and `reach` around it) into the caption's layer on
// the target: box, shadow, outline and glyphs, each over the one before,
// premultiplied, then straight again. Where a glyph covers a pixel fully the
// layer's pixel is the glyph's, as without effects.
void ComposeEffects(TBitmap32& text_bitmap, Made& made, int32_t x, int32_t y, const TTextEffects& e, int64_t reach,
                    const Box& target_box) {
    const Box text{x, y, x + made.full_width, y + made.full_height};
    const Box layer = text.Grown(LayerReach(e)) & target_box;
    if (made.full_height == 0 || layer.Empty()) {
        text_bitmap.SetSize(0, 0);
        return;
    }
    // The working area: the layer and the effects' reach around it, where
    // there can be text.
    const Box work = layer.Grown(WorkReach(e)) & text.Grown(reach);
    constexpr int64_t kBytesPerPixel = 24;  // coverage, ink, distance, shadow plane and the layer's share
    constexpr int64_t kMaxArea = kTextEffectsBudget / kBytesPerPixel;
    // (Each side first: the product of two huge sides would not fit.)
    const int64_t area = work.Width() > kMaxArea || work.Height() > kMaxArea ? kMaxArea + 1 : work.Width() * work.Height();
    if (area > kMaxArea) {
        const int64_t outline = OutlineReach(e), shadow = ShadowReach(e);
        const std::string which = outline >= shadow && outline >= BoxReach(e) ? "outline"
                                  : shadow >= BoxReach(e)                     ? "shadow"
                                                                              : "box";
        const double megabytes = static_cast<double>(work.Width()) * static_cast<double>(work.Height()) *
                                 kBytesPerPixel / (1 << 20);
        char need[32];
        std::snprintf(need, sizeof need, "%.0f", megabytes);
        throw ETextEffectTooLarge(which, "The text " + which + " is too large: drawing it would need " + need +
                                             " MB, more than " + std::to_string(kTextEffectsBudget >> 20) + " MB");
    }
    const int32_t ew = static_cast<int32_t>(work.Width()), eh = static_cast<int32_t>(work.Height());
    const size_t count = static_cast<size_t>(ew) * static_cast<size_t>(eh);
    auto at = [&](int64_t px, int64_t py) {
        return static_cast<size_t>(py - work.top) * static_cast<size_t>(ew) + static_cast<size_t>(px - work.left);
    };
    // The glyphs' coverage over the working area.
    std::vector<uint8_t> cover(count, 0);
    const Box made_box{made.at.X, made.at.Y, int64_t{made.at.X} + text_bitmap.Width(),
                       int64_t{made.at.Y} + text_bitmap.Height()};
    const Box inside = made_box & work;
    for (int64_t py = inside.top; py < inside.bottom; ++py) {
        const TColor32* row = text_bitmap.ScanLine(static_cast<int32_t>(py - made_box.top));
        for (int64_t px = inside.left; px < inside.right; ++px) cover[at(px, py)] = static_cast<uint8_t>(row[px - made_box.left] >> 24);
    }
    // The outline: every pixel within its width of the glyphs' ink (pixels
    // at least half covered, whose edge lies half a pixel beyond their
    // centres), its outer edge antialiased over one pixel, and under the
    // glyphs themselves.
    std::vector<float> outline;
    if (e.OutlineWidth > 0) {
        std::vector<uint8_t> ink(count);
        for (size_t i = 0; i < count; ++i) ink[i] = cover[i] >= 128;
        TextDistanceSquared(ink, ew, eh, outline);
        const float width = static_cast<float>(e.OutlineWidth) + 1.0f, reach = width * width;
        for (size_t i = 0; i < count; ++i) {
            const float band = outline[i] >= reach ? 0.0f : std::clamp(width - std::sqrt(outline[i]), 0.0f, 1.0f);
            outline[i] = std::max(band, Unit(cover[i]));
        }
    }
    // The shadow: the glyphs' and outline's silhouette moved and blurred.
    std::vector<float> shadow;
    if (e.Shadow) {
        shadow.assign(count, 0.0f);
        for (int64_t py = work.top; py < work.bottom; ++py) {
            const int64_t sy = py - e.ShadowY;
            if (sy < work.top || sy >= work.bottom) continue;
            for (int64_t px = work.left; px < work.right; ++px) {
                const int64_t sx = px - e.ShadowX;
                if (sx < work.left || sx >= work.right) continue;
                const size_t from = at(sx, sy);
                shadow[at(px, py)] = outline.empty() ? Unit(cover[from]) : outline[from];
            }
        }
        TextBoxBlur3(shadow, ew, eh, e.ShadowBlur);
    }
    const Box box = e.Box ? Box{int64_t{x} - e.BoxPadding, int64_t{y} - e.BoxPadding,
                                int64_t{x} + made.text_width + e.BoxPadding,
                                int64_t{y} + made.text_height + e.BoxPadding}
                          : Box{};
    // The layer, straight colours as the blend expects.
    TBitmap32 result;
    result.SetSize(static_cast<int32_t>(layer.Width()), static_cast<int32_t>(layer.Height()));
    struct Paint {
        float r, g, b, a;
    };
    auto paint = [](TColor32 c, float coverage) {
        return Paint{Unit((c >> 16) & 0xFF), Unit((c >> 8) & 0xFF), Unit(c & 0xFF), Unit(c >> 24) * coverage};
    };
    for (int64_t py = layer.top; py < layer.bottom; ++py) {
        TColor32* out = result.ScanLine(static_cast<int32_t>(py - layer.top));
        const bool in_made_rows = py >= made_box.top && py < made_box.bottom;
        const TColor32* made_row =
            in_made_rows ? text_bitmap.ScanLine(static_cast<int32_t>(py - made_box.top)) : nullptr;
        for (int64_t px = layer.left; px < layer.right; ++px) {
            const size_t i = at(px, py);
            const bool boxed = e.Box && px >= box.left && px < box.right && py >= box.top && py < box.bottom;
            if (cover[i] == 0 && !boxed && (shadow.empty() || shadow[i] <= 0) && (outline.empty() || outline[i] <= 0)) {
                out[px - layer.left] = 0;  // nothing here
                continue;
            }
            float r = 0, g = 0, b = 0, a = 0;  // premultiplied
            auto over = [&](const Paint& p) {
                r = p.r * p.a + r * (1 - p.a);
                g = p.g * p.a + g * (1 - p.a);
                b = p.b * p.a + b * (1 - p.a);
                a = p.a + a * (1 - p.a);
            };
            if (boxed) over(paint(e.BoxColor, 1));
            if (!shadow.empty() && shadow[i] > 0) over(paint(e.ShadowColor, std::min(shadow[i], 1.0f)));
            if (!outline.empty() && outline[i] > 0) over(paint(e.OutlineColor, outline[i]));
            const uint32_t coverage = cover[i];
            TColor32 glyph = 0;
            if (coverage != 0 && made_row != nullptr && px >= made_box.left && px < made_box.right)
                glyph = made_row[px - made_box.left];
            if (coverage == 255) {
                out[px - layer.left] = glyph;  // fully covered: the glyph's own pixel
                continue;
            }
            if (coverage != 0) over(paint(glyph | 0xFF000000u, Unit(coverage)));
            if (a <= 0) {
                out[px - layer.left] = 0;
                continue;
            }
            // Rounded to the nearest byte (the values are not negative).
            const float straight = 255.0f / a;
            auto byte = [](float v) { return static_cast<TColor32>(std::min(v + 0.5f, 255.0f)); };
            out[px - layer.left] = byte(a * 255.0f) << 24 | byte(r * straight) << 16 | byte(g * straight) << 8 |
                                   byte(b * straight);
        }
    }
    text_bitmap.SetSize(result.Width(), result.Height());
    std::copy_n(result.Bits(), static_cast<size_t>(result.Width()) * static_cast<size_t>(result.Height()),
                text_bitmap.Bits());
    made.at = {static_cast<int32_t>(layer.left), static_cast<int32_t>(layer.top)};
}

template <typename String>
void Render(TBitmap32& target, int32_t x, int32_t y, const String& text, int32_t level, TColor32 color,
            const TTextEffects* effects = nullptr) {
    if (target.Empty()) return;
    // The line height at the target's size, for an outline given in percent.
    const int32_t line_height = effects != nullptr && effects->OutlinePercent ? LineHeight(target) : 0;
    const uint32_t opacity = color >> 24;
    color &= 0x00FFFFFF;
    level = std::clamp(level, 0, kMaxLevel);
    // The space only widens the measured extent; the text drawn has none.
    const String measured = WithSpace(text);
    SetFontQuality(target.Font(), false);
    try {
        auto text_bitmap = std::make_unique<TBitmap32>();
        Made made;
        made.at = {x, y};
        const Box target_box{0, 0, target.Width(), target.Height()};
        if (effects == nullptr) {
            if (level == 0) RenderPlain(target, *text_bitmap, x, y, text, measured, color, target_box, false, &made);
            else if (MeasureBitmap != nullptr)
                RenderEnlarged(target, *text_bitmap, x, y, text, measured, level, color, target_box, false, &made);
        } else {
            // The effects reach beyond the glyphs: the text is made over the
            // target and that reach around it, then drawn as one layer.
            const TTextEffects resolved = Resolve(*effects, line_height);
            const int64_t reach = Reach(resolved);
            const Box window = target_box.Grown(reach);
            if (level == 0) RenderPlain(target, *text_bitmap, x, y, text, measured, color, window, resolved.Box, &made);
            else if (MeasureBitmap != nullptr)
                RenderEnlarged(target, *text_bitmap, x, y, text, measured, level, color, window, resolved.Box, &made);
            ComposeEffects(*text_bitmap, made, x, y, resolved, reach, target_box);
        }
        text_bitmap->SetDrawMode(dmBlend);
        text_bitmap->SetMasterAlpha(opacity);
        text_bitmap->SetCombineMode(target.CombineMode());
        text_bitmap->DrawTo(&target, made.at.X, made.at.Y);
    } catch (...) {
        // A failed call does not leave the caller's font monochrome either.
        SetFontQuality(target.Font(), true);
        throw;
    }
    SetFontQuality(target.Font(), true);
}

}  // namespace

void TBitmap32::RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color) {
    Render(*this, X, Y, Text, AALevel, Color);
}

void TBitmap32::RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color) {
    Render(*this, X, Y, Text, AALevel, Color);
}

void RenderTextWithEffects(TBitmap32* Target, int32_t X, int32_t Y, const std::string& Text, int32_t AALevel,
                           TColor32 Color, const TTextEffects& Effects) {
    if (Target == nullptr) return;
    Render(*Target, X, Y, Text, AALevel, Color, Effects.Any() ? &Effects : nullptr);
}

void RenderTextWithEffectsW(TBitmap32* Target, int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel,
                            TColor32 Color, const TTextEffects& Effects) {
    if (Target == nullptr) return;
    Render(*Target, X, Y, Text, AALevel, Color, Effects.Any() ? &Effects : nullptr);
}

void SetFontQuality(platform::TFont* Font, bool Smooth) {
    if (Font == nullptr) return;
    platform::LOGFONTA lf;
    lf.lfHeight = Font->Height();
    lf.lfWidth = 0;
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    const platform::TFontStyles style = Font->Style();
    lf.lfWeight = (style & platform::fsBold) != 0 ? platform::FW_BOLD : platform::FW_NORMAL;
    lf.lfItalic = (style & platform::fsItalic) != 0 ? 1 : 0;
    lf.lfUnderline = (style & platform::fsUnderline) != 0 ? 1 : 0;
    lf.lfStrikeOut = (style & platform::fsStrikeOut) != 0 ? 1 : 0;
    lf.lfCharSet = Font->Charset();
    const std::string name = IsDefaultName(Font->Name()) ? platform::DefaultFontFaceName() : Font->Name();
    std::strncpy(lf.lfFaceName, name.c_str(), platform::LF_FACESIZE - 1);
    lf.lfFaceName[platform::LF_FACESIZE - 1] = 0;
    lf.lfQuality = Smooth ? platform::DEFAULT_QUALITY : platform::NONANTIALIASED_QUALITY;
    lf.lfOutPrecision = platform::OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = platform::CLIP_DEFAULT_PRECIS;
    switch (Font->Pitch()) {
        case platform::fpVariable: lf.lfPitchAndFamily = platform::VARIABLE_PITCH; break;
        case platform::fpFixed: lf.lfPitchAndFamily = platform::FIXED_PITCH; break;
        default: lf.lfPitchAndFamily = platform::DEFAULT_PITCH; break;
    }
    Font->SetHandle(platform::CreateFontIndirectA(&lf));
}

void TextScaleDown(TBitmap32* Dst, TBitmap32* Src, int32_t N, TColor32 Color) {
    if (Dst == nullptr || Src == nullptr || N < 0 || N > kMaxLevel)
        throw platform::EInvalidOperation("TextScaleDown: invalid arguments");
    const int32_t width = Dst->Width();
    const int32_t height = Dst->Height();
    if (Dst->Empty()) return;
    if ((int64_t{width} << N) > Src->Width() || (int64_t{height} << N) > Src->Height() || Src->Empty())
        throw platform::EInvalidOperation("TextScaleDown: the source is smaller than the destination's blocks");
    const int32_t block = 1 << N;
    // Column sums of one destination row's blocks; the mask is read once, row
    // by row, in memory order.
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int32_t j = 0; j < height; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t r = 0; r < block; ++r) {
            const TColor32* src = Src->ScanLine(j * block + r);
            for (int32_t i = 0; i < width; ++i, src += block) {
                uint32_t sum = 0;
                for (int32_t k = 0; k < block; ++k) sum += src[k] & 0xFF;
                sums[i] += sum;
            }
        }
        // Truncating division by the 4^N pixels of a block, as two shifts.
        TColor32* dst = Dst->ScanLine(j);
        for (int32_t i = 0; i < width; ++i) dst[i] = Color + (((sums[i] >> N) >> N) << 24);
    }
}

void TextBlueToAlpha(TBitmap32* Bitmap, TColor32 Color) {
    if (Bitmap == nullptr || Bitmap->Empty()) return;
    TColor32* p = Bitmap->Bits();
    const size_t count = static_cast<size_t>(Bitmap->Width()) * static_cast<size_t>(Bitmap->Height());
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != 0) p[i] = Color + ((p[i] & 0xFF) << 24);
    }
}

}  // namespace picture
