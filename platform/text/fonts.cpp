// Font and text services: font handles, the stock font, text colour and
// background mode, and the text output and measuring calls on a device
// context. Faces are found in font_match.cpp, glyphs loaded and rasterised in
// glyph_raster.h, text laid out (lines, bidirectional order, shaping) in
// text_layout.cpp; this file puts them together.
//
// Every glyph is rendered only over the part of it that survives clipping, so
// a huge font on a small bitmap costs no more memory than the bitmap's area.
#include "platform/text/fonts.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/text/font_faces.h"
#include "platform/text/glyph_coverage.h"
#include "platform/text/glyph_raster.h"
#include "platform/text/text_coverage.h"
#include "platform/text/text_layout.h"

namespace platform {

namespace {

// Draws and measures text on device contexts and manages font objects, text colour and background
// mode. UTF-8 or UTF-16 input is decoded to code points, and the public wrappers pass it to
// TextOut, TextExtent or DrawTextImpl. Each of these calls Bind first, which finds the DC, picks
// its font or the stock font, locks the font library's mutex and resolves a face; BoundFont keeps
// that lock until the caller returns, and LaidText is built while it is held. LaidText lays text
// out once, then measures it and draws it through WalkLayout. TextCoverage walks the same layout
// twice with no surface, first reporting boxes and then coverage to a CoverageReceiver.
FontObject* StockFontObject();

// The font a device context draws with: its selected font or the stock one.
FontObject* FontOf(DeviceContext* context) {
    // The kind check covers a selected object that is not a font; in that case, as with no DC or
    // no selection, the stock font is used.
    if (context != nullptr && context->font != nullptr && context->font->kind == GdiKind::Font)
        return static_cast<FontObject*>(context->font);
    return StockFontObject();
}

// ---- Text decoding: UTF-8 (invalid sequences become U+FFFD) and UTF-16 ----

void DecodeUtf8(const char* text, int32_t count, std::u32string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int32_t i = 0;
    while (i < count) {
        const unsigned char c = s[i];
        // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
        // 3 and 11110xxx gives 4. Continuation bytes and 11111xxx give 0 and are rejected. For
        // example, 0xC3 >> 5 is 6, so the length is 2.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // A sequence cut off by the end of the buffer fails here, before any byte past count is
        // read.
        bool ok = len > 0 && i + len <= count;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The per-length minimum rejects overlong forms. For example, C0 80 decodes to 0, which is
        // below 0x80, so it becomes U+FFFD. Values above U+10FFFF and surrogate code points are
        // rejected as well.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += len;
        } else {
            // Only the bad lead byte is consumed, so the next byte is tried as a new lead. For
            // example, E2 41 yields U+FFFD and then 'A'.
            out.push_back(0xFFFD);
            ++i;
        }
    }
}

void DecodeUtf16(const char16_t* text, int32_t count, std::u32string& out) {
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low surrogate combines into one code point. For example,
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and both units are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
}

FontObject* StockFontObject() {
    // The stock handle is created on first use by GetStockObject below.
    return static_cast<FontObject*>(LookupGdiObject(GetStockObject(SYSTEM_FONT)));
}

// The section a device context draws on, or nullptr.
DibSection* SurfaceOf(DeviceContext* context) {
    // A null result means there are no pixels to draw on. Callers then skip drawing but still
    // report success or a height.
    if (context == nullptr || context->bitmap == nullptr || context->bitmap->bits == nullptr) return nullptr;
    return context->bitmap;
}

ClipBox SurfaceBox(const DibSection& surface) { return {0, 0, surface.width, surface.height}; }

ClipBox BoxOf(const TRect& rect) { return {rect.Left, rect.Top, rect.Right, rect.Bottom}; }

// A device context's font, resolved, with the font library locked for the
// rest of the operation. `font` is nullptr when the DC is not one or no face
// can be had.
struct BoundFont {
    DeviceContext* context = nullptr;
    FontObject* font = nullptr;
    // The lock is empty when Bind returns before locking. Otherwise it stays held until the
    // BoundFont is destroyed, which happens at the end of each caller.
    std::unique_lock<std::mutex> lock;
};

BoundFont Bind(HDC dc) {
    BoundFont bound;
    bound.context = LookupDC(dc);
    if (bound.context == nullptr) return bound;
    FontObject* font = FontOf(bound.context);
    if (font == nullptr) return bound;
    FontLibrary& library = FontLibrary::Get();
    // The lock is taken before Resolve and stays held even if no face is found. In that case font
    // stays null, and the lock is released when the caller returns.
    bound.lock = std::unique_lock(library.mutex);
    font->Resolve(library);
    if (font->face != nullptr) bound.font = font;
    return bound;
}

// A text laid out in a font, ready to measure and draw (library locked).
class LaidText {
public:
    // DrawTextImpl passes lines = false because it splits and wraps lines itself and gives each
    // line's paragraph direction as base.
    LaidText(FontObject& font, const char32_t* text, size_t count, bool lines = true,
             BaseDirection base = BaseDirection::FromText)
        : raster_(FontLibrary::Get(), font) {
        LayOut(raster_, text, count, layout_, lines, base);
    }
    int64_t Width(int64_t limit = INT64_MAX) { return LayoutWidth(raster_, layout_, limit); }
    // The height is the number of laid-out lines times the font's line height. For example, 3
    // lines at 19 pixels give 57.
    int64_t Height() const {
        return static_cast<int64_t>(layout_.lines.size()) * raster_.Font().LineHeight();
    }
    // Draws the text with its first cell's top-left corner at (x, y),
    // clipped to `clip`.
    void Draw(const DibSection& target, int64_t x, int64_t y, COLORREF color, const ClipBox& clip) {
        // WalkLayout reports glyphs and filled bar boxes separately. Bars are clipped here, and
        // glyphs are clipped inside DrawGlyph.
        WalkLayout(
            raster_, layout_, x, y, clip,
            [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
                raster_.DrawGlyph(target, slot, pen, baseline, color, clip);
            },
            [&](const ClipBox& bar) { GlyphRaster::FillRect(target, Intersect(bar, clip), color); });
    }
    GlyphRaster& Raster() { return raster_; }
    const TextLayout& Layout() const { return layout_; }

private:
    GlyphRaster raster_;
    TextLayout layout_;
};

// Returns false only when there is no DC or no face. A DC without pixels still returns true.
bool TextOut(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const std::u32string& text) {
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return false;
    DeviceContext* context = bound.context;
    FontObject* font = bound.font;
    DibSection* surface = SurfaceOf(context);
    if (surface == nullptr) return true;  // the default 1 x 1 bitmap: nothing to draw on
    ClipBox clip = SurfaceBox(*surface);
    // Without ETO_CLIPPED the rectangle does not limit the glyphs; they are only clipped to the
    // surface.
    if ((options & ETO_CLIPPED) != 0 && rect != nullptr) clip = Intersect(clip, BoxOf(*rect));
    LaidText laid(*font, text.data(), text.size());
    // ETO_OPAQUE fills the whole rectangle, clipped only to the surface and not to clip, before
    // the text background or the glyphs.
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr)
        GlyphRaster::FillRect(*surface, Intersect(SurfaceBox(*surface), BoxOf(*rect)), context->bk_color);
    // In OPAQUE mode the text's own box, its full width by its line-count height from (x, y), is
    // filled too. The 64-bit sums avoid overflow of x + width.
    if (context->bk_mode == OPAQUE) {
        const int64_t width = laid.Width();
        GlyphRaster::FillRect(*surface, Intersect({x, y, int64_t{x} + width, int64_t{y} + laid.Height()}, clip),
                              context->bk_color);
    }
    if (!clip.Empty()) laid.Draw(*surface, x, y, context->text_color, clip);
    return true;
}

