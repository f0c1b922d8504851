// Loading and rasterising glyphs (FreeType): a glyph is loaded at the font's
// size (with synthetic bold or slant where the face lacks them), its outline
// is rendered only over the part that survives clipping, and the coverage is
// handed to a cover (straight into a section's pixels, or to a receiver).
// Colour glyphs come from a colour face's bitmap strike, scaled to the size
// by averaging (or repeating) the strike's premultiplied pixels.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text/font_faces.h"

namespace platform {

struct ClipBox {
    int64_t left, top, right, bottom;  // right and bottom excluded
    bool Empty() const { return right <= left || bottom <= top; }
};

inline ClipBox Intersect(const ClipBox& a, const ClipBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Where one glyph comes from.
struct GlyphSource {
    ResolvedFace* face = nullptr;
    FT_UInt index = 0;
};

class GlyphRaster {
public:
    GlyphRaster(FontLibrary& library, FontObject& font) : library_(library), font_(font) {}

    FontObject& Font() const { return font_; }
    FontLibrary& Library() const { return library_; }

    // The face and glyph for one character: the font's face when it has the
    // character, else the fallback face fontconfig picks for it, else the
    // face's missing-glyph box.
    GlyphSource Source(char32_t cp) {
        FT_Face primary = font_.face->file->face;
        FT_UInt index = FT_Get_Char_Index(primary, cp);
        if (index != 0 || cp < 0x20) return {font_.face, index};
        if (ResolvedFace* fallback = library_.Fallback(font_.lf, cp)) {
            index = FT_Get_Char_Index(fallback->file->face, cp);
            if (index != 0) return {fallback, index};
        }
        return {font_.face, 0};
    }

    // How a character asks to be shown: as the text around it does, as an
    // emoji (in colour) or as text (monochrome).
    enum class Presentation { Default, Emoji, Text };

    // The same, with an emoji's presentation: an emoji comes from a colour
    // face when one has it, even where the font has a monochrome glyph; its
    // text form from the font or an outline face.
    GlyphSource Source(char32_t cp, Presentation presentation) {
        if (presentation == Presentation::Default || cp < 0x20) return Source(cp);
        FT_Face primary = font_.face->file->face;
        if (presentation == Presentation::Text) {
            if (FT_UInt index = FT_Get_Char_Index(primary, cp); index != 0) return {font_.face, index};
        }
        const auto kind = presentation == Presentation::Emoji ? FontLibrary::FaceKind::Colour
                                                              : FontLibrary::FaceKind::Outline;
        if (ResolvedFace* face = library_.Fallback(font_.lf, cp, kind)) {
            if (FT_UInt index = FT_Get_Char_Index(face->file->face, cp); index != 0) return {face, index};
        }
        return Source(cp);
    }

    // Loads the glyph into its face's slot at the font's size; nullptr when
    // the face cannot give it. A colour face gives a colour bitmap, or nothing.
    FT_GlyphSlot Load(const GlyphSource& source) {
        FaceFile* file = source.face->file;
        if (!library_.SetSize(file, font_.em)) return nullptr;
        FT_Face face = file->face;
        if (file->colour) {
            if (FT_Load_Glyph(face, source.index, FT_LOAD_COLOR) != 0) return nullptr;
            FT_GlyphSlot slot = face->glyph;
            if (!IsColour(slot) || slot->bitmap.buffer == nullptr) return nullptr;
            strike_ppem_ = file->strike_ppem;
            return slot;
        }
        const FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP |
                               (font_.Mono() ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face, source.index, flags) != 0) return nullptr;
        FT_GlyphSlot slot = face->glyph;
        if (source.face->embolden) FT_GlyphSlot_Embolden(slot);
        if (source.face->oblique) FT_GlyphSlot_Oblique(slot);
        return slot;
    }

    // The glyph's advance in whole pixels, as Advance gives it once loaded:
    // loaded only the first time (the library keeps the advances), so laying
    // out text that is not drawn loads each glyph once at most. 0 when the
    // glyph cannot be loaded (it is skipped when drawn).
    int64_t AdvanceOf(const GlyphSource& source) {
        FontLibrary::AdvanceKey key{source.face->file, uint64_t(uint32_t(font_.em)) << 34 |
                                                           uint64_t(source.index & 0xFFFFFFFFu) << 2 |
                                                           uint64_t(font_.Mono()) << 1 | uint64_t(source.face->embolden)};
        auto& cache = library_.advances;
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        // A glyph that loads but cannot be drawn still advances.
        FT_GlyphSlot slot = Load(source);
        const int64_t advance = slot == nullptr ? 0 : Advance(slot);
        if (cache.size() >= FontLibrary::kMaxAdvances) cache.clear();
        cache.emplace(key, advance);
        return advance;
    }

    // A box, around (0, 0) as the pen and the baseline, that holds every
    // pixel any glyph of the face can touch at the font's size, whatever the
    // glyph: from the face's bounding box with a margin for hinting and
    // synthetic bold and slant; colour strikes get a generous box of ems.
    // Lets the layout skip glyphs that cannot reach the clip before loading
    // them.
    ClipBox Reach(const ResolvedFace* face) const {
        const int64_t em = font_.em;
        const FaceFile& file = *face->file;
        const FT_BBox& b = file.face->bbox;
        if (file.colour || !FT_IS_SCALABLE(file.face) || b.xMax <= b.xMin || b.yMax <= b.yMin)
            return {-2 * em - 2, -4 * em - 2, 4 * em + 2, 3 * em + 2};
        const int64_t upem = file.face->units_per_EM > 0 ? file.face->units_per_EM : 2048;
        const int64_t pad = em / 4 + 2;
        const int64_t top = -FloorDiv(int64_t{b.yMax} * em, upem) - pad;
        const int64_t bottom = -FloorDiv(int64_t{b.yMin} * em, upem) + pad;
        const int64_t slant = (std::max(-top, bottom) + 3) / 4;  // a synthetic slant moves x by < y / 4
        return {FloorDiv(int64_t{b.xMin} * em, upem) - pad - slant, top,
                FloorDiv(int64_t{b.xMax} * em + upem - 1, upem) + pad + slant, bottom};
    }

    static bool IsColour(FT_GlyphSlot slot) {
        return slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    }

    // The glyph's advance in whole pixels (a colour strike's scaled to the size).
    int64_t Advance(FT_GlyphSlot slot) const {
        if (IsColour(slot)) return (int64_t{slot->advance.x} * font_.em / strike_ppem_ + 32) >> 6;
        return (slot->advance.x + 32) >> 6;
    }

    // The pixels a colour glyph placed at (pen, baseline) covers, scaled from
    // its strike to the font's size.
    ClipBox ColourBox(FT_GlyphSlot slot, int64_t pen, int64_t baseline) const {
        const int64_t em = font_.em, ppem = strike_ppem_;
        const int64_t left = pen + FloorDiv(int64_t{slot->bitmap_left} * em, ppem);
        const int64_t top = baseline - FloorDiv(int64_t{slot->bitmap_top} * em + ppem - 1, ppem);
        const int64_t width = (int64_t{slot->bitmap.width} * em + ppem - 1) / ppem;
        const int64_t rows = (int64_t{slot->bitmap.rows} * em + ppem - 1) / ppem;
        return {left, top, left + width, top + rows};
    }

    // The box a loaded glyph (outline or colour) can touch.
    ClipBox Box(FT_GlyphSlot slot, int64_t pen, int64_t baseline) const {
        return IsColour(slot) ? ColourBox(slot, pen, baseline) : GlyphBox(slot, pen, baseline);
    }

    // Hands the colour glyph's pixels over `area` (a part of its ColourBox)
    // to emit(y, x, pixels, count, rows): `rows` equal rows from row y on, in
    // device coordinates; pixels are premultiplied 0xAARRGGBB. Each pixel is
    // the average of the strike's pixels it covers (or the one it lies in,
    // when enlarging).
    template <typename Emit>
    void ColourRows(FT_GlyphSlot slot, const ClipBox& box, const ClipBox& area, Emit&& emit) {
        const FT_Bitmap& bitmap = slot->bitmap;
        const int64_t sw = bitmap.width, sh = bitmap.rows;
        const int64_t dw = box.right - box.left, dh = box.bottom - box.top;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || area.Empty() || bitmap.pitch < sw * 4) return;
        const size_t width = static_cast<size_t>(area.right - area.left);
        // The strike's columns under each pixel of the area, worked out once.
        columns_.resize(width);
        for (size_t k = 0; k < width; ++k) {
            const int64_t i = area.left + static_cast<int64_t>(k) - box.left;
            const int64_t sx0 = i * sw / dw;
            columns_[k] = {static_cast<int32_t>(sx0), static_cast<int32_t>(std::max(sx0 + 1, (i + 1) * sw / dw))};
        }
        row_.resize(width);
        for (int64_t y = area.top; y < area.bottom;) {
            const int64_t j = y - box.top;
            const int64_t sy0 = j * sh / dh, sy1 = std::max(sy0 + 1, (j + 1) * sh / dh);
            // Enlarging repeats strike rows: the rows made from the same
            // strike rows are handed over together.
            int64_t rows = 1;
            while (y + rows < area.bottom) {
                const int64_t n = j + rows, ny0 = n * sh / dh;
                if (ny0 != sy0 || std::max(ny0 + 1, (n + 1) * sh / dh) != sy1) break;
                ++rows;
            }
            for (size_t k = 0; k < width; ++k) {
                const int64_t sx0 = columns_[k].first, sx1 = columns_[k].second;
                uint32_t b = 0, g = 0, r = 0, a = 0;
                for (int64_t sy = sy0; sy < sy1; ++sy) {
                    const uint8_t* p = bitmap.buffer + sy * bitmap.pitch + sx0 * 4;
                    for (int64_t sx = sx0; sx < sx1; ++sx, p += 4) {
                        b += p[0];
                        g += p[1];
                        r += p[2];
                        a += p[3];
                    }
                }
                const uint32_t n = static_cast<uint32_t>((sy1 - sy0) * (sx1 - sx0)), half = n / 2;
                row_[k] = n == 1 ? (a << 24 | r << 16 | g << 8 | b)
                                 : ((a + half) / n) << 24 | ((r + half) / n) << 16 | ((g + half) / n) << 8 |
                                       ((b + half) / n);
            }
            emit(y, area.left, row_.data(), area.right - area.left, rows);
            y += rows;
        }
    }

