// Text as a reader of its script sees it: right-to-left order, joined Arabic,
// marks over their base, Indic reordering, colour emoji, several lines,
// controls that draw nothing, and hostile captions that stay in bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/gdi/gdi.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "text_surface.h"

using namespace platform;
using text_test::InkBox;
using text_test::MakeFont;
using text_test::Surface;

namespace {

// White text on black in one font; each drawing starts from black.
struct Drawing : Surface {
    HFONT font;
    Drawing(int32_t w, int32_t h, const char* face, int32_t em, uint8_t quality = DEFAULT_QUALITY)
        : Surface(w, h, 0), font(MakeFont(face, -em, FW_NORMAL, quality)) {
        SelectObject(dc, font);
        SetTextColor(dc, 0x00FFFFFF);
        SetBkMode(dc, TRANSPARENT);
    }
    ~Drawing() {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    Drawing& Draw(const std::string& s, int32_t x = 0, int32_t y = 0) {
        Fill(0);
        ExtTextOutA(dc, x, y, 0, nullptr, s.data(), static_cast<int32_t>(s.size()), nullptr);
        return *this;
    }
    TSize Extent(const std::string& s) {
        TSize size;
        GetTextExtentPoint32A(dc, s.data(), static_cast<int32_t>(s.size()), &size);
        return size;
    }
    std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(bits, bits + w * h); }
    TRect Ink() const { return InkBox(bits, w, h, 0); }
    bool ColumnInked(int32_t x) {
        for (int32_t y = 0; y < h; ++y)
            if (at(x, y) != 0) return true;
        return false;
    }
};

}  // namespace

TEST(Shaping, HebrewRunsRightToLeft) {
    Drawing d(120, 40, "DejaVu Sans", 24);
    const std::vector<uint32_t> bet = d.Draw("ב").Pixels();
    const int32_t bet_width = d.Extent("ב").cx;
    const std::vector<uint32_t> alef_bet = d.Draw("אב").Pixels();
    // Typed alef then bet; the reader sees bet on the left, where it stands
    // when drawn alone, and alef to its right.
    int32_t differing = 0;
    for (int32_t y = 0; y < d.h; ++y)
        for (int32_t x = 0; x < bet_width - 1; ++x) differing += alef_bet[y * d.w + x] != bet[y * d.w + x];
    EXPECT_EQ(differing, 0);
    EXPECT_GT(d.Ink().Right, bet_width);
    // Mixed text: the Latin word keeps its place at the paragraph's start.
    const TRect latin = d.Draw("ab").Ink();
    const std::vector<uint32_t> ab = d.Pixels();
    d.Draw("ab אב");
    for (int32_t y = latin.Top; y < latin.Bottom; ++y)
        for (int32_t x = latin.Left; x < latin.Right; ++x) ASSERT_EQ(d.at(x, y), ab[y * d.w + x]);
}

TEST(Shaping, ArabicLettersJoin) {
    Drawing d(160, 50, "DejaVu Sans", 28);
    // Two behs joined are one stroke: no empty column inside the ink, and
    // not the isolated form twice.
    const TRect joined = d.Draw("بب").Ink();
    ASSERT_LT(joined.Left, joined.Right);
    for (int32_t x = joined.Left; x < joined.Right; ++x) EXPECT_TRUE(d.ColumnInked(x)) << x;
    const std::vector<uint32_t> pair = d.Pixels();
    const int32_t isolated_width = d.Extent("ب").cx;
    EXPECT_LT(d.Extent("بب").cx, 2 * isolated_width);
    d.Draw("ب");
    d.Fill(0);
    ExtTextOutA(d.dc, 0, 0, 0, nullptr, "ب", 2, nullptr);
    ExtTextOutA(d.dc, isolated_width, 0, 0, nullptr, "ب", 2, nullptr);
    EXPECT_NE(d.Pixels(), pair);
}