// The size is zeroed before anything can fail, so every failure after the null check leaves it
// zero.
bool TextExtent(HDC dc, const std::u32string& text, TSize* size, int64_t limit = INT64_MAX) {
    if (size == nullptr) return false;
    *size = {};
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return false;
    FontObject* font = bound.font;
    LaidText laid(*font, text.data(), text.size());
    // Both dimensions are clamped to INT32_MAX so that a very long or tall layout cannot wrap
    // negative.
    size->cx = static_cast<int32_t>(std::min<int64_t>(laid.Width(limit), INT32_MAX));
    size->cy = static_cast<int32_t>(std::min<int64_t>(laid.Height(), INT32_MAX));
    return true;
}

// DrawText: lines split at line feeds (unless single line), words wrapped to
// the rectangle's width with DT_WORDBREAK, each line aligned left, centred or
// right; vertical centring and bottom alignment apply to single lines.
int32_t DrawTextImpl(HDC dc, const std::u32string& text, TRect* rect, uint32_t format) {
    // Returns 0 for no rectangle or no face; otherwise it returns the height computed below, even
    // when nothing is drawn.
    if (rect == nullptr) return 0;
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return 0;
    DeviceContext* context = bound.context;
    FontObject* font = bound.font;
    const int64_t cell = font->LineHeight();
    const int64_t box_width = int64_t{rect->Right} - rect->Left;
    // Advance of text[0, i) for every i: widths of any stretch in O(1).
    // (Only wrapping needs them.)
    const bool wraps = (format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0;
    // Each character is measured alone, unshaped, and summed. For example, widths 7 and 8 give pen
    // {0, 7, 15}, so width_of(0, 2) is 15. The vector is empty when not wrapping, and only the
    // wrapping path reads it.
    std::vector<int64_t> pen(wraps ? text.size() + 1 : 0, 0);
    for (size_t i = 0; wraps && i < text.size(); ++i)
        pen[i + 1] = pen[i] + LaidText(*font, &text[i], 1, false).Width();
    auto width_of = [&](size_t begin, size_t end) { return pen[end] - pen[begin]; };

    struct Line {
        size_t begin, end;
        int64_t width;
        BaseDirection base;
    };
    std::vector<Line> lines;
    // Each line is measured as it is drawn (shaped, in its paragraph's
    // direction), so that centring and right alignment are exact; the
    // per-character widths above only choose where words wrap.
    BaseDirection base = BaseDirection::FromText;
    auto add_line = [&](size_t begin, size_t end) {
        // base is captured by reference, so each line takes the direction wrap set for its
        // paragraph. Each line is laid out here to measure it and again when drawn.
        lines.push_back({begin, end, LaidText(*font, text.data() + begin, end - begin, false, base).Width(), base});
    };
    auto wrap = [&](size_t begin, size_t end) {
        // Direction is found once per paragraph and shared by all of its wrapped lines.
        base = ParagraphDirection(text.data() + begin, end - begin);
        if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0) {
            add_line(begin, end);
            return;
        }
        size_t start = begin;
        while (true) {
            // A word is its leading spaces plus the following non-spaces. The first word of a line
            // is always placed, even if it is wider than the box, so each pass moves forward.
            size_t line_end = start;  // end of the words placed so far
            size_t pos = start;
            while (pos < end) {
                size_t word_end = pos;
                while (word_end < end && text[word_end] == U' ') ++word_end;
                while (word_end < end && text[word_end] != U' ') ++word_end;
                // The width is measured from the line's start through the candidate word. With a
                // box of 50 and 10-pixel characters, "aa bb" fits exactly, since width_of(0, 5) =
                // 50 is not over 50.
                if (line_end > start && width_of(start, word_end) > box_width) break;
                line_end = word_end;
                pos = word_end;
            }
            // An empty or all-space paragraph still produces one empty line, which keeps blank
            // lines in the total height.
            add_line(start, line_end);
            start = line_end;
            while (start < end && text[start] == U' ') ++start;
            // The spaces at a wrap point are dropped rather than starting the next line; the loop
            // ends once only spaces remain.
            if (start >= end) break;
        }
    };
    // With DT_SINGLELINE, line feeds are not split and wrap lays the whole text out as one line.
    if ((format & DT_SINGLELINE) != 0) {
        wrap(0, text.size());
    } else {
        size_t begin = 0;
        // Running to i == size handles a last paragraph without a line feed. Text ending in '\n'
        // therefore gains a final empty line, and empty text yields one empty line.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == U'\n') {
                size_t end = i;
                // A carriage return before the line feed is dropped, so CR LF ends a line like LF.
                if (end > begin && text[end - 1] == U'\r') --end;
                wrap(begin, end);
                begin = i + 1;
            }
        }
    }

    int64_t widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    const int64_t total = cell * static_cast<int64_t>(lines.size());
    int64_t top = rect->Top;
    if ((format & DT_SINGLELINE) != 0) {
        // Vertical alignment applies only to single lines, and DT_BOTTOM takes precedence over
        // DT_VCENTER. For a rectangle from 0 to 100 with a 20-pixel cell, bottom gives top 80 and
        // centre gives top 40.
        if ((format & DT_BOTTOM) != 0) top = int64_t{rect->Bottom} - cell;
        else if ((format & DT_VCENTER) != 0) top = rect->Top + (int64_t{rect->Bottom} - rect->Top - cell) / 2;
    }
    // The result is the offset of the first line from the rectangle's top plus the lines' total
    // height. With bottom alignment in the example above, that is 80 + 20 = 100.
    const int32_t height = static_cast<int32_t>(std::clamp<int64_t>(top - rect->Top + total, INT32_MIN, INT32_MAX));
    // DT_CALCRECT draws nothing. It only sets the rectangle to the widest line by the total
    // height, measured from rect->Top and ignoring vertical alignment.
    if ((format & DT_CALCRECT) != 0) {
        rect->Right = static_cast<int32_t>(std::clamp<int64_t>(rect->Left + widest, INT32_MIN, INT32_MAX));
        rect->Bottom = static_cast<int32_t>(std::clamp<int64_t>(rect->Top + total, INT32_MIN, INT32_MAX));
        return height;
    }
    DibSection* surface = SurfaceOf(context);
    if (surface == nullptr) return height;
    ClipBox clip = SurfaceBox(*surface);
    // DT_NOCLIP lets text spill beyond the rectangle, but still not beyond the surface.
    if ((format & DT_NOCLIP) == 0) clip = Intersect(clip, BoxOf(*rect));
    int64_t y = top;
    for (const Line& line : lines) {
        int64_t x = rect->Left;
        // DT_RIGHT takes precedence over DT_CENTER. With a box of 100 and a line of 40, centring
        // gives x = left + 30.
        if ((format & DT_RIGHT) != 0) x = rect->Right - line.width;
        else if ((format & DT_CENTER) != 0) x = rect->Left + (box_width - line.width) / 2;
        if (context->bk_mode == OPAQUE)
            GlyphRaster::FillRect(*surface, Intersect({x, y, x + line.width, y + cell}, clip), context->bk_color);
        // Lines wholly above or below the clip are not laid out again.
        if (!clip.Empty() && y < clip.bottom && y + cell > clip.top)
            LaidText(*font, text.data() + line.begin, line.end - line.begin, false, line.base)
                .Draw(*surface, x, y, context->text_color, clip);
        y += cell;
    }
    return height;
}