    // The pixels a glyph outline placed at (pen, baseline) can touch.
    static ClipBox GlyphBox(FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        return {pen + (box.xMin >> 6), baseline - ((box.yMax + 63) >> 6), pen + ((box.xMax + 63) >> 6),
                baseline - (box.yMin >> 6)};
    }

    // Rasterises the glyph outline placed at (pen, baseline) over `area` (a
    // part of its GlyphBox) and hands the coverage to `cover`: Spans as the
    // rasteriser's span callback and RunAt(y, x, count, a) for runs, both in
    // raster space (y up, row 0 is device row area.bottom - 1, column 0 device
    // column area.left). Coverage 0 is never handed over.
    //
    // The outline is rasterised over the glyph's full height and only the
    // area's columns: cut off above or below, the rasterisers give some of
    // the remaining rows slightly different coverage (a pixel set or not, a
    // level more or less), so a glyph only partly on the target would not
    // match the same glyph drawn whole. Cutting columns off either side keeps
    // the other columns' coverage (the grey rasteriser carries what lies left
    // of the clip into its first column). The rows outside the
    // area are rasterised but not handed over. A glyph more than 32767
    // pixels high (beyond the rasterisers' coordinates) is rasterised over
    // the area's rows only, so that it is drawn at all.
    template <typename Cover>
    void Rasterise(FT_Outline& outline, int64_t pen, int64_t baseline, const ClipBox& area, const Cover& cover) {
        FT_BBox cbox;
        FT_Outline_Get_CBox(&outline, &cbox);
        int64_t glyph_top = std::min(area.top, baseline - ((cbox.yMax + 63) >> 6));
        int64_t glyph_bottom = std::max(area.bottom, baseline - (cbox.yMin >> 6));
        if (glyph_bottom - glyph_top > kMaxSpanCoordinate) {
            glyph_top = area.top;
            glyph_bottom = area.bottom;
        }
        const int64_t width = area.right - area.left;
        const int64_t rows = glyph_bottom - glyph_top;
        const AreaRows<Cover> in_area{&cover, glyph_bottom - area.bottom, area.bottom - area.top};
        const FT_Pos dx = static_cast<FT_Pos>((pen - area.left) * 64);
        const FT_Pos dy = static_cast<FT_Pos>((glyph_bottom - baseline) * 64);
        FT_Outline_Translate(&outline, dx, dy);
        if (font_.Mono()) {
            RenderMono(outline, width, rows, in_area);
        } else if (width <= kMaxSpanCoordinate && rows <= kMaxSpanCoordinate) {
            // Grey coverage goes straight from the rasteriser's spans to the
            // cover: no intermediate bitmap, only touched runs visited.
            FT_Raster_Params params{};
            params.source = &outline;
            params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
            params.gray_spans = &AreaRows<Cover>::Spans;
            params.user = const_cast<AreaRows<Cover>*>(&in_area);
            params.clip_box = {0, 0, static_cast<FT_Pos>(width), static_cast<FT_Pos>(rows)};
            FT_Outline_Render(library_.ft, &outline, &params);
        } else {
            RenderGreyBitmap(outline, width, rows, in_area);
        }
        FT_Outline_Translate(&outline, -dx, -dy);
    }

