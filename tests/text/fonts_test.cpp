// The platform's font and text services: face lookup, quality, metrics,
// placement, clipping, background modes, DrawText layout and bad input.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/text/fonts.h"
#include "text_surface.h"

using namespace platform;
using text_test::InkBox;
using text_test::MakeFont;
using text_test::Surface;

namespace {

// A surface with a white, transparent-background font selected.
struct TextSurface : Surface {
    HFONT font;
    TextSurface(int32_t w, int32_t h, HFONT f, uint32_t fill = 0) : Surface(w, h, fill), font(f) {
        SelectObject(dc, font);
        SetTextColor(dc, 0x00FFFFFF);
        SetBkMode(dc, TRANSPARENT);
    }
    ~TextSurface() {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    bool Out(int32_t x, int32_t y, const std::string& s, uint32_t options = 0, const TRect* r = nullptr) {
        return ExtTextOutA(dc, x, y, options, r, s.data(), static_cast<int32_t>(s.size()), nullptr);
    }
    TSize Extent(const std::string& s) {
        TSize size;
        GetTextExtentPoint32A(dc, s.data(), static_cast<int32_t>(s.size()), &size);
        return size;
    }
};

std::set<uint32_t> BlueLevels(const Surface& s) {
    std::set<uint32_t> levels;
    for (int32_t i = 0; i < s.w * s.h; ++i) levels.insert(s.bits[i] & 0xFF);
    return levels;
}

}  // namespace

TEST(TextServices, MonochromeQualityCoversFullyOrNotAtAll) {
    for (const uint8_t quality : {NONANTIALIASED_QUALITY, DEFAULT_QUALITY}) {
        TextSurface s(200, 60, MakeFont("DejaVu Sans", -30, FW_NORMAL, quality));
        ASSERT_TRUE(s.Out(2, 2, "Qag&@"));
        const std::set<uint32_t> levels = BlueLevels(s);
        EXPECT_TRUE(levels.count(255)) << int(quality);
        if (quality == NONANTIALIASED_QUALITY) EXPECT_EQ(levels, (std::set<uint32_t>{0, 255}));
        else EXPECT_GT(levels.size(), 10u) << "grey coverage expected";
    }
}

TEST(TextServices, ExtentIsCellHeightAndSumOfAdvances) {
    TextSurface s(10, 10, MakeFont("Liberation Sans", -24));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 24);
    const std::string text = "Hello, World";
    int32_t sum = 0;
    for (char c : text) sum += s.Extent(std::string(1, c)).cx;
    EXPECT_EQ(s.Extent(text), (TSize{sum, tm.tmHeight}));
    EXPECT_EQ(s.Extent(""), (TSize{0, tm.tmHeight}));
    // The UTF-16 form measures the same.
    const std::u16string wide = u"Hello, World";
    TSize w;
    ASSERT_TRUE(GetTextExtentPoint32W(s.dc, wide.data(), static_cast<int32_t>(wide.size()), &w));
    EXPECT_EQ(w, s.Extent(text));
}

TEST(TextServices, HeightSignSelectsEmOrCell) {
    struct Case {
        int32_t height;
        int32_t em;    // expected pixels per em, 0: not checked
        int32_t cell;  // expected cell height, 0: not checked
    };
    for (const Case c : {Case{-48, 48, 0}, Case{-11, 11, 0}, Case{40, 0, 40}, Case{13, 0, 13}}) {
        TextSurface s(4, 4, MakeFont("DejaVu Sans", c.height));
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
        FontFaceInfo info;
        ASSERT_TRUE(GetFontFaceInfo(s.font, &info));
        if (c.em != 0) {
            EXPECT_EQ(info.em, c.em) << c.height;
            EXPECT_GT(tm.tmHeight, c.em) << c.height;
        }
        if (c.cell != 0) {
            EXPECT_EQ(tm.tmHeight, c.cell) << c.height;
        }
    }
}

TEST(TextServices, TextSitsInItsCellAtTheReferencePoint) {
    TextSurface s(300, 120, MakeFont("DejaVu Sans", -40, FW_NORMAL, NONANTIALIASED_QUALITY));
    const TSize e = s.Extent("HIT");
    ASSERT_TRUE(s.Out(37, 21, "HIT"));
    const TRect ink = InkBox(s.bits, s.w, s.h, 0);
    ASSERT_LT(ink.Left, ink.Right);
    EXPECT_GE(ink.Left, 37);
    EXPECT_LE(ink.Left, 37 + 6);  // the left side bearing of "H" is small
    EXPECT_LE(ink.Right, 37 + e.cx);
    EXPECT_GT(ink.Top, 21);       // capitals start below the cell's top
    EXPECT_LE(ink.Bottom, 21 + e.cy);
}