// The text must not be null; DrawTextT checks this before calling.
int32_t TerminatedLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }
// Counts UTF-16 code units up to the terminating zero; a surrogate pair counts as two.
int32_t TerminatedLength(const char16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

bool SetFontRulesFile(const std::string& file) {
    return FontLibrary::SetRulesFile(file);
}

const char* DefaultFontFaceName() { return "DejaVu Sans"; }

// SYSTEM_FONT and DEFAULT_GUI_FONT share one handle; any other value gives 0.
HGDIOBJ GetStockObject(int which) {
    if (which != SYSTEM_FONT && which != DEFAULT_GUI_FONT) return 0;
    // The static initialiser runs once, and C++ makes that first call thread-safe, so every caller
    // gets the same registered object.
    static const HANDLE handle = [] {
        auto* font = new FontObject;
        font->stock = true;
        font->lf.lfHeight = 16;
        font->lf.lfWeight = FW_BOLD;
        std::strncpy(font->lf.lfFaceName, DefaultFontFaceName(), LF_FACESIZE - 1);
        return RegisterGdiObject(font);
    }();
    return handle;
}

HGDIOBJ StockSystemFontHandle() { return GetStockObject(SYSTEM_FONT); }

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf == nullptr) return 0;
    auto* font = new FontObject;
    font->lf = *lf;
    // The face name is forced to end within the array even if the caller's copy was not
    // terminated.
    font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return RegisterGdiObject(font);
}