    // Fills a box (already clipped) with a colour, keeping each pixel's alpha.
    static void FillRect(const DibSection& target, const ClipBox& box, COLORREF color) {
        if (box.Empty()) return;
        const uint32_t rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
        for (int64_t row = box.top; row < box.bottom; ++row) {
            uint32_t* p = target.bits + row * target.width;
            for (int64_t col = box.left; col < box.right; ++col) p[col] = (p[col] & 0xFF000000u) | rgb;
        }
    }

    // Draws a loaded glyph (outline or colour) at (pen, baseline) onto the
    // section, clipped to `clip`. Colour glyphs keep their colours over the
    // pixels (premultiplied over, the pixel's alpha byte kept); a monochrome
    // font draws them as their alpha shape in the text colour.
    void DrawGlyph(const DibSection& target, FT_GlyphSlot slot, int64_t pen, int64_t baseline, COLORREF color,
                   const ClipBox& clip) {
        if (!IsColour(slot)) {
            RenderOutline(target, slot, pen, baseline, color, clip);
            return;
        }
        const ClipBox box = ColourBox(slot, pen, baseline);
        const Coverage solid{target.bits, target.width, 1, color};
        const bool mono = font_.Mono();
        auto blend = [&](int64_t top, int64_t x, const uint32_t* px, int64_t count, int64_t rows) {
            for (int64_t y = top; y < top + rows; ++y) {
                uint32_t* p = target.bits + y * target.width + x;
                for (int64_t k = 0; k < count; ++k) {
                    const uint32_t s = px[k], a = s >> 24;
                    if (mono) {
                        if (a >= 128) solid.Run(p + k, 1, 255);
                        continue;
                    }
                    if (a == 0) continue;
                    const uint32_t d = p[k], na = 255 - a;
                    uint32_t out = d & 0xFF000000u;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const uint32_t c = ((s >> shift) & 0xFF) + ((((d >> shift) & 0xFF) * na + 127) / 255);
                        out |= std::min<uint32_t>(c, 255) << shift;
                    }
                    p[k] = out;
                }
            }
        };
        ColourRows(slot, box, Intersect(box, clip), blend);
    }