TEST(Shaping, CombiningAcuteSitsOverItsBase) {
    Drawing d(80, 40, "DejaVu Sans", 24);
    const TRect e = d.Draw("xe").Ink();
    const TRect accented = d.Draw("xe\xCC\x81").Ink();  // e + U+0301
    // The accent rises above the e and lies over it, not after it.
    EXPECT_LT(accented.Top, e.Top);
    int32_t left = d.w, right = 0;
    for (int32_t y = accented.Top; y < e.Top; ++y)
        for (int32_t x = 0; x < d.w; ++x)
            if (d.at(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    const int32_t e_left = d.Extent("x").cx;
    EXPECT_GE(left, e_left - 1);
    EXPECT_LE(right, e.Right + 1);
    EXPECT_EQ(d.Extent("xe\xCC\x81").cx, d.Extent("xe").cx);
}

TEST(Shaping, DevanagariVowelSignIStandsBeforeItsConsonant) {
    Drawing d(120, 60, "Noto Sans Devanagari", 32);
    const TRect ka = d.Draw("क").Ink();
    const std::vector<uint32_t> alone = d.Pixels();
    const TRect ki = d.Draw("कि").Ink();
    // The sign comes first: the consonant's shape is found again shifted
    // right past the sign's stem, and the ink starts left of it.
    int32_t best_shift = -1, best_match = -1;
    for (int32_t shift = 0; shift + ka.Right <= d.w; ++shift) {
        int32_t match = 0;
        for (int32_t y = ka.Top; y < ka.Bottom; ++y)
            for (int32_t x = ka.Left; x < ka.Right; ++x)
                match += alone[y * d.w + x] > 0x00808080u && d.at(x + shift, y) > 0x00808080u;
        if (match > best_match) {
            best_match = match;
            best_shift = shift;
        }
    }
    EXPECT_GT(best_shift, 4);
    EXPECT_LT(ki.Left, ka.Left + best_shift - 2);
    EXPECT_GT(ki.Right - ki.Left, ka.Right - ka.Left);
}

TEST(Shaping, EmojiKeepTheirColours) {
    // A green tree on a white text colour: ExtTextOut and RenderText at every
    // smoothing level above 0 keep its green.
    Drawing d(80, 50, "DejaVu Sans", 32);
    d.Draw("\xF0\x9F\x8E\x84");  // U+1F384
    int green = 0;
    for (int32_t i = 0; i < d.w * d.h; ++i) {
        const uint32_t p = d.bits[i];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        green += g > r + 40 && g > b + 40;
    }
    EXPECT_GT(green, 50);
    EXPECT_GT(d.Extent("\xF0\x9F\x8E\x84").cx, 20);
    for (int32_t level = 1; level <= 4; ++level) {
        picture::TBitmap32 bmp;
        bmp.SetSize(80, 50);
        bmp.Clear(0xFF000000);
        bmp.Font()->SetName("DejaVu Sans");
        bmp.Font()->SetSize(24);
        bmp.RenderText(2, 2, "\xF0\x9F\x8E\x84", level, 0xFFFF0000);
        int tree = 0, half = 0;
        for (int32_t i = 0; i < 80 * 50; ++i) {
            const uint32_t p = bmp.Bits()[i];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            tree += g > r + 40 && g > b + 40;
        }
        // Half opacity halves the colour over black.
        bmp.Clear(0xFF000000);
        bmp.RenderText(2, 2, "\xF0\x9F\x8E\x84", level, 0x80FF0000);
        for (int32_t i = 0; i < 80 * 50; ++i) half = std::max<int>(half, (bmp.Bits()[i] >> 8) & 0xFF);
        EXPECT_GT(tree, 30) << level;
        EXPECT_GT(half, 40) << level;
        EXPECT_LT(half, 140) << level;
    }
}

TEST(Shaping, LinesStackOneLineHeightApart) {
    Drawing d(60, 120, "DejaVu Sans", 20);
    TEXTMETRICA metrics;
    ASSERT_TRUE(GetTextMetricsA(d.dc, &metrics));
    const std::vector<uint32_t> one = d.Draw("Ag").Pixels();
    for (const char* text : {"Ag\nAg", "Ag\r\nAg"}) {
        d.Draw(text);
        const TSize size = d.Extent(text);
        EXPECT_EQ(size.cy, 2 * metrics.tmHeight) << text;
        EXPECT_EQ(size.cx, d.Extent("Ag").cx) << text;
        for (int32_t y = 0; y < metrics.tmHeight; ++y)
            for (int32_t x = 0; x < d.w; ++x) {
                ASSERT_EQ(d.at(x, y), one[y * d.w + x]) << text;
                ASSERT_EQ(d.at(x, y + metrics.tmHeight), one[y * d.w + x]) << text;
            }
    }
    // The widest line sets the width.
    EXPECT_EQ(d.Extent("A\nAgAg\nA").cx, d.Extent("AgAg").cx);
    EXPECT_EQ(d.Extent("A\nAgAg\nA").cy, 3 * metrics.tmHeight);
}

TEST(Shaping, ControlsDrawNothingAndAdvanceNothing) {
    Drawing d(120, 40, "DejaVu Sans", 20);
    const std::vector<uint32_t> plain = d.Draw("AB").Pixels();
    for (const std::string& text : {std::string("A\tB"), std::string("A\x01\x1B" "B"), std::string("A\xE2\x80\x8E" "B"),
                                   std::string("\xC2\x85" "AB\x7F")}) {
        EXPECT_EQ(d.Draw(text).Pixels(), plain);
        EXPECT_EQ(d.Extent(text).cx, d.Extent("AB").cx);
    }
}

TEST(Shaping, HostileCaptionsStayInsideTheClip) {
    // Thousands of marks on one base, unbalanced embeddings, a long mixed
    // caption, lone surrogates: drawn clipped, nothing outside the clip.
    std::string marks = "a";
    for (int i = 0; i < 5000; ++i) marks += "\xCC\x81";
    std::string embeddings;
    for (int i = 0; i < 200; ++i) embeddings += "\xE2\x80\xAB\xE2\x80\xAE" "ab ש";
    std::string mixed;
    while (mixed.size() < 100000) mixed += "Hello שלום مرحبا नमस्ते 🎄 ";
    const std::u16string lone = u"a\xD800" "b\xDC00";
    Drawing d(100, 60, "DejaVu Sans", 16);
    const TRect clip{10, 10, 60, 40};
    for (const std::string& text : {marks, embeddings, mixed}) {
        d.Fill(0x12345678);
        ExtTextOutA(d.dc, 12, 12, ETO_CLIPPED, &clip, text.data(), static_cast<int32_t>(text.size()), nullptr);
        for (int32_t y = 0; y < d.h; ++y) {
            for (int32_t x = 0; x < d.w; ++x) {
                const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
                ASSERT_TRUE(inside || d.at(x, y) == 0x12345678u) << text.size();
            }
        }
        TSize size;
        EXPECT_TRUE(GetTextExtentPoint32A(d.dc, text.data(), static_cast<int32_t>(text.size()), &size));
    }
    TSize size;
    EXPECT_TRUE(GetTextExtentPoint32W(d.dc, lone.data(), static_cast<int32_t>(lone.size()), &size));
    EXPECT_GT(size.cx, 0);
}

TEST(Shaping, EmojiDrawAsEmojiAndTheirTextFormsAsText) {
    // Emoji-presentation characters, U+FE0F, skin tones, keycaps, flags and
    // joiner sequences come from the colour face even where the caption's
    // font has a monochrome glyph (DejaVu Sans Bold has smileys and a thumb);
    // a sequence the face has draws as one glyph. U+FE0E asks for the
    // monochrome text form.
    struct Case {
        const char* what;
        std::string text;
        bool colour;
        int glyphs;  // emoji widths the text takes, 0: not checked
    } cases[] = {
        {"grinning face", "\xF0\x9F\x98\x80", true, 1},
        {"tears of joy", "\xF0\x9F\x98\x82", true, 1},
        {"smiling eyes", "\xF0\x9F\x98\x8A", true, 1},
        {"globe", "\xF0\x9F\x8C\x8D", true, 1},
        {"thumbs up", "\xF0\x9F\x91\x8D", true, 1},
        {"thumbs up, medium skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true, 1},
        {"sun with U+FE0F", "\xE2\x98\x80\xEF\xB8\x8F", true, 1},
        {"watch", "\xE2\x8C\x9A", true, 1},
        {"keycap one", "1\xEF\xB8\x8F\xE2\x83\xA3", true, 1},
        {"flag of Korea", "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7", true, 1},
        {"rainbow flag", "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88", true, 1},
        {"Mx Claus", "\xF0\x9F\xA7\x91\xE2\x80\x8D\xF0\x9F\x8E\x84", true, 1},
        {"woman running", "\xF0\x9F\x8F\x83\xE2\x80\x8D\xE2\x99\x80\xEF\xB8\x8F", true, 1},
        {"tree", "\xF0\x9F\x8E\x84", true, 1},
        {"sparkles", "\xE2\x9C\xA8", true, 1},
        {"sun with U+FE0E", "\xE2\x98\x80\xEF\xB8\x8E", false, 0},
        {"smiley with U+FE0E", "\xE2\x98\xBA\xEF\xB8\x8E", false, 0},
        {"plain sun", "\xE2\x98\x80", false, 0},
    };
    const HFONT bold = MakeFont("DejaVu Sans", -32, FW_BOLD, DEFAULT_QUALITY);
    Drawing d(200, 60, "DejaVu Sans", 32);
    SelectObject(d.dc, bold);
    const int32_t one = d.Extent("\xF0\x9F\x98\x80").cx;
    ASSERT_GT(one, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.Draw(c.text, 4, 4);
        int coloured = 0, inked = 0;
        for (int32_t i = 0; i < d.w * d.h; ++i) {
            const uint32_t p = d.bits[i];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 40;
            inked += p != 0;
        }
        EXPECT_GT(inked, 30);
        if (c.colour) {
            EXPECT_GT(coloured, 30);
        } else {
            EXPECT_EQ(coloured, 0);
        }
        if (c.glyphs > 0) {
            EXPECT_NEAR(d.Extent(c.text).cx, one * c.glyphs, one / 4);
        }
    }
    SelectObject(d.dc, d.font);
    DeleteObject(bold);
}

TEST(Shaping, DrawTextAlignsShapedLinesByTheirShapedWidth) {
    // Right-aligned and centred lines of shaped text (Arabic joining,
    // emoji sequences, marks) land where their shaped width puts them:
    // exactly as ExtTextOut draws them from the margin minus that width.
    for (const char* text : {"\xD8\xB9\xD9\x8A\xD8\xAF \xD9\x85\xD9\x8A\xD9\x84\xD8\xA7\xD8\xAF \xD9\x85\xD8\xAC\xD9\x8A\xD8\xAF",
                             "\xF0\x9F\x8E\x84\xE2\x9C\xA8\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x98\x80",
                             "e\xCC\x81te\xCC\x81 d\xCC\xA3"}) {
        SCOPED_TRACE(text);
        Drawing d(300, 60, "DejaVu Sans", 24);
        const int32_t width = d.Extent(text).cx;
        for (const uint32_t format : {DT_RIGHT, DT_CENTER}) {
            TRect r{10, 5, 290, 55};
            d.Fill(0);
            DrawTextA(d.dc, text, -1, &r, format | DT_SINGLELINE | DT_NOCLIP);
            const std::vector<uint32_t> aligned = d.Pixels();
            const int32_t x = format == DT_RIGHT ? 290 - width : 10 + (280 - width) / 2;
            d.Draw(text, x, 5);
            EXPECT_EQ(aligned, d.Pixels()) << format;
        }
    }
}

TEST(Shaping, AWrappedParagraphKeepsItsDirection) {
    // A right-to-left paragraph wrapped so that a line starts with Latin:
    // that line is still laid out right to left (the Latin word at its
    // right end), as the paragraph's first strong character says.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
    const std::string paragraph = hebrew + " " + hebrew + " abc " + hebrew;
    Drawing d(400, 80, "DejaVu Sans", 20);
    const int32_t first_line = d.Extent(hebrew + " " + hebrew).cx;
    TRect r{0, 0, first_line + 8, 80};
    d.Fill(0);
    DrawTextA(d.dc, paragraph.data(), -1, &r, DT_WORDBREAK);
    const std::vector<uint32_t> wrapped = d.Pixels();
    // The second line alone, told its direction by a right-to-left mark
    // (which draws nothing and advances nothing).
    TEXTMETRICA metrics;
    GetTextMetricsA(d.dc, &metrics);
    d.Draw("\xE2\x80\x8F" "abc " + hebrew, 0, metrics.tmHeight);
    for (int32_t y = metrics.tmHeight; y < 2 * metrics.tmHeight; ++y)
        for (int32_t x = 0; x < d.w; ++x) ASSERT_EQ(wrapped[y * d.w + x], d.at(x, y)) << x << "," << y;
}

TEST(Shaping, SyntheticBoldWidensShapedTextAsItWidensPlainText) {
    // A face with no bold of its own is made heavier; a shaped run (a
    // zero-width joiner forces shaping) advances as much as the same letters
    // unshaped.
    const HFONT bold = MakeFont("Droid Sans Fallback", -40, FW_BOLD);
    FontFaceInfo info;
    ASSERT_TRUE(GetFontFaceInfo(bold, &info));
    ASSERT_TRUE(info.synthetic_bold) << info.family;
    Drawing d(400, 60, "DejaVu Sans", 40);
    SelectObject(d.dc, bold);
    const std::string plain = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";            // three CJK ideographs
    const std::string marked = plain + "\xE2\x80\x8D";                           // and a zero-width joiner
    // (Shaped runs round once, plain text glyph by glyph: a pixel apart.)
    const int32_t shaped_bold = d.Extent(marked).cx;
    EXPECT_NEAR(shaped_bold, d.Extent(plain).cx, 1);
    const HFONT regular = MakeFont("Droid Sans Fallback", -40, FW_NORMAL);
    SelectObject(d.dc, regular);
    EXPECT_GT(shaped_bold, d.Extent(marked).cx + 3);  // three glyphs, 40 / 24 pixels wider each
    SelectObject(d.dc, d.font);
    DeleteObject(bold);
    DeleteObject(regular);
}