// Fails for a handle that is not a font or for a null output.
bool GetFontLogFont(HFONT handle, LOGFONTA* out) {
    GdiObject* object = LookupGdiObject(handle);
    if (object == nullptr || object->kind != GdiKind::Font || out == nullptr) return false;
    *out = static_cast<FontObject*>(object)->lf;
    return true;
}

bool GetFontFaceInfo(HFONT handle, FontFaceInfo* out) {
    GdiObject* object = LookupGdiObject(handle);
    if (object == nullptr || object->kind != GdiKind::Font || out == nullptr) return false;
    auto* font = static_cast<FontObject*>(object);
    FontLibrary& library = FontLibrary::Get();
    std::lock_guard lock(library.mutex);
    // Resolves the face under the library lock; false means no face could be matched for this
    // font.
    font->Resolve(library);
    if (font->face == nullptr) return false;
    const FaceFile& file = *font->face->file;
    out->family = file.family;
    out->style = file.style;
    out->file = file.file;
    out->weight = file.weight;
    out->synthetic_bold = font->face->embolden;
    out->synthetic_italic = font->face->oblique;
    out->em = font->em;
    return true;
}

bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (metrics == nullptr) return false;
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return false;
    const FontObject* font = bound.font;
    *metrics = {};
    metrics->tmAscent = font->ascent;
    metrics->tmDescent = font->descent;
    // The height is ascent plus descent, and internal leading is whatever exceeds the em size,
    // floored at zero. For example, ascent 15, descent 4 and em 16 give height 19 and leading 3.
    metrics->tmHeight = font->ascent + font->descent;
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font->em);
    return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* context = LookupDC(dc);
    // An unknown DC returns 0xFFFFFFFF; otherwise the previous colour is returned and the top byte
    // of the new one is cleared.
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF previous = context->text_color;
    context->text_color = color & 0x00FFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    DeviceContext* context = LookupDC(dc);
    // The same contract as SetTextColor, applied to the background colour used by OPAQUE mode and
    // ETO_OPAQUE.
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF previous = context->bk_color;
    context->bk_color = color & 0x00FFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* context = LookupDC(dc);
    // Any mode other than TRANSPARENT or OPAQUE is refused with 0 and leaves the current mode
    // unchanged.
    if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = context->bk_mode;
    context->bk_mode = mode;
    return previous;
}