private:
    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // Renders the glyph outline with its origin at (pen, baseline) into the
    // part of `clip` it covers and blends the coverage into the target.
    void RenderOutline(const DibSection& target, FT_GlyphSlot slot, int64_t pen, int64_t baseline,
                       COLORREF color, const ClipBox& clip) {
        const ClipBox area = Intersect(GlyphBox(slot, pen, baseline), clip);
        if (area.Empty()) return;
        const Coverage cover{target.bits + (area.bottom - 1) * target.width + area.left, target.width,
                             area.bottom - area.top, color};
        Rasterise(slot->outline, pen, baseline, area, cover);
    }

    // Passes on to `cover` the rows of a raster that lie in its area: raster
    // row y is the area's row y - skip; rows outside it are dropped.
    template <typename Cover>
    struct AreaRows {
        const Cover* cover;
        int64_t skip;   // raster rows below the area
        int64_t count;  // the area's rows
        // The area's rows in a bitmap of `rows` rows, raster row 0 last.
        int64_t FirstBitmapRow(int64_t rows) const { return rows - skip - count; }
        int64_t EndBitmapRow(int64_t rows) const { return rows - skip; }
        void RunAt(int64_t y, int64_t x, int64_t n, uint32_t a) const {
            if (y >= skip && y - skip < count) cover->RunAt(y - skip, x, n, a);
        }
        static void Spans(int y, int count, const FT_Span* spans, void* user) {
            const auto* self = static_cast<const AreaRows*>(user);
            if (y >= self->skip && y - self->skip < self->count)
                Cover::Spans(static_cast<int>(y - self->skip), count, spans, const_cast<Cover*>(self->cover));
        }
    };

    // Span coordinates are 16-bit in the rasteriser's span records.
    static constexpr int64_t kMaxSpanCoordinate = 32767;

    // Blends coverage into the target. `bottom` is the first pixel of the
    // raster's row 0; raster row y lies y rows above it.
    struct Coverage {
        uint32_t* bottom;
        int64_t stride;
        int64_t rows;
        uint32_t r, g, b, rgb;
        Coverage(uint32_t* bottom_row, int64_t row_stride, int64_t row_count, COLORREF color)
            : bottom(bottom_row), stride(row_stride), rows(row_count), r(color & 0xFF), g((color >> 8) & 0xFF),
              b((color >> 16) & 0xFF), rgb((r << 16) | (g << 8) | b) {}

        uint32_t* Row(int64_t y) const { return bottom - y * stride; }
        void RunAt(int64_t y, int64_t x, int64_t count, uint32_t a) const { Run(Row(y) + x, count, a); }

        // Each channel moves from the pixel towards the text colour by the
        // coverage a: (c * a + d * (255 - a) + 127) / 255; the alpha byte
        // stays. White on black gives exactly the coverage.
        void Run(uint32_t* p, int64_t count, uint32_t a) const {
            if (a == 255) {
                for (int64_t i = 0; i < count; ++i) p[i] = (p[i] & 0xFF000000u) | rgb;
                return;
            }
            const uint32_t na = 255 - a;
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t d = p[i];
                const uint32_t nr = (r * a + ((d >> 16) & 0xFF) * na + 127) / 255;
                const uint32_t ng = (g * a + ((d >> 8) & 0xFF) * na + 127) / 255;
                const uint32_t nb = (b * a + (d & 0xFF) * na + 127) / 255;
                p[i] = (d & 0xFF000000u) | (nr << 16) | (ng << 8) | nb;
            }
        }

        static void Spans(int y, int count, const FT_Span* spans, void* user) {
            const auto* self = static_cast<const Coverage*>(user);
            uint32_t* row = self->Row(y);
            if (count > 0 && y + 1 < self->rows) {
                // The rasteriser goes up one row at a time, and rows lie a
                // whole bitmap width apart, too far for the processor to
                // guess: ask for the next row's lines while this one is filled.
                const uint32_t* next = self->Row(y + 1);
                const uint32_t* end = next + spans[count - 1].x + spans[count - 1].len;
                for (const uint32_t* p = next + spans[0].x; p < end; p += 16) __builtin_prefetch(p, 1);
            }
            for (int i = 0; i < count; ++i) {
                if (spans[i].coverage != 0) self->Run(row + spans[i].x, spans[i].len, spans[i].coverage);
            }
        }
    };

    // Renders into a cleared scratch bitmap of the clipped area; `pitch`
    // bytes per row, raster row 0 last.
    bool RenderScratch(FT_Outline& outline, int64_t width, int64_t rows, int64_t pitch, bool mono) {
        std::vector<uint8_t>& scratch = library_.scratch;
        scratch.assign(static_cast<size_t>(pitch * rows), 0);
        FT_Bitmap bitmap;
        FT_Bitmap_Init(&bitmap);
        bitmap.rows = static_cast<unsigned>(rows);
        bitmap.width = static_cast<unsigned>(width);
        bitmap.pitch = static_cast<int>(pitch);
        bitmap.buffer = scratch.data();
        bitmap.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
        return FT_Outline_Get_Bitmap(library_.ft, &outline, &bitmap) == 0;
    }

    // Both hand over only the area's rows.
    template <typename Cover>
    void RenderMono(FT_Outline& outline, int64_t width, int64_t rows, const AreaRows<Cover>& cover) {
        const int64_t pitch = (width + 31) / 32 * 4;
        if (!RenderScratch(outline, width, rows, pitch, true)) return;
        for (int64_t row = cover.FirstBitmapRow(rows); row < cover.EndBitmapRow(rows); ++row) {
            const uint8_t* bits = library_.scratch.data() + row * pitch;
            for (int64_t col = 0; col < width;) {
                // Runs of set bits become runs of the text colour.
                if ((bits[col >> 3] & (0x80 >> (col & 7))) == 0) {
                    ++col;
                    continue;
                }
                int64_t end = col + 1;
                while (end < width && (bits[end >> 3] & (0x80 >> (end & 7))) != 0) ++end;
                cover.RunAt(rows - 1 - row, col, end - col, 255);
                col = end;
            }
        }
    }

    template <typename Cover>
    void RenderGreyBitmap(FT_Outline& outline, int64_t width, int64_t rows, const AreaRows<Cover>& cover) {
        const int64_t pitch = (width + 3) / 4 * 4;
        if (!RenderScratch(outline, width, rows, pitch, false)) return;
        for (int64_t row = cover.FirstBitmapRow(rows); row < cover.EndBitmapRow(rows); ++row) {
            const uint8_t* a = library_.scratch.data() + row * pitch;
            for (int64_t col = 0; col < width; ++col)
                if (a[col] != 0) cover.RunAt(rows - 1 - row, col, 1, a[col]);
        }
    }

    std::vector<uint32_t> row_;  // one row of a scaled colour glyph
    std::vector<std::pair<int32_t, int32_t>> columns_;  // its strike columns per pixel
    int32_t strike_ppem_ = 1;    // of the colour glyph last loaded
    FontLibrary& library_;
    FontObject& font_;
};

}  // namespace platform
