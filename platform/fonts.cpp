// Font and text services on FreeType and fontconfig.
//
// A font handle keeps the logical font it was made from. The first time it is
// used, fontconfig finds the installed face that best fits its name, weight,
// slant, pixel size, pitch and character set (once per distinct request,
// cached for the life of the process), and the face's cell metrics are worked out for the
// requested height. Text is rasterised with FreeType straight into the 32-bit
// section selected into the device context: NONANTIALIASED_QUALITY renders
// monochrome glyphs (coverage 0 or 255), any other quality grey coverage.
// Characters the face lacks are taken from a fallback face that has them,
// again found once per (request, character).
//
// Every glyph is rendered only over the part of it that survives clipping, so
// a huge font on a small bitmap costs no more memory than the bitmap's area.
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi_objects.h"
#include "platform/glyph_coverage.h"

namespace platform {

namespace {

// One opened font file (face index within the file).
struct FaceFile {
    FT_Face face = nullptr;
    int32_t current_em = -1;  // pixel size last set on `face`
    int32_t asc_units = 0;    // cell ascent and descent in font units
    int32_t desc_units = 0;
    int32_t underline_pos_units = 0;  // below the baseline, positive down
    int32_t underline_size_units = 0;
    int32_t strike_pos_units = 0;     // above the baseline
    int32_t strike_size_units = 0;
    std::string family;
    std::string style;
    std::string file;
    int weight = 400;  // OpenType weight of the face
};

// A face as one request uses it: synthetic bold or slant may apply.
struct ResolvedFace {
    FaceFile* file = nullptr;
    bool embolden = false;
    bool oblique = false;
};

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

std::string RequestedFamily(const LOGFONTA& lf) {
    std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    if (name.empty() || EqualsNoCase(name.c_str(), "Default")) name = DefaultFontFaceName();
    return name;
}

// The pixel size given to fontconfig: the em for negative heights, the cell
// (near enough to pick between size-specific faces) for positive ones.
double RequestedPixelSize(const LOGFONTA& lf) {
    if (lf.lfHeight == 0) return 16;
    return lf.lfHeight < 0 ? -static_cast<double>(lf.lfHeight) : static_cast<double>(lf.lfHeight);
}

std::string RequestKey(const LOGFONTA& lf) {
    std::string key = RequestedFamily(lf);
    key += '\x1f';
    key += std::to_string(static_cast<int64_t>(RequestedPixelSize(lf)));
    key += '/';
    key += std::to_string(lf.lfWeight);
    key += lf.lfItalic ? "i" : "r";
    key += std::to_string(lf.lfCharSet);
    key += '/';
    key += std::to_string(lf.lfPitchAndFamily & 3);
    return key;
}

// The fontconfig rule file added to the system's configuration (empty: none).
// Set once, before the font library is first used.
std::string& FontRulesFile() {
    static std::string file;
    return file;
}
std::atomic<bool> g_library_created{false};

// The process-wide FreeType library, fontconfig configuration and caches. All
// use happens under `mutex`: FreeType faces are not safe to share between
// threads otherwise.
class FontLibrary {
public:
    static FontLibrary& Get() {
        static FontLibrary* library = new FontLibrary;  // lives until exit
        return *library;
    }

    std::mutex mutex;
    FT_Library ft = nullptr;
    std::vector<uint8_t> scratch;  // clipped glyph coverage, reused

    // The face that best fits the logical font, or nullptr when none can be
    // opened at all.
    ResolvedFace* Match(const LOGFONTA& lf) {
        const std::string key = RequestKey(lf);
        auto it = requests_.find(key);
        if (it != requests_.end()) return it->second.get();
        std::unique_ptr<ResolvedFace> resolved;
        if (FcPattern* pattern = RequestPattern(lf)) {
            resolved = FromMatch(pattern, lf, 0);
            FcPatternDestroy(pattern);
        }
        ResolvedFace* result = resolved.get();
        requests_.emplace(key, std::move(resolved));
        return result;
    }