TEST(TextServices, TransparentModeLeavesBackgroundAndAlphaAlone) {
    // Red text on a grey, half-transparent background: only glyph pixels move,
    // every pixel keeps its alpha byte, fully covered ones become pure red.
    TextSurface s(160, 50, MakeFont("DejaVu Sans", -32, FW_BOLD), 0x80404040);
    SetTextColor(s.dc, 0x000000FF);
    ASSERT_TRUE(s.Out(4, 4, "Tx"));
    int full = 0;
    for (int32_t i = 0; i < s.w * s.h; ++i) {
        EXPECT_EQ(s.bits[i] >> 24, 0x80u);
        if ((s.bits[i] & 0xFFFFFF) == 0xFF0000) ++full;
    }
    EXPECT_GT(full, 20);
    EXPECT_EQ(s.at(150, 45), 0x80404040u);
    // Opaque mode fills the text's cell with the background colour.
    s.Fill(0);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, 0x0000FF00);
    const TSize e = s.Extent("Tx");
    ASSERT_TRUE(s.Out(4, 4, "Tx"));
    EXPECT_EQ(InkBox(s.bits, s.w, s.h, 0), (TRect{4, 4, 4 + e.cx, 4 + e.cy}));
    EXPECT_EQ(s.at(4 + e.cx - 1, 4 + e.cy - 1), 0x0000FF00u);
}

TEST(TextServices, ClippedOutputStaysInsideTheRectangle) {
    const TRect clip{20, 10, 60, 30};
    TextSurface s(120, 60, MakeFont("DejaVu Sans", -40, FW_BOLD), 0x11223344);
    ASSERT_TRUE(s.Out(0, 0, "WWWW", ETO_CLIPPED, &clip));
    const TRect ink = InkBox(s.bits, s.w, s.h, 0x11223344);
    ASSERT_LT(ink.Left, ink.Right);
    EXPECT_GE(ink.Left, clip.Left);
    EXPECT_GE(ink.Top, clip.Top);
    EXPECT_LE(ink.Right, clip.Right);
    EXPECT_LE(ink.Bottom, clip.Bottom);
    // A rectangle without ETO_CLIPPED does not clip.
    s.Fill(0x11223344);
    ASSERT_TRUE(s.Out(0, 0, "WWWW", 0, &clip));
    EXPECT_LT(InkBox(s.bits, s.w, s.h, 0x11223344).Left, clip.Left);
}

TEST(TextServices, PositionsOutsideTheSectionAreCutOrSkipped) {
    TextSurface s(64, 32, MakeFont("DejaVu Sans", -40));
    struct Case {
        int32_t x, y;
        bool ink;
    };
    for (const Case c : {Case{-20, -10, true}, Case{50, 20, true}, Case{INT32_MIN, 0, false},
                         Case{INT32_MAX - 5, 0, false}, Case{0, INT32_MIN, false}, Case{0, INT32_MAX, false},
                         Case{-1000000, -1000000, false}}) {
        s.Fill(0);
        EXPECT_TRUE(s.Out(c.x, c.y, "MMMM"));
        EXPECT_EQ(text_test::CountDiffering(s.bits, s.w * s.h, 0) > 0, c.ink) << c.x << "," << c.y;
    }
}

