// The enlarged text mask's block sums worked out without the mask: equal to
// drawing the text into a 32-bit surface and summing it, and RenderText equal,
// pixel for pixel, to the road through a 32-bit mask bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/gdi/gdi.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "platform/text/text_coverage.h"
#include "text/text_render.h"
#include "text_surface.h"

using namespace picture;
using text_test::Surface;

namespace {

platform::HFONT Font(const char* face, int32_t height, bool bold, bool italic, bool underline, bool strike,
                     uint8_t quality) {
    platform::LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWeight = bold ? platform::FW_BOLD : platform::FW_NORMAL;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strike;
    lf.lfQuality = quality;
    std::strncpy(lf.lfFaceName, face, platform::LF_FACESIZE - 1);
    return platform::CreateFontIndirectA(&lf);
}

// Draws the text white on black into a w x h surface and sums the blue bytes
// of every whole block.
std::vector<uint32_t> DrawnSums(platform::HFONT font, const std::u16string& text, int32_t w, int32_t h, int shift) {
    Surface s(w, h, 0);
    platform::SelectObject(s.dc, font);
    platform::SetTextColor(s.dc, 0x00FFFFFF);
    platform::SetBkMode(s.dc, platform::TRANSPARENT);
    platform::ExtTextOutW(s.dc, 0, 0, 0, nullptr, text.data(), static_cast<int32_t>(text.size()), nullptr);
    platform::SelectObject(s.dc, platform::GetStockObject(platform::SYSTEM_FONT));
    const int32_t bw = w >> shift, bh = h >> shift;
    std::vector<uint32_t> sums(static_cast<size_t>(bw) * bh, 0);
    for (int32_t y = 0; y < (bh << shift); ++y)
        for (int32_t x = 0; x < (bw << shift); ++x) sums[(y >> shift) * bw + (x >> shift)] += s.at(x, y) & 0xFF;
    return sums;
}

// The antialiased renderer's road through a 32-bit mask bitmap: the enlarged
// mask drawn whole, then TextScaleDown, then the blend.
void RenderThroughMask(TBitmap32& target, int32_t x, int32_t y, const std::u16string& text, int32_t level,
                       TColor32 color) {
    const uint32_t opacity = color >> 24;
    color &= 0x00FFFFFF;
    level = std::clamp(level, 0, 4);
    const std::u16string measured = text + u" ";
    SetFontQuality(target.Font(), false);
    TBitmap32 text_bitmap;
    if (level == 0) {
        const TSize extent = target.TextExtentW(measured);
        text_bitmap.SetSize(extent.cx, extent.cy);
        text_bitmap.SetFont(target.Font());
        text_bitmap.Clear(0);
        text_bitmap.Font()->SetColor(platform::clWhite);
        text_bitmap.TextoutW(0, 0, text);
        TextBlueToAlpha(&text_bitmap, color);
    } else {
        platform::TFont font;
        font.Assign(target.Font());
        font.SetSize(static_cast<int32_t>(static_cast<uint32_t>(target.Font()->Size()) << level));
        TBitmap32 mask;
        mask.SetFont(&font);
        const TSize e = mask.TextExtentW(measured);
        mask.SetSize(static_cast<int32_t>(((static_cast<uint32_t>(e.cx) >> level) + 1) << level),
                     static_cast<int32_t>(((static_cast<uint32_t>(e.cy) >> level) + 1) << level));
        mask.Clear(0);
        mask.Font()->SetColor(platform::clWhite);
        mask.TextoutW(0, 0, text);
        text_bitmap.SetSize(mask.Width() >> level, mask.Height() >> level);
        TextScaleDown(&text_bitmap, &mask, level, color);
    }
    text_bitmap.SetDrawMode(dmBlend);
    text_bitmap.SetMasterAlpha(opacity);
    text_bitmap.SetCombineMode(target.CombineMode());
    text_bitmap.DrawTo(&target, x, y);
    SetFontQuality(target.Font(), true);
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {  // the texts here have no surrogates
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

TEST(TextBlockSums, EqualSummingTheDrawnSurface) {
    // Surfaces that cut glyphs at the right and bottom edges and are no
    // multiple of the block, glyphs reaching left of 0 ("j", italics), boxes
    // that overlap ("AVAW", synthetic italic), bars over glyphs, monochrome
    // and grey faces, Hangul from a fallback face.
    struct Case {
        const char* face;
        int32_t height;
        bool bold, italic, underline, strike;
        uint8_t quality;
        std::u16string text;
        int32_t w, h;
    };
    const Case cases[] = {
        {"Arial Black", -96, true, false, false, false, platform::DEFAULT_QUALITY, u"Merry Christmas", 700, 120},
        {"DejaVu Sans", -70, false, true, false, false, platform::DEFAULT_QUALITY, u"jAVAWAY ffi//", 530, 75},
        {"Liberation Serif", -64, false, true, true, true, platform::DEFAULT_QUALITY, u"Tj\u00C5f\u00E9", 190, 80},
        {"Liberation Mono", -40, true, false, true, false, platform::NONANTIALIASED_QUALITY, u"W|W|W", 117, 37},
        {"NanumGothic", -80, false, false, false, true, platform::DEFAULT_QUALITY, u"\uBA54\uB9AC \uD06C", 250, 99},
        {"DejaVu Sans", -30, false, false, false, false, platform::DEFAULT_QUALITY, u"", 64, 64},
        // Many overlapping edges: accents stacked on letters (no advance of
        // their own), slanted strokes crossing, bars over glyphs.
        {"DejaVu Serif", -90, true, true, true, true, platform::DEFAULT_QUALITY,
         u"A\u0301\u0300V\u0308A\u0303W///\\\\x\u0336", 900, 112},
        // Hundreds of marks piled on one base: too many pairs of boxes to
        // compare, so every block two boxes touch is tiled.
        {"DejaVu Sans", -60, false, false, false, false, platform::DEFAULT_QUALITY,
         u"e" + std::u16string(400, u'\u0301') + u"x\u0308o", 130, 90},
    };
    for (const Case& c : cases) {
        const platform::HFONT font = Font(c.face, c.height, c.bold, c.italic, c.underline, c.strike, c.quality);
        for (int shift = 0; shift <= 4; ++shift) {
            SCOPED_TRACE(std::string(c.face) + " shift " + std::to_string(shift));
            const std::vector<uint32_t> drawn = DrawnSums(font, c.text, c.w, c.h, shift);
            const int32_t bw = c.w >> shift;
            // Sums land in rows two entries wider than the blocks; the extra
            // entries stay as they were.
            std::vector<uint32_t> sums(static_cast<size_t>(bw + 2) * (c.h >> shift), 0xDEADBEEF);
            EXPECT_TRUE(platform::TextBlockSumsW(font, c.text.data(), static_cast<int32_t>(c.text.size()), c.w, c.h,
                                                 shift, sums.data(), bw + 2));
            const std::string utf8 = Utf8(c.text);
            std::vector<uint32_t> sums_a(drawn.size(), 1);
            EXPECT_TRUE(platform::TextBlockSumsA(font, utf8.data(), static_cast<int32_t>(utf8.size()), c.w, c.h,
                                                 shift, sums_a.data(), bw));
            EXPECT_EQ(sums_a, drawn);
            for (size_t i = 0; i < drawn.size(); ++i) {
                const size_t row = i / static_cast<size_t>(bw), col = i % static_cast<size_t>(bw);
                ASSERT_EQ(sums[row * (bw + 2) + col], drawn[i]) << "block " << col << "," << row;
            }
            for (size_t row = 0; row < static_cast<size_t>(c.h >> shift); ++row) {
                EXPECT_EQ(sums[row * (bw + 2) + bw], 0xDEADBEEFu);
                EXPECT_EQ(sums[row * (bw + 2) + bw + 1], 0xDEADBEEFu);
            }
        }
        platform::DeleteObject(font);
    }
    // A handle that is no font: false, and every sum 0, as the black surface.
    std::vector<uint32_t> sums(4, 7);
    EXPECT_FALSE(platform::TextBlockSumsW(0, u"x", 1, 32, 32, 4, sums.data(), 2));
    EXPECT_EQ(sums, std::vector<uint32_t>(4, 0));
}

TEST(RenderText, EqualsTheRoadThroughA32BitMask) {
    struct Face {
        const char* name;
        int32_t size;
        platform::TFontStyles style;
    };
    const Face faces[] = {{"Arial Black", 36, platform::fsBold},
                          {"DejaVu Sans", 12, 0},
                          {"Liberation Serif", 20, platform::fsItalic | platform::fsUnderline},
                          {"NanumGothic", 9, platform::fsStrikeOut},
                          {"Liberation Mono", 15, platform::fsBold | platform::fsItalic}};
    const std::u16string texts[] = {u"Merry Christmas", u"jAVAWAY ffi", u"\uBA54\uB9AC \uD06C\uB9AC\uC2A4\uB9C8\uC2A4",
                                    u"", u"W"};
    const TColor32 colours[] = {0x80FF0000, 0xFF000000, 0x4012AB56, 0xFFFFFFFF};
    // A photo-like target: seeded pixels, so every blend shows.
    TBitmap32 start;
    start.SetSize(420, 110);
    uint32_t seed = 20241214;
    for (int32_t i = 0; i < start.Width() * start.Height(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        start.Bits()[i] = seed | 0xFF000000u;
    }
    int case_number = 0;
    for (const Face& face : faces)
        for (const std::u16string& text : texts)
            for (int32_t level = 0; level <= 4; ++level) {
                if (face.size == 36 && level < 3) continue;  // the stamp's own font: its levels of use
                ++case_number;
                const TColor32 colour = colours[case_number % 4];
                // Partly outside the target on some cases: the blend cuts it.
                const int32_t x = case_number % 3 == 0 ? -7 : 5, y = case_number % 5 == 0 ? 60 : 3;
                TBitmap32 ours, theirs;
                for (TBitmap32* b : {&ours, &theirs}) {
                    b->Assign(&start);
                    b->Font()->SetName(face.name);
                    b->Font()->SetSize(face.size);
                    b->Font()->SetStyle(face.style);
                }
                if (case_number % 2 == 0) ours.RenderTextW(x, y, text, level, colour);
                else ours.RenderText(x, y, Utf8(text), level, colour);
                RenderThroughMask(theirs, x, y, text, level, colour);
                ASSERT_TRUE(std::equal(ours.Bits(), ours.Bits() + ours.Width() * ours.Height(), theirs.Bits()))
                    << "case " << case_number << ": " << face.name << " level " << level;
            }
}