    // A face that has `cp`, preferring the request's family and style, or
    // nullptr when no installed face has it.
    ResolvedFace* Fallback(const LOGFONTA& lf, char32_t cp) {
        const std::string key = RequestKey(lf) + '\x1e' + std::to_string(static_cast<uint32_t>(cp));
        auto it = fallbacks_.find(key);
        if (it != fallbacks_.end()) return it->second.get();
        std::unique_ptr<ResolvedFace> resolved;
        if (FcPattern* pattern = RequestPattern(lf)) {
            FcCharSet* charset = FcCharSetCreate();
            FcCharSetAddChar(charset, cp);
            FcPatternAddCharSet(pattern, FC_CHARSET, charset);
            FcCharSetDestroy(charset);
            resolved = FromMatch(pattern, lf, cp);
            FcPatternDestroy(pattern);
        }
        ResolvedFace* result = resolved.get();
        fallbacks_.emplace(key, std::move(resolved));
        return result;
    }

    bool SetSize(FaceFile* file, int32_t em) {
        if (file->current_em == em) return true;
        if (FT_Set_Pixel_Sizes(file->face, 0, static_cast<FT_UInt>(em)) != 0) {
            file->current_em = -1;
            return false;
        }
        file->current_em = em;
        return true;
    }

private:
    FontLibrary() {
        g_library_created.store(true);
        if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
        // The system's configuration, then the program's own rules on top,
        // then the font list: loaded once for the process.
        config_ = FcInitLoadConfig();
        if (config_ != nullptr) {
            const std::string& rules = FontRulesFile();
            if (!rules.empty())
                FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
            if (!FcConfigBuildFonts(config_)) {
                FcConfigDestroy(config_);
                config_ = nullptr;
            }
        }
    }

    FcPattern* RequestPattern(const LOGFONTA& lf) {
        if (ft == nullptr || config_ == nullptr) return nullptr;
        FcPattern* pattern = FcPatternCreate();
        const std::string family = RequestedFamily(lf);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        const int weight = lf.lfWeight > 0 ? std::clamp(lf.lfWeight, 1, 1000) : FW_NORMAL;
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, RequestedPixelSize(lf));
        if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        if (lf.lfCharSet == HANGUL_CHARSET)
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    // Opens the best match of `pattern`. With `cp` != 0 the match must have
    // that character, or there is none.
    std::unique_ptr<ResolvedFace> FromMatch(FcPattern* pattern, const LOGFONTA& lf, char32_t cp) {
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, pattern, &result);
        if (match == nullptr) return nullptr;
        std::unique_ptr<ResolvedFace> resolved;
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* charset = nullptr;
        FcBool color = FcFalse;
        const bool usable =
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            (cp == 0 || (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                         FcCharSetHasChar(charset, cp))) &&
            !(FcPatternGetBool(match, FC_COLOR, 0, &color) == FcResultMatch && color);
        if (usable) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FaceFile* face = Open(reinterpret_cast<const char*>(file), index)) {
                resolved = std::make_unique<ResolvedFace>();
                resolved->file = face;
                int fc_weight = FC_WEIGHT_REGULAR;
                FcPatternGetInteger(match, FC_WEIGHT, 0, &fc_weight);
                int fc_slant = FC_SLANT_ROMAN;
                FcPatternGetInteger(match, FC_SLANT, 0, &fc_slant);
                FcBool embolden = FcFalse;
                FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
                // Bold asked of a face that is not: make it heavier. Italic
                // asked of an upright face: slant it.
                resolved->embolden = embolden || (lf.lfWeight >= FW_BOLD && fc_weight < FC_WEIGHT_DEMIBOLD);
                resolved->oblique = lf.lfItalic != 0 && fc_slant == FC_SLANT_ROMAN;
                face->weight = static_cast<int>(FcWeightToOpenType(fc_weight));
                FcChar8* text = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
                    face->family = reinterpret_cast<const char*>(text);
                if (FcPatternGetString(match, FC_STYLE, 0, &text) == FcResultMatch)
                    face->style = reinterpret_cast<const char*>(text);
            }
        }
        FcPatternDestroy(match);
        return resolved;
    }

    FaceFile* Open(const char* path, int index) {
        const std::string key = std::string(path) + '#' + std::to_string(index);
        auto it = files_.find(key);
        if (it != files_.end()) return it->second.get();
        FT_Face face = nullptr;
        std::unique_ptr<FaceFile> file;
        if (FT_New_Face(ft, path, index, &face) == 0) {
            if (FT_IS_SCALABLE(face)) {
                file = std::make_unique<FaceFile>();
                file->face = face;
                file->file = path;
                ReadMetrics(*file);
            } else {
                FT_Done_Face(face);
            }
        }
        FaceFile* result = file.get();
        files_.emplace(key, std::move(file));
        return result;
    }

    static void ReadMetrics(FaceFile& file) {
        FT_Face face = file.face;
        const int32_t upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // The cell: the face's ascent and descent as the OS/2 table gives them
        // for clipping (they cover every glyph), else the horizontal header.
        if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            file.asc_units = os2->usWinAscent;
            file.desc_units = os2->usWinDescent;
        } else if (face->ascender - face->descender > 0) {
            file.asc_units = face->ascender;
            file.desc_units = -face->descender;
        } else {
            file.asc_units = static_cast<int32_t>(face->bbox.yMax);
            file.desc_units = static_cast<int32_t>(-face->bbox.yMin);
        }
        if (file.asc_units + file.desc_units <= 0) {
            file.asc_units = upem * 4 / 5;
            file.desc_units = upem / 5;
        }
        file.underline_pos_units = face->underline_position != 0 ? -face->underline_position : upem / 10;
        file.underline_size_units = face->underline_thickness > 0 ? face->underline_thickness : upem / 20;
        if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
            file.strike_pos_units = os2->yStrikeoutPosition;
            file.strike_size_units = os2->yStrikeoutSize;
        } else {
            file.strike_pos_units = file.asc_units / 3;
            file.strike_size_units = file.underline_size_units;
        }
    }

    FcConfig* config_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<FaceFile>> files_;
    std::unordered_map<std::string, std::unique_ptr<ResolvedFace>> requests_;
    std::unordered_map<std::string, std::unique_ptr<ResolvedFace>> fallbacks_;
};