namespace {

// These overloads let the templates below choose a decoder from the character type.
void Decode(const char* text, int32_t count, std::u32string& out) { DecodeUtf8(text, count, out); }
void Decode(const char16_t* text, int32_t count, std::u32string& out) { DecodeUtf16(text, count, out); }

// The byte-string and UTF-16 forms differ only in how the text is decoded.
template <typename Char>
bool ExtTextOutT(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const Char* text,
                 int32_t count) {
    // A negative count, or a null text with a positive count, fails. Null with count 0 draws empty
    // text, which can still fill the ETO_OPAQUE rectangle.
    if (count < 0 || (count > 0 && text == nullptr)) return false;
    std::u32string decoded;
    Decode(text, count, decoded);
    return TextOut(dc, x, y, options, rect, decoded);
}

template <typename Char>
int32_t DrawTextT(HDC dc, const Char* text, int32_t count, TRect* rect, uint32_t format) {
    // Unlike ExtTextOutT, null text is treated as empty and any negative count means the text is
    // zero-terminated.
    if (text == nullptr) count = 0;
    else if (count < 0) count = TerminatedLength(text);  // -1: up to the terminating zero
    std::u32string decoded;
    Decode(text, count, decoded);
    return DrawTextImpl(dc, decoded, rect, format);
}

template <typename Char>
bool GetTextExtentPoint32T(HDC dc, const Char* text, int32_t count, TSize* size, int64_t limit = INT64_MAX) {
    // Bad input zeroes the size, matching TextExtent's failure contract.
    if (count < 0 || (count > 0 && text == nullptr)) {
        if (size != nullptr) *size = {};
        return false;
    }
    std::u32string decoded;
    Decode(text, count, decoded);
    return TextExtent(dc, decoded, size, limit);
}

}  // namespace