TEST(TextServices, FaceLookupSubstitutesAndFallsBack) {
    // A missing heavy face resolves to an installed bold face (real or made bold).
    FontFaceInfo info;
    const HFONT black = MakeFont("Arial Black", -48, FW_BOLD);
    ASSERT_TRUE(GetFontFaceInfo(black, &info));
    EXPECT_TRUE(info.weight >= 600 || info.synthetic_bold) << info.family << " " << info.style;
    DeleteObject(black);
    // A name that matches nothing still gives a working font.
    TextSurface nothing(100, 40, MakeFont("No Such Face 0xDEAD", -20));
    EXPECT_TRUE(nothing.Out(0, 0, "abc"));
    EXPECT_GT(text_test::CountDiffering(nothing.bits, nothing.w * nothing.h, 0), 0);

    // Hangul is drawn from a fallback face: it differs from the missing-glyph
    // box that a private-use character gets, and it has width.
    TextSurface hangul(80, 50, MakeFont("DejaVu Sans", -32, FW_NORMAL, NONANTIALIASED_QUALITY));
    const std::u16string han = u"\uD55C";          // 한
    const std::u16string missing = u"\U000F0000";  // private use, no face has it
    TSize e;
    ASSERT_TRUE(GetTextExtentPoint32W(hangul.dc, han.data(), 1, &e));
    EXPECT_GT(e.cx, 10);
    ASSERT_TRUE(ExtTextOutW(hangul.dc, 0, 0, 0, nullptr, han.data(), 1, nullptr));
    const std::vector<uint32_t> drawn(hangul.bits, hangul.bits + hangul.w * hangul.h);
    hangul.Fill(0);
    ASSERT_TRUE(ExtTextOutW(hangul.dc, 0, 0, 0, nullptr, missing.data(), 2, nullptr));
    const std::vector<uint32_t> box(hangul.bits, hangul.bits + hangul.w * hangul.h);
    EXPECT_NE(drawn, box);
    EXPECT_GT(text_test::CountDiffering(drawn.data(), hangul.w * hangul.h, 0), 30);
}

TEST(TextServices, Utf8AndUtf16DrawTheSame) {
    TextSurface a(220, 50, MakeFont("DejaVu Sans", -24));
    TextSurface w(220, 50, MakeFont("DejaVu Sans", -24));
    ASSERT_TRUE(a.Out(3, 3, "Caf\xC3\xA9 \xEB\xA9\x94\xEB\xA6\xAC"));  // Café 메리
    const std::u16string wide = u"Caf\u00E9 \uBA54\uB9AC";
    ASSERT_TRUE(ExtTextOutW(w.dc, 3, 3, 0, nullptr, wide.data(), static_cast<int32_t>(wide.size()), nullptr));
    EXPECT_EQ(std::vector<uint32_t>(a.bits, a.bits + a.w * a.h), std::vector<uint32_t>(w.bits, w.bits + w.w * w.h));
}