int32_t ScaleUnits(int64_t units, int32_t em, int32_t upem) {
    return static_cast<int32_t>((units * em + upem / 2) / upem);
}

}  // namespace

// A font handle's object: its logical font and, once used, the face and cell
// metrics it resolves to.
struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONTA lf;

    bool resolved = false;
    ResolvedFace* face = nullptr;  // nullptr: no face available, nothing drawn
    int32_t em = 0;                // pixels per em
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t underline_pos = 0;
    int32_t underline_size = 0;
    int32_t strike_pos = 0;
    int32_t strike_size = 0;

    bool Mono() const { return lf.lfQuality == NONANTIALIASED_QUALITY; }

    // Finds the face and works out the metrics. Caller holds the library lock.
    void Resolve(FontLibrary& library) {
        if (resolved) return;
        resolved = true;
        face = library.Match(lf);
        if (face == nullptr) return;
        const FaceFile& file = *face->file;
        const int32_t upem = file.face->units_per_EM > 0 ? file.face->units_per_EM : 2048;
        const int64_t cell_units = int64_t{file.asc_units} + file.desc_units;
        // Negative height: the em in pixels. Positive: the cell in pixels,
        // split between ascent and descent as the face splits it. Zero: a
        // 16-pixel cell.
        const int64_t cell = lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight == 0 ? 16 : 0;
        int64_t em64 = lf.lfHeight < 0 ? -int64_t{lf.lfHeight} : (cell * upem + cell_units / 2) / cell_units;
        // FreeType takes pixel sizes up to 16 bits.
        em64 = std::clamp<int64_t>(em64, 1, 0xFFFF);
        em = static_cast<int32_t>(em64);
        if (cell > 0 && cell <= 0xFFFF) {
            ascent = static_cast<int32_t>((cell * file.asc_units + cell_units / 2) / cell_units);
            descent = static_cast<int32_t>(cell) - ascent;
        } else {
            ascent = ScaleUnits(file.asc_units, em, upem);
            descent = ScaleUnits(file.desc_units, em, upem);
        }
        underline_pos = std::max(1, ScaleUnits(file.underline_pos_units, em, upem));
        underline_size = std::max(1, ScaleUnits(file.underline_size_units, em, upem));
        strike_pos = std::max(1, ScaleUnits(file.strike_pos_units, em, upem));
        strike_size = std::max(1, ScaleUnits(file.strike_size_units, em, upem));
    }
};