// The unnamed last argument is ignored.
bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const char* text,
                 int32_t count, const int32_t*) {
    return ExtTextOutT(dc, x, y, options, rect, text, count);
}

bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const char16_t* text,
                 int32_t count, const int32_t*) {
    return ExtTextOutT(dc, x, y, options, rect, text, count);
}

int32_t DrawTextA(HDC dc, const char* text, int32_t count, TRect* rect, uint32_t format) {
    return DrawTextT(dc, text, count, rect, format);
}

int32_t DrawTextW(HDC dc, const char16_t* text, int32_t count, TRect* rect, uint32_t format) {
    return DrawTextT(dc, text, count, rect, format);
}

bool GetTextExtentPoint32A(HDC dc, const char* text, int32_t count, TSize* size) {
    return GetTextExtentPoint32T(dc, text, count, size);
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t count, TSize* size) {
    return GetTextExtentPoint32T(dc, text, count, size);
}

// max_width is forwarded as the limit passed to LayoutWidth.
bool GetTextExtentLimitedA(HDC dc, const char* text, int32_t count, int32_t max_width, TSize* size) {
    return GetTextExtentPoint32T(dc, text, count, size, max_width);
}

bool GetTextExtentLimitedW(HDC dc, const char16_t* text, int32_t count, int32_t max_width, TSize* size) {
    return GetTextExtentPoint32T(dc, text, count, size, max_width);
}

// ---- Coverage without a surface -------------------------------------------

namespace {

// Hands a glyph's raster-space coverage to a receiver in device coordinates,
// a row's spans at a time.
struct ReceiverCover {
    CoverageReceiver* receiver;
    int64_t left;    // device column of raster column 0
    // Raster rows count upward, so raster row y maps to device row bottom - y.
    int64_t bottom;  // device row of raster row 0

    // Runs lie within the surface, so they are narrower than 2^31 pixels.
    void RunAt(int64_t y, int64_t x, int64_t count, uint32_t a) const {
        // One span starting at offset 0 is placed at device column left + x.
        const CoverageReceiver::Span span{0, static_cast<int32_t>(count), a};
        receiver->Runs(bottom - y, left + x, &span, 1);
    }

    // This is a span callback with user pointing to the ReceiverCover. Zero-coverage spans are
    // skipped, and the others go to the receiver in batches of at most 32, with x offsets relative
    // to left.
    static void Spans(int y, int count, const FT_Span* spans, void* user) {
        const auto* self = static_cast<const ReceiverCover*>(user);
        CoverageReceiver::Span runs[32];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            if (spans[i].coverage == 0) continue;
            runs[n++] = {spans[i].x, spans[i].len, spans[i].coverage};
            if (n == 32) {
                self->receiver->Runs(self->bottom - y, self->left, runs, n);
                n = 0;
            }
        }
        if (n > 0) self->receiver->Runs(self->bottom - y, self->left, runs, n);
    }
};

}  // namespace