TEST(TextServices, BadInputIsRefusedOrHarmless) {
    TextSurface s(40, 20, MakeFont("DejaVu Sans", -12));
    TSize size{7, 7};
    EXPECT_FALSE(GetTextExtentPoint32A(s.dc, "abc", -1, &size));
    EXPECT_EQ(size, (TSize{}));
    EXPECT_FALSE(ExtTextOutA(s.dc, 0, 0, 0, nullptr, "abc", -1, nullptr));
    EXPECT_FALSE(ExtTextOutA(0, 0, 0, 0, nullptr, "abc", 3, nullptr));
    EXPECT_FALSE(GetTextExtentPoint32A(0, "abc", 3, &size));
    const std::vector<uint32_t> blank(s.bits, s.bits + s.w * s.h);
    EXPECT_TRUE(ExtTextOutA(s.dc, 0, 0, 0, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(std::vector<uint32_t>(s.bits, s.bits + s.w * s.h), blank);
}

// Broken UTF-8 and lone surrogates draw and measure exactly as the same text
// with U+FFFD in place of each invalid byte or unpaired surrogate.
TEST(TextServices, BrokenTextDrawsTheReplacementCharacter) {
    struct Case {
        const char* name;
        std::string broken, replaced;  // UTF-8; U+FFFD is EF BF BD
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"stray byte", "a\xFF" "b", "a" + r + "b"},
        {"lead byte without its continuation", "\xC3(", r + "("},
        {"sequence cut short at the end", "x\xE2\x82", "x" + r + r},
        {"overlong form of '/'", "\xC0\xAF", r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"all of them", std::string("\xFF\xC3\x28\xE2\x82", 5), r + r + "(" + r + r},
    };
    auto pixels = [](TextSurface& t) { return std::vector<uint32_t>(t.bits, t.bits + t.w * t.h); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSurface broken(140, 24, MakeFont("DejaVu Sans", -14));
        TextSurface replaced(140, 24, MakeFont("DejaVu Sans", -14));
        ASSERT_TRUE(broken.Out(2, 2, c.broken));
        ASSERT_TRUE(replaced.Out(2, 2, c.replaced));
        EXPECT_EQ(pixels(broken), pixels(replaced));
        EXPECT_EQ(broken.Extent(c.broken), replaced.Extent(c.replaced));
        // The replacement character has ink of its own: dropping it would show.
        TextSurface dropped(140, 24, MakeFont("DejaVu Sans", -14));
        std::string without = c.replaced;
        for (size_t at; (at = without.find(r)) != std::string::npos;) without.erase(at, r.size());
        ASSERT_TRUE(dropped.Out(2, 2, without));
        EXPECT_NE(pixels(broken), pixels(dropped));
    }
    // UTF-16: a lone high surrogate, a lone low one, and a pair reversed.
    const char16_t lone[] = {0xD800, u'a', 0xDC00, 0xDC00, 0xD800};
    const std::u16string replaced = u"\uFFFDa\uFFFD\uFFFD\uFFFD";
    TextSurface a(140, 24, MakeFont("DejaVu Sans", -14));
    TextSurface b(140, 24, MakeFont("DejaVu Sans", -14));
    ASSERT_TRUE(ExtTextOutW(a.dc, 2, 2, 0, nullptr, lone, 5, nullptr));
    ASSERT_TRUE(ExtTextOutW(b.dc, 2, 2, 0, nullptr, replaced.data(), 5, nullptr));
    EXPECT_EQ(pixels(a), pixels(b));
    EXPECT_GT(text_test::CountDiffering(a.bits, a.w * a.h, 0), 20);
}

// Sizes far beyond any section cost only the section's area, and their ink
// lands inside what the caller allowed.
TEST(TextServices, HugeAndAbsurdFontsStayInsideTheSection) {
    // A 60000-pixel bold W clipped to the middle of a marked section: the
    // stroke covers part of the rectangle and nothing outside it changes.
    TextSurface huge(120, 60, MakeFont("DejaVu Sans", -60000, FW_BOLD, NONANTIALIASED_QUALITY), 0x11223344);
    EXPECT_GT(huge.Extent("").cy, 60000);
    const TRect clip{40, 20, 80, 40};
    EXPECT_TRUE(huge.Out(-5000, -20000, "W", ETO_CLIPPED, &clip));
    const TRect ink = InkBox(huge.bits, huge.w, huge.h, 0x11223344);
    ASSERT_GT(ink.Right, ink.Left) << "the stroke misses the rectangle";
    EXPECT_GE(ink.Left, clip.Left);
    EXPECT_GE(ink.Top, clip.Top);
    EXPECT_LE(ink.Right, clip.Right);
    EXPECT_LE(ink.Bottom, clip.Bottom);
    // Unclipped, on a small section: the drawing is the clipped one's middle.
    TextSurface small(40, 20, MakeFont("DejaVu Sans", -60000, FW_BOLD, NONANTIALIASED_QUALITY), 0x11223344);
    EXPECT_TRUE(small.Out(-5000 - 40, -20000 - 20, "W"));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(small.at(x, y), huge.at(x + 40, y + 20)) << x << "," << y;
    // A height of INT32_MIN makes a font that draws and measures within the section.
    TextSurface absurd(40, 20, MakeFont("DejaVu Sans", INT32_MIN), 0x11223344);
    EXPECT_TRUE(absurd.Out(0, 0, "W"));
    // Text on a DC without a section draws nowhere, not even into the
    // sections of other DCs.
    Surface section(40, 20, 0x11223344);
    const HDC bare = CreateCompatibleDC(0);
    SetTextColor(bare, 0x00FFFFFF);
    const TRect all{0, 0, 40, 20};
    EXPECT_TRUE(ExtTextOutA(bare, 0, 0, ETO_OPAQUE, &all, "abc", 3, nullptr));
    EXPECT_TRUE(ExtTextOutA(bare, 0, 0, 0, nullptr, "abc", 3, nullptr));
    EXPECT_EQ(text_test::CountDiffering(section.bits, 40 * 20, 0x11223344), 0);
    // The same call on the section's own DC does draw.
    SetTextColor(section.dc, 0x00FFFFFF);
    EXPECT_TRUE(ExtTextOutA(section.dc, 0, 0, ETO_OPAQUE, &all, "abc", 3, nullptr));
    EXPECT_GT(text_test::CountDiffering(section.bits, 40 * 20, 0x11223344), 0);
    DeleteDC(bare);
}

TEST(TextServices, DrawTextAlignsWrapsAndMeasures) {
    TextSurface s(300, 120, MakeFont("DejaVu Sans", -20, FW_NORMAL, NONANTIALIASED_QUALITY));
    const TSize e = s.Extent("Ab");
    const TRect box{10, 10, 290, 110};
    struct Case {
        uint32_t format;
        int32_t left;  // expected left edge of the text's advance box
        int32_t top;
    };
    const int32_t vmid = 10 + (100 - e.cy) / 2;
    for (const Case c : {Case{DT_LEFT | DT_TOP, 10, 10}, Case{DT_CENTER, 10 + (280 - e.cx) / 2, 10},
                         Case{DT_RIGHT, 290 - e.cx, 10},
                         Case{DT_SINGLELINE | DT_VCENTER, 10, vmid},
                         Case{DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 290 - e.cx, 110 - e.cy}}) {
        s.Fill(0);
        TRect r = box;
        DrawTextA(s.dc, "Ab", -1, &r, c.format);
        EXPECT_EQ(r, box) << c.format;
        const TRect ink = InkBox(s.bits, s.w, s.h, 0);
        ASSERT_LT(ink.Left, ink.Right) << c.format;
        EXPECT_GE(ink.Left, c.left) << c.format;
        EXPECT_LE(ink.Right, c.left + e.cx) << c.format;
        EXPECT_GE(ink.Top, c.top) << c.format;
        EXPECT_LE(ink.Bottom, c.top + e.cy) << c.format;
    }

    // DT_CALCRECT measures without drawing; word breaking adds lines.
    s.Fill(0);
    TRect r{0, 0, 1000, 0};
    EXPECT_EQ(DrawTextA(s.dc, "one two three", -1, &r, DT_CALCRECT | DT_SINGLELINE), e.cy);
    EXPECT_EQ(r, (TRect{0, 0, s.Extent("one two three").cx, e.cy}));
    EXPECT_EQ(text_test::CountDiffering(s.bits, s.w * s.h, 0), 0);
    TRect narrow{0, 0, s.Extent("three").cx + 2, 0};
    EXPECT_EQ(DrawTextA(s.dc, "one two three", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 3 * e.cy);
    EXPECT_LE(narrow.Right, s.Extent("three").cx + 2);
    TRect lines{0, 0, 1000, 0};
    EXPECT_EQ(DrawTextA(s.dc, "a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * e.cy);

    // Without DT_NOCLIP the rectangle clips; with it the text runs over.
    const TRect small{20, 20, 40, 30};
    r = small;
    DrawTextA(s.dc, "WWWWWW", -1, &r, DT_LEFT);
    TRect ink = InkBox(s.bits, s.w, s.h, 0);
    EXPECT_GE(ink.Left, small.Left);
    EXPECT_LE(ink.Right, small.Right);
    EXPECT_LE(ink.Bottom, small.Bottom);
    s.Fill(0);
    r = small;
    DrawTextA(s.dc, "WWWWWW", -1, &r, DT_LEFT | DT_NOCLIP);
    ink = InkBox(s.bits, s.w, s.h, 0);
    EXPECT_GT(ink.Right, small.Right);
}

TEST(TextServices, UnderlineAndStrikeOutSpanTheAdvance) {
    // On spaces only the lines show: underline below the baseline, strike-out
    // above it, each as wide as the text's advance.
    for (const bool underline : {true, false}) {
        LOGFONTA lf;
        lf.lfHeight = -30;
        lf.lfUnderline = underline ? 1 : 0;
        lf.lfStrikeOut = underline ? 0 : 1;
        std::strncpy(lf.lfFaceName, "DejaVu Sans", LF_FACESIZE - 1);
        TextSurface s(200, 60, CreateFontIndirectA(&lf));
        ASSERT_TRUE(s.Out(10, 5, "    "));
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(s.dc, &tm));
        const TRect ink = InkBox(s.bits, s.w, s.h, 0);
        EXPECT_EQ(ink.Left, 10) << underline;
        EXPECT_EQ(ink.Right, 10 + s.Extent("    ").cx) << underline;
        const int32_t baseline = 5 + tm.tmAscent;
        if (underline) {
            EXPECT_GE(ink.Top, baseline);
            EXPECT_LE(ink.Bottom, 5 + tm.tmHeight);
        } else {
            EXPECT_LT(ink.Bottom, baseline);
            EXPECT_GT(ink.Top, 5);
        }
    }
}
