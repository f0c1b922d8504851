// Laying out runs: lines, bidirectional levels, script and face runs, visual
// order and shaping. See text_layout.h.
#include "platform/text/text_layout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

bool IsLineBreak(char32_t cp) { return cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029; }

// Characters that draw nothing and advance nothing: the C0 and C1 controls
// and the invisible format characters (bidirectional marks and embeddings,
// joiners, the byte-order mark). The joiners still reach the shaper in
// shaped runs, where they steer joining and emoji sequences.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Whether `cp` lies in one of a sorted table's ranges (by binary search: the
// tables are looked up for every character of a caption).
template <typename Range, size_t N>
bool InRanges(const Range (&ranges)[N], char32_t cp) {
    const Range* after = std::upper_bound(ranges, ranges + N, cp, [](char32_t c, const Range& r) { return c < r.first; });
    return after != ranges && cp <= (after - 1)->last;
}

// Characters whose text needs the shaper or the bidirectional algorithm:
// right-to-left scripts, scripts with reordering, joining or stacking,
// combining marks, conjoining jamo, variation selectors and joiners, emoji.
// Everything else is laid out one glyph per character, as it always was.
bool NeedsShaping(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0590, 0x08FF}, {0x0900, 0x0DFF}, {0x0E00, 0x0FFF},
        {0x1000, 0x109F}, {0x1100, 0x11FF}, {0x1700, 0x18AF}, {0x1900, 0x1CFF}, {0x1DC0, 0x1DFF},
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x302A, 0x302F},
        {0x3099, 0x309A}, {0xA800, 0xABFF}, {0xD7B0, 0xD7FF}, {0xFB1D, 0xFDFF}, {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x11000, 0x11FFF}, {0x1E800, 0x1EFFF},
        {0x1F000, 0x1FAFF}, {0xE0000, 0xE01EF},
    };
    if (cp < 0x300) return false;
    return InRanges(kRanges, cp);
}