// The receiver's area is the box from (0, 0) to (width, height). Returns false for a handle that
// is not a font or has no face, and true with nothing reported when the area is empty.
bool TextCoverage(HFONT handle, int64_t x, int64_t y, const std::u32string& text, int32_t width, int32_t height,
                  CoverageReceiver& receiver) {
    GdiObject* object = LookupGdiObject(handle);
    if (object == nullptr || object->kind != GdiKind::Font) return false;
    auto* font = static_cast<FontObject*>(object);
    FontLibrary& library = FontLibrary::Get();
    std::lock_guard lock(library.mutex);
    font->Resolve(library);
    if (font->face == nullptr) return false;
    const ClipBox clip{0, 0, width, height};
    if (clip.Empty()) return true;
    LaidText laid(*font, text.data(), text.size());
    GlyphRaster& raster = laid.Raster();
    // The same walk twice: first the boxes, then the coverage.
    auto touch = [&](const ClipBox& box, bool colour) {
        if (!box.Empty()) receiver.Touch({box.left, box.top, box.right, box.bottom}, colour);
    };
    WalkLayout(
        raster, laid.Layout(), x, y, clip,
        [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
            touch(Intersect(raster.Box(slot, pen, baseline), clip), GlyphRaster::IsColour(slot) && !font->Mono());
        },
        [&](const ClipBox& bar) { touch(Intersect(bar, clip), false); });
    receiver.Ready();
    WalkLayout(
        raster, laid.Layout(), x, y, clip,
        [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
            const ClipBox box = raster.Box(slot, pen, baseline);
            const ClipBox area = Intersect(box, clip);
            if (area.Empty()) return;
            if (!GlyphRaster::IsColour(slot)) {
                raster.Rasterise(slot->outline, pen, baseline, area,
                                 ReceiverCover{&receiver, area.left, area.bottom - 1});
                return;
            }
            // Colour glyphs: their pixels, or for a monochrome font their
            // alpha shape as coverage.
            const bool mono = font->Mono();
            raster.ColourRows(slot, box, area, [&](int64_t top, int64_t left, const uint32_t* px, int64_t count,
                                                   int64_t rows) {
                if (!mono) {
                    receiver.ColourRun(top, left, px, static_cast<int32_t>(count), static_cast<int32_t>(rows));
                    return;
                }
                for (int64_t row = top; row < top + rows; ++row) {
                    for (int64_t k = 0; k < count; ++k) {
                        // In a monochrome font, pixels with alpha of at least 128 become
                        // full-coverage runs. For example, alphas 0, 200, 255, 50 give one span at
                        // k = 1 with length 2, and setting k = end skips the pixel already known
                        // to be below the threshold.
                        if ((px[k] >> 24) < 128) continue;
                        int64_t end = k + 1;
                        while (end < count && (px[end] >> 24) >= 128) ++end;
                        const CoverageReceiver::Span span{static_cast<int32_t>(k), static_cast<int32_t>(end - k), 255};
                        receiver.Runs(row, left, &span, 1);
                        k = end;
                    }
                }
            });
        },
        [&](const ClipBox& bar) {
            const ClipBox box = Intersect(bar, clip);
            if (box.Empty()) return;
            // Within the surface, so narrower than 2^31 pixels.
            const CoverageReceiver::Span span{0, static_cast<int32_t>(box.right - box.left), 255};
            // Bars are solid coverage, one 255 span per row of their clipped box.
            for (int64_t row = box.top; row < box.bottom; ++row) receiver.Runs(row, box.left, &span, 1);
        });
    return true;
}

// Public entry points to the same decoders the text calls use.
void DecodeTextUtf8(const char* text, int32_t count, std::u32string& out) { DecodeUtf8(text, count, out); }
void DecodeTextUtf16(const char16_t* text, int32_t count, std::u32string& out) { DecodeUtf16(text, count, out); }

}  // namespace platform