namespace {

FontObject* StockFontObject();

// The font a device context draws with: its selected font or the stock one.
FontObject* FontOf(DeviceContext* context) {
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
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= count;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += len;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
}

void DecodeUtf16(const char16_t* text, int32_t count, std::u32string& out) {
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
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

// ---- Glyphs ----------------------------------------------------------------

struct ClipBox {
    int64_t left, top, right, bottom;  // right and bottom excluded
    bool Empty() const { return right <= left || bottom <= top; }
};

ClipBox Intersect(const ClipBox& a, const ClipBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Where the glyph for one character comes from.
struct GlyphSource {
    ResolvedFace* face = nullptr;
    FT_UInt index = 0;
};

class TextRun {
public:
    TextRun(FontLibrary& library, FontObject& font) : library_(library), font_(font) {}

    GlyphSource Source(char32_t cp) {
        FT_Face primary = font_.face->file->face;
        FT_UInt index = FT_Get_Char_Index(primary, cp);
        if (index != 0 || cp < 0x20) return {font_.face, index};
        if (ResolvedFace* fallback = library_.Fallback(font_.lf, cp)) {
            index = FT_Get_Char_Index(fallback->file->face, cp);
            if (index != 0) return {fallback, index};
        }
        return {font_.face, 0};  // the face's missing-glyph box
    }

    // Loads the glyph into its face's slot at the font's size; false when the
    // face cannot give it.
    FT_GlyphSlot Load(const GlyphSource& source) {
        if (!library_.SetSize(source.face->file, font_.em)) return nullptr;
        FT_Face face = source.face->file->face;
        const FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP |
                               (font_.Mono() ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face, source.index, flags) != 0) return nullptr;
        FT_GlyphSlot slot = face->glyph;
        if (source.face->embolden) FT_GlyphSlot_Embolden(slot);
        if (source.face->oblique) FT_GlyphSlot_Oblique(slot);
        return slot;
    }

    static int64_t Advance(FT_GlyphSlot slot) { return (slot->advance.x + 32) >> 6; }

    int64_t Width(const char32_t* text, size_t count) {
        int64_t width = 0;
        for (size_t i = 0; i < count; ++i) {
            if (FT_GlyphSlot slot = Load(Source(text[i]))) width += Advance(slot);
        }
        return width;
    }

    // Lays the text out with its cell's top-left corner at (x, y): calls
    // glyph(slot, pen, baseline) for every outline glyph in order, then
    // bar(box) for the underline and the strike-out bar (not clipped);
    // returns the advance width.
    template <typename Glyph, typename Bar>
    int64_t Walk(int64_t x, int64_t y, const char32_t* text, size_t count, Glyph&& glyph, Bar&& bar) {
        const int64_t baseline = y + font_.ascent;
        int64_t pen = x;
        for (size_t i = 0; i < count; ++i) {
            FT_GlyphSlot slot = Load(Source(text[i]));
            if (slot == nullptr) continue;
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE) glyph(slot, pen, baseline);
            pen += Advance(slot);
        }
        if (font_.lf.lfUnderline)
            bar(ClipBox{x, baseline + font_.underline_pos, pen, baseline + font_.underline_pos + font_.underline_size});
        if (font_.lf.lfStrikeOut) {
            const int64_t top = baseline - font_.strike_pos;
            bar(ClipBox{x, top, pen, top + font_.strike_size});
        }
        return pen - x;
    }

    // Draws the text with its cell's top-left corner at (x, y), clipped to
    // `clip`; returns the advance width.
    int64_t Draw(const DibSection& target, int64_t x, int64_t y, const char32_t* text, size_t count,
                 COLORREF color, const ClipBox& clip) {
        return Walk(
            x, y, text, count,
            [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
                RenderOutline(target, slot, pen, baseline, color, clip);
            },
            [&](const ClipBox& bar) { FillRect(target, Intersect(bar, clip), color); });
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
    template <typename Cover>
    void Rasterise(FT_Outline& outline, int64_t pen, int64_t baseline, const ClipBox& area, const Cover& cover) {
        const int64_t width = area.right - area.left;
        const int64_t rows = area.bottom - area.top;
        const FT_Pos dx = static_cast<FT_Pos>((pen - area.left) * 64);
        const FT_Pos dy = static_cast<FT_Pos>((area.bottom - baseline) * 64);
        FT_Outline_Translate(&outline, dx, dy);
        if (font_.Mono()) {
            RenderMono(outline, width, rows, cover);
        } else if (width <= kMaxSpanCoordinate && rows <= kMaxSpanCoordinate) {
            // Grey coverage goes straight from the rasteriser's spans to the
            // cover: no intermediate bitmap, only touched runs visited.
            FT_Raster_Params params{};
            params.source = &outline;
            params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
            params.gray_spans = &Cover::Spans;
            params.user = const_cast<Cover*>(&cover);
            params.clip_box = {0, 0, static_cast<FT_Pos>(width), static_cast<FT_Pos>(rows)};
            FT_Outline_Render(library_.ft, &outline, &params);
        } else {
            RenderGreyBitmap(outline, width, rows, cover);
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

private:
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

    template <typename Cover>
    void RenderMono(FT_Outline& outline, int64_t width, int64_t rows, const Cover& cover) {
        const int64_t pitch = (width + 31) / 32 * 4;
        if (!RenderScratch(outline, width, rows, pitch, true)) return;
        for (int64_t row = 0; row < rows; ++row) {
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
    void RenderGreyBitmap(FT_Outline& outline, int64_t width, int64_t rows, const Cover& cover) {
        const int64_t pitch = (width + 3) / 4 * 4;
        if (!RenderScratch(outline, width, rows, pitch, false)) return;
        for (int64_t row = 0; row < rows; ++row) {
            const uint8_t* a = library_.scratch.data() + row * pitch;
            for (int64_t col = 0; col < width; ++col)
                if (a[col] != 0) cover.RunAt(rows - 1 - row, col, 1, a[col]);
        }
    }

    FontLibrary& library_;
    FontObject& font_;
};

FontObject* StockFontObject() {
    return static_cast<FontObject*>(LookupGdiObject(GetStockObject(SYSTEM_FONT)));
}

// The section a device context draws on, or nullptr.
DibSection* SurfaceOf(DeviceContext* context) {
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
    std::unique_lock<std::mutex> lock;
};

BoundFont Bind(HDC dc) {
    BoundFont bound;
    bound.context = LookupDC(dc);
    if (bound.context == nullptr) return bound;
    FontObject* font = FontOf(bound.context);
    if (font == nullptr) return bound;
    FontLibrary& library = FontLibrary::Get();
    bound.lock = std::unique_lock(library.mutex);
    font->Resolve(library);
    if (font->face != nullptr) bound.font = font;
    return bound;
}

bool TextOut(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const std::u32string& text) {
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return false;
    DeviceContext* context = bound.context;
    FontObject* font = bound.font;
    FontLibrary& library = FontLibrary::Get();
    DibSection* surface = SurfaceOf(context);
    if (surface == nullptr) return true;  // the default 1 x 1 bitmap: nothing to draw on
    ClipBox clip = SurfaceBox(*surface);
    if ((options & ETO_CLIPPED) != 0 && rect != nullptr) clip = Intersect(clip, BoxOf(*rect));
    TextRun run(library, *font);
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr)
        TextRun::FillRect(*surface, Intersect(SurfaceBox(*surface), BoxOf(*rect)), context->bk_color);
    if (context->bk_mode == OPAQUE) {
        const int64_t width = run.Width(text.data(), text.size());
        TextRun::FillRect(*surface,
                          Intersect({x, y, int64_t{x} + width, int64_t{y} + font->ascent + font->descent}, clip),
                          context->bk_color);
    }
    if (!clip.Empty()) run.Draw(*surface, x, y, text.data(), text.size(), context->text_color, clip);
    return true;
}

bool TextExtent(HDC dc, const std::u32string& text, TSize* size) {
    if (size == nullptr) return false;
    *size = {};
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return false;
    FontObject* font = bound.font;
    TextRun run(FontLibrary::Get(), *font);
    const int64_t width = run.Width(text.data(), text.size());
    size->cx = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    size->cy = font->ascent + font->descent;
    return true;
}

// DrawText: lines split at line feeds (unless single line), words wrapped to
// the rectangle's width with DT_WORDBREAK, each line aligned left, centred or
// right; vertical centring and bottom alignment apply to single lines.
int32_t DrawTextImpl(HDC dc, const std::u32string& text, TRect* rect, uint32_t format) {
    if (rect == nullptr) return 0;
    const BoundFont bound = Bind(dc);
    if (bound.font == nullptr) return 0;
    DeviceContext* context = bound.context;
    FontObject* font = bound.font;
    TextRun run(FontLibrary::Get(), *font);
    const int64_t cell = font->ascent + font->descent;
    const int64_t box_width = int64_t{rect->Right} - rect->Left;
    // Advance of text[0, i) for every i: widths of any stretch in O(1).
    std::vector<int64_t> pen(text.size() + 1, 0);
    for (size_t i = 0; i < text.size(); ++i) pen[i + 1] = pen[i] + run.Width(&text[i], 1);
    auto width_of = [&](size_t begin, size_t end) { return pen[end] - pen[begin]; };

    struct Line {
        size_t begin, end;
        int64_t width;
    };
    std::vector<Line> lines;
    auto add_line = [&](size_t begin, size_t end) { lines.push_back({begin, end, width_of(begin, end)}); };
    auto wrap = [&](size_t begin, size_t end) {
        if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0) {
            add_line(begin, end);
            return;
        }
        size_t start = begin;
        while (true) {
            size_t line_end = start;  // end of the words placed so far
            size_t pos = start;
            while (pos < end) {
                size_t word_end = pos;
                while (word_end < end && text[word_end] == U' ') ++word_end;
                while (word_end < end && text[word_end] != U' ') ++word_end;
                if (line_end > start && width_of(start, word_end) > box_width) break;
                line_end = word_end;
                pos = word_end;
            }
            add_line(start, line_end);
            start = line_end;
            while (start < end && text[start] == U' ') ++start;
            if (start >= end) break;
        }
    };
    if ((format & DT_SINGLELINE) != 0) {
        wrap(0, text.size());
    } else {
        size_t begin = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == U'\n') {
                size_t end = i;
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
        if ((format & DT_BOTTOM) != 0) top = int64_t{rect->Bottom} - cell;
        else if ((format & DT_VCENTER) != 0) top = rect->Top + (int64_t{rect->Bottom} - rect->Top - cell) / 2;
    }
    const int32_t height = static_cast<int32_t>(std::clamp<int64_t>(top - rect->Top + total, INT32_MIN, INT32_MAX));
    if ((format & DT_CALCRECT) != 0) {
        rect->Right = static_cast<int32_t>(std::clamp<int64_t>(rect->Left + widest, INT32_MIN, INT32_MAX));
        rect->Bottom = static_cast<int32_t>(std::clamp<int64_t>(rect->Top + total, INT32_MIN, INT32_MAX));
        return height;
    }
    DibSection* surface = SurfaceOf(context);
    if (surface == nullptr) return height;
    ClipBox clip = SurfaceBox(*surface);
    if ((format & DT_NOCLIP) == 0) clip = Intersect(clip, BoxOf(*rect));
    int64_t y = top;
    for (const Line& line : lines) {
        int64_t x = rect->Left;
        if ((format & DT_RIGHT) != 0) x = rect->Right - line.width;
        else if ((format & DT_CENTER) != 0) x = rect->Left + (box_width - line.width) / 2;
        if (context->bk_mode == OPAQUE)
            TextRun::FillRect(*surface, Intersect({x, y, x + line.width, y + cell}, clip), context->bk_color);
        if (!clip.Empty() && y < clip.bottom && y + cell > clip.top)
            run.Draw(*surface, x, y, text.data() + line.begin, line.end - line.begin, context->text_color, clip);
        y += cell;
    }
    return height;
}

int32_t TerminatedLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }
int32_t TerminatedLength(const char16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

bool SetFontRulesFile(const std::string& file) {
    if (g_library_created.load()) return false;
    FontRulesFile() = file;
    return true;
}

const char* DefaultFontFaceName() { return "DejaVu Sans"; }

HGDIOBJ GetStockObject(int which) {
    if (which != SYSTEM_FONT && which != DEFAULT_GUI_FONT) return 0;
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
    font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return RegisterGdiObject(font);
}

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
    metrics->tmHeight = font->ascent + font->descent;
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font->em);
    return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF previous = context->text_color;
    context->text_color = color & 0x00FFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF previous = context->bk_color;
    context->bk_color = color & 0x00FFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = context->bk_mode;
    context->bk_mode = mode;
    return previous;
}

namespace {

void Decode(const char* text, int32_t count, std::u32string& out) { DecodeUtf8(text, count, out); }
void Decode(const char16_t* text, int32_t count, std::u32string& out) { DecodeUtf16(text, count, out); }

// The byte-string and UTF-16 forms differ only in how the text is decoded.
template <typename Char>
bool ExtTextOutT(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const Char* text,
                 int32_t count) {
    if (count < 0 || (count > 0 && text == nullptr)) return false;
    std::u32string decoded;
    Decode(text, count, decoded);
    return TextOut(dc, x, y, options, rect, decoded);
}

template <typename Char>
int32_t DrawTextT(HDC dc, const Char* text, int32_t count, TRect* rect, uint32_t format) {
    if (text == nullptr) count = 0;
    else if (count < 0) count = TerminatedLength(text);  // -1: up to the terminating zero
    std::u32string decoded;
    Decode(text, count, decoded);
    return DrawTextImpl(dc, decoded, rect, format);
}

template <typename Char>
bool GetTextExtentPoint32T(HDC dc, const Char* text, int32_t count, TSize* size) {
    if (count < 0 || (count > 0 && text == nullptr)) {
        if (size != nullptr) *size = {};
        return false;
    }
    std::u32string decoded;
    Decode(text, count, decoded);
    return TextExtent(dc, decoded, size);
}

}  // namespace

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

// ---- Coverage without a surface -------------------------------------------

namespace {

// Hands a glyph's raster-space coverage to a receiver in device coordinates,
// a row's spans at a time.
struct ReceiverCover {
    CoverageReceiver* receiver;
    int64_t left;    // device column of raster column 0
    int64_t bottom;  // device row of raster row 0

    // Runs lie within the surface, so they are narrower than 2^31 pixels.
    void RunAt(int64_t y, int64_t x, int64_t count, uint32_t a) const {
        const CoverageReceiver::Span span{0, static_cast<int32_t>(count), a};
        receiver->Runs(bottom - y, left + x, &span, 1);
    }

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

bool TextCoverage(HFONT handle, int32_t x, int32_t y, const std::u32string& text, int32_t width, int32_t height,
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
    TextRun run(library, *font);
    // The same walk twice: first the boxes, then the coverage.
    auto touch = [&](const ClipBox& box) {
        if (!box.Empty()) receiver.Touch({box.left, box.top, box.right, box.bottom});
    };
    run.Walk(
        x, y, text.data(), text.size(),
        [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
            touch(Intersect(TextRun::GlyphBox(slot, pen, baseline), clip));
        },
        [&](const ClipBox& bar) { touch(Intersect(bar, clip)); });
    receiver.Ready();
    run.Walk(
        x, y, text.data(), text.size(),
        [&](FT_GlyphSlot slot, int64_t pen, int64_t baseline) {
            const ClipBox area = Intersect(TextRun::GlyphBox(slot, pen, baseline), clip);
            if (area.Empty()) return;
            run.Rasterise(slot->outline, pen, baseline, area, ReceiverCover{&receiver, area.left, area.bottom - 1});
        },
        [&](const ClipBox& bar) {
            const ClipBox box = Intersect(bar, clip);
            if (box.Empty()) return;
            // Within the surface, so narrower than 2^31 pixels.
            const CoverageReceiver::Span span{0, static_cast<int32_t>(box.right - box.left), 255};
            for (int64_t row = box.top; row < box.bottom; ++row) receiver.Runs(row, box.left, &span, 1);
        });
    return true;
}

void DecodeTextUtf8(const char* text, int32_t count, std::u32string& out) { DecodeUtf8(text, count, out); }
void DecodeTextUtf16(const char16_t* text, int32_t count, std::u32string& out) { DecodeUtf16(text, count, out); }

}  // namespace platform