// Code points shown as emoji by default (the Emoji_Presentation property),
// regional indicators (flags) and skin-tone modifiers among them.
bool EmojiPresentation(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
        {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
        {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
        {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
        {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
        {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
        {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
        {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
        {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
        {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
        {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
        {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
        {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
        {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
        {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
        {0x1FAF0, 0x1FAF8},
    };
    if (cp < 0x231A) return false;
    return InRanges(kRanges, cp);
}

// How line[i] asks to be shown: a variation selector after it decides
// (U+FE0F emoji, U+FE0E text), a keycap mark makes an emoji keycap, a
// character after a zero-width joiner that follows an emoji goes on with the
// emoji sequence, and emoji-presentation characters are emoji.
GlyphRaster::Presentation PresentationAt(const char32_t* line, size_t length, size_t i, bool after_emoji_joiner) {
    using P = GlyphRaster::Presentation;
    const char32_t next = i + 1 < length ? line[i + 1] : 0;
    if (next == 0xFE0E) return P::Text;
    if (next == 0xFE0F || next == 0x20E3) return P::Emoji;
    if (EmojiPresentation(line[i]) || after_emoji_joiner) return P::Emoji;
    return P::Default;
}

// Scripts whose runs, when they are shaped at all (a combining mark among
// them), still get no kerning or ligatures: they look as their unshaped text.
bool PlainScript(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_LATIN: case HB_SCRIPT_GREEK: case HB_SCRIPT_CYRILLIC: case HB_SCRIPT_HAN:
        case HB_SCRIPT_HANGUL: case HB_SCRIPT_HIRAGANA: case HB_SCRIPT_KATAKANA: case HB_SCRIPT_COMMON:
            return true;
        default:
            return false;
    }
}

bool Joins(char32_t cp, hb_unicode_funcs_t* unicode) {
    if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) ||
        (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F))
        return true;
    switch (hb_unicode_general_category(unicode, cp)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

// Fallbacks found for different characters are separate objects for the
// same face.
bool SameFace(const ResolvedFace* a, const ResolvedFace* b) {
    return a == b || (a->file == b->file && a->embolden == b->embolden && a->oblique == b->oblique);
}

// The language shaping assumes: the one set with SetTextLanguage, else the
// usual language of the run's script (so the process's locale plays no
// part), else none.
std::mutex g_language_mutex;
std::string g_language;

hb_language_t ShapingLanguage(hb_script_t script) {
    {
        std::lock_guard lock(g_language_mutex);
        if (!g_language.empty()) return hb_language_from_string(g_language.c_str(), -1);
    }
    const char* tag = nullptr;
    switch (script) {
        case HB_SCRIPT_ARABIC: tag = "ar"; break;
        case HB_SCRIPT_HEBREW: tag = "he"; break;
        case HB_SCRIPT_DEVANAGARI: tag = "hi"; break;
        case HB_SCRIPT_BENGALI: tag = "bn"; break;
        case HB_SCRIPT_GURMUKHI: tag = "pa"; break;
        case HB_SCRIPT_GUJARATI: tag = "gu"; break;
        case HB_SCRIPT_TAMIL: tag = "ta"; break;
        case HB_SCRIPT_TELUGU: tag = "te"; break;
        case HB_SCRIPT_KANNADA: tag = "kn"; break;
        case HB_SCRIPT_MALAYALAM: tag = "ml"; break;
        case HB_SCRIPT_THAI: tag = "th"; break;
        case HB_SCRIPT_LAO: tag = "lo"; break;
        case HB_SCRIPT_KHMER: tag = "km"; break;
        case HB_SCRIPT_MYANMAR: tag = "my"; break;
        case HB_SCRIPT_SINHALA: tag = "si"; break;
        case HB_SCRIPT_TIBETAN: tag = "bo"; break;
        case HB_SCRIPT_GEORGIAN: tag = "ka"; break;
        case HB_SCRIPT_ARMENIAN: tag = "hy"; break;
        case HB_SCRIPT_ETHIOPIC: tag = "am"; break;
        case HB_SCRIPT_GREEK: tag = "el"; break;
        case HB_SCRIPT_CYRILLIC: tag = "ru"; break;
        case HB_SCRIPT_HANGUL: tag = "ko"; break;
        case HB_SCRIPT_HIRAGANA: case HB_SCRIPT_KATAKANA: tag = "ja"; break;
        case HB_SCRIPT_LATIN: tag = "en"; break;
        default: break;
    }
    return tag != nullptr ? hb_language_from_string(tag, -1) : HB_LANGUAGE_INVALID;
}

// One character's place in the itemised line.
struct Item {
    uint8_t level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    ResolvedFace* face = nullptr;
    bool control = false;
};

// The shaper's buffer, reused for the runs of one layout.
class Shaper {
public:
    Shaper() : buffer_(hb_buffer_create()) {}
    ~Shaper() { hb_buffer_destroy(buffer_); }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    // Shapes line[begin, end) (the whole line as context) and appends the
    // glyphs, left to right, to the layout as one run.
    void Shape(GlyphRaster& raster, const char32_t* line, size_t length, size_t begin, size_t end, const Item& item,
               TextLayout& layout) {
        FontLibrary& library = raster.Library();
        FaceFile* file = item.face->file;
        LayoutRun run;
        run.shaped = true;
        run.first = run.last = layout.glyphs.size();
        if (!library.SetSize(file, raster.Font().em)) {
            layout.runs.push_back(run);
            return;
        }
        hb_font_t* font = library.Shaper(file, raster.Font().em);
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_utf32(buffer_, reinterpret_cast<const uint32_t*>(line), static_cast<int>(length),
                            static_cast<unsigned>(begin), static_cast<int>(end - begin));
        hb_buffer_set_direction(buffer_, (item.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer_, item.script);
        hb_buffer_set_language(buffer_, ShapingLanguage(item.script));
        static const hb_feature_t kPlain[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u},
                                              {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                              {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
        const bool plain = PlainScript(item.script);
        hb_shape(font, buffer_, plain ? kPlain : nullptr, plain ? 3 : 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
        // Synthetic bold widens each glyph that advances by the strength the
        // glyph is emboldened with, as unshaped text advances.
        const int64_t bold = item.face->embolden && !file->colour && file->face->size != nullptr
                                 ? FT_MulFix(file->face->units_per_EM, file->face->size->metrics.y_scale) / 24
                                 : 0;
        // Positions in 26.6 pixels; each glyph lands on the whole pixel
        // nearest its exact place.
        int64_t pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            LayoutGlyph glyph;
            glyph.source = {item.face, info[i].codepoint};
            glyph.dx = (pen + pos[i].x_offset + 32) >> 6;
            glyph.dy = -((int64_t{pos[i].y_offset} + 32) >> 6);
            pen += pos[i].x_advance + (pos[i].x_advance != 0 ? bold : 0);
            layout.glyphs.push_back(glyph);
        }
        run.last = layout.glyphs.size();
        run.width = (pen + 32) >> 6;
        layout.runs.push_back(run);
    }

private:
    hb_buffer_t* buffer_;
};

// Appends the runs of one line that needs shaping: levels, scripts and faces
// per character, runs where any of them changes, visual order, shaping.
void LayOutComplex(GlyphRaster& raster, const char32_t* line, size_t length, TextLayout& layout, Shaper& shaper,
                   BaseDirection base) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<Item> items(length);
    // Bidirectional levels: the paragraph's direction from its first strong
    // character.
    {
        std::vector<FriBidiCharType> types(length);
        std::vector<FriBidiBracketType> brackets(length);
        std::vector<FriBidiLevel> levels(length, 0);
        const auto* chars = reinterpret_cast<const FriBidiChar*>(line);
        const auto n = static_cast<FriBidiStrIndex>(length);
        fribidi_get_bidi_types(chars, n, types.data());
        fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
        FriBidiParType direction = base == BaseDirection::LeftToRight   ? FRIBIDI_PAR_LTR
                                   : base == BaseDirection::RightToLeft ? FRIBIDI_PAR_RTL
                                                                        : FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), 0);
        for (size_t i = 0; i < length; ++i) items[i].level = static_cast<uint8_t>(std::max<int>(levels[i], 0));
    }
    // Scripts: common and inherited characters take the script of the text
    // before them (or, at the start, after them).
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t i = 0; i < length; ++i) {
        hb_script_t script = hb_unicode_script(unicode, line[i]);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
            items[i].script = last;
        } else {
            items[i].script = script;
            if (last == HB_SCRIPT_INVALID)
                for (size_t k = 0; k < i; ++k) items[k].script = script;
            last = script;
        }
    }
    for (Item& item : items)
        if (item.script == HB_SCRIPT_INVALID) item.script = HB_SCRIPT_COMMON;
    // Faces: the font's face when it has the character; marks, joiners and
    // selectors stay with the face of the character they belong to.
    ResolvedFace* previous = nullptr;
    for (size_t i = 0; i < length; ++i) {
        const char32_t cp = line[i];
        items[i].control = IsControl(cp) && cp != 0x200C && cp != 0x200D;
        if (items[i].control) continue;
        if (previous != nullptr && Joins(cp, unicode)) {
            items[i].face = previous;
            continue;
        }
        // Emoji and their text forms, as their sequence asks.
        const bool after_emoji_joiner = i >= 1 && line[i - 1] == 0x200D && previous != nullptr && previous->file->colour;
        const GlyphRaster::Presentation presentation = PresentationAt(line, length, i, after_emoji_joiner);
        if (presentation != GlyphRaster::Presentation::Default) {
            items[i].face = raster.Source(cp, presentation).face;
            previous = items[i].face;
            continue;
        }
        // Spaces and punctuation stay in the face of the text around them
        // when it has them, so a word gap does not split a shaped run.
        if (previous != nullptr && previous != raster.Font().face &&
            hb_unicode_script(unicode, cp) == HB_SCRIPT_COMMON && !previous->file->colour &&
            FT_Get_Char_Index(previous->file->face, cp) != 0) {
            items[i].face = previous;
            continue;
        }
        items[i].face = raster.Source(cp).face;
        previous = items[i].face;
    }
    // Runs in logical order, then reversed by level (the bidirectional
    // algorithm's rule L2).
    struct Span {
        size_t begin, end;
    };
    std::vector<Span> spans;
    for (size_t i = 0; i < length;) {
        if (items[i].control) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < length && !items[j].control && items[j].level == items[i].level &&
               items[j].script == items[i].script && SameFace(items[j].face, items[i].face))
            ++j;
        spans.push_back({i, j});
        i = j;
    }
    uint8_t highest = 0, lowest_odd = 255;
    for (const Span& span : spans) {
        const uint8_t level = items[span.begin].level;
        highest = std::max(highest, level);
        if ((level & 1) != 0) lowest_odd = std::min(lowest_odd, level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (size_t i = 0; i < spans.size();) {
            if (items[spans[i].begin].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < spans.size() && items[spans[j].begin].level >= level) ++j;
            std::reverse(spans.begin() + static_cast<ptrdiff_t>(i), spans.begin() + static_cast<ptrdiff_t>(j));
            i = j;
        }
    }
    for (const Span& span : spans) {
        const Item& item = items[span.begin];
        bool plain = (item.level & 1) == 0 && !item.face->file->colour;
        for (size_t i = span.begin; plain && i < span.end; ++i) plain = !NeedsShaping(line[i]);
        if (!plain) {
            shaper.Shape(raster, line, length, span.begin, span.end, item, layout);
            continue;
        }
        LayoutRun run;
        run.first = layout.glyphs.size();
        for (size_t i = span.begin; i < span.end; ++i) layout.glyphs.push_back({raster.Source(line[i])});
        run.last = layout.glyphs.size();
        layout.runs.push_back(run);
    }
}

}  // namespace

void SetTextLanguage(const std::string& language) {
    std::lock_guard lock(g_language_mutex);
    g_language = language;
}

BaseDirection ParagraphDirection(const char32_t* text, size_t count) {
    if (count == 0) return BaseDirection::FromText;
    std::vector<FriBidiCharType> types(count);
    fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(text), static_cast<FriBidiStrIndex>(count),
                           types.data());
    const FriBidiParType direction = fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(count));
    return direction == FRIBIDI_PAR_RTL   ? BaseDirection::RightToLeft
           : direction == FRIBIDI_PAR_LTR ? BaseDirection::LeftToRight
                                          : BaseDirection::FromText;
}

void LayOut(GlyphRaster& raster, const char32_t* text, size_t count, TextLayout& layout, bool lines,
            BaseDirection base) {
    layout.glyphs.clear();
    layout.runs.clear();
    layout.lines.clear();
    std::unique_ptr<Shaper> shaper;
    size_t begin = 0;
    while (true) {
        size_t end = begin;
        while (end < count && !(lines && IsLineBreak(text[end]))) ++end;
        LayoutLine line;
        line.first = layout.runs.size();
        bool complex = false;
        for (size_t i = begin; i < end && !complex; ++i) complex = NeedsShaping(text[i]);
        if (complex) {
            if (shaper == nullptr) shaper = std::make_unique<Shaper>();
            LayOutComplex(raster, text + begin, end - begin, layout, *shaper, base);
        } else {
            // One glyph per character, as the text has always been laid out.
            LayoutRun run;
            run.first = layout.glyphs.size();
            for (size_t i = begin; i < end; ++i)
                if (!IsControl(text[i]))
                    layout.glyphs.push_back(
                        {raster.Source(text[i], EmojiPresentation(text[i]) ? GlyphRaster::Presentation::Emoji
                                                                           : GlyphRaster::Presentation::Default)});
            run.last = layout.glyphs.size();
            layout.runs.push_back(run);
        }
        line.last = layout.runs.size();
        layout.lines.push_back(line);
        if (end >= count) break;
        // "\r\n" is one break.
        begin = end + ((text[end] == U'\r' && end + 1 < count && text[end + 1] == U'\n') ? 2 : 1);
    }
}

}  // namespace platform
