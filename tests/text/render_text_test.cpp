// Antialiased text: the mask helpers, level handling, the block average, the
// final blend and the font quality around a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "text/text_effects.h"
#include "text/text_render.h"
#include "text_surface.h"

using namespace picture;
using text_test::CountDiffering;
using text_test::InkBox;

namespace {

constexpr TColor32 kWhite = 0xFFFFFFFF;

struct Photo {
    TBitmap32 bmp;
    int changes = 0;
    Photo(int32_t w, int32_t h, TColor32 fill = kWhite) {
        bmp.SetSize(w, h);
        bmp.Clear(fill);
        bmp.Font()->SetName("DejaVu Sans");
        bmp.Font()->SetSize(12);
        bmp.OnChange = [this](TObject*) { ++changes; };
    }
    std::vector<TColor32> Pixels() const {
        const size_t count = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
        std::vector<TColor32> pixels(count);
        std::copy_n(bmp.Bits(), count, pixels.data());
        return pixels;
    }
    bool SamePixelsAs(const Photo& other) const {
        const size_t count = static_cast<size_t>(bmp.Width()) * static_cast<size_t>(bmp.Height());
        return other.bmp.Width() == bmp.Width() && other.bmp.Height() == bmp.Height() &&
               std::equal(bmp.Bits(), bmp.Bits() + count, other.bmp.Bits());
    }
    TRect Ink(TColor32 background = kWhite) const {
        return InkBox(bmp.Bits(), bmp.Width(), bmp.Height(), background);
    }
};

struct Filled : TBitmap32 {
    Filled(int32_t w, int32_t h, TColor32 fill) {
        SetSize(w, h);
        Clear(fill);
    }
};

}  // namespace

TEST(TextBlueToAlpha, BlueBecomesAlphaAndZeroStays) {
    const TColor32 c = 0x00123456;
    struct Case {
        TColor32 in, out;
    };
    const Case cases[] = {{0x00FFFFFF, 0xFF123456}, {0x00000000, 0x00000000}, {0x00808080, 0x80123456},
                          {0x00FF0000, 0x00123456}, {0xFF000000, 0x00123456}, {0x00000001, 0x01123456}};
    TBitmap32 b;
    b.SetSize(static_cast<int32_t>(std::size(cases)), 1);
    for (int32_t i = 0; i < b.Width(); ++i) b.SetPixel(i, 0, cases[i].in);
    TextBlueToAlpha(&b, c);
    for (int32_t i = 0; i < b.Width(); ++i) EXPECT_EQ(b.GetPixel(i, 0), cases[i].out) << std::hex << cases[i].in;
}

TEST(TextScaleDown, AveragesBlueOverBlocksWithTruncation) {
    const TColor32 c = 0x00FF0000;
    // Level 4: half-white block, full block, pure-red block (blue 0), empty block.
    Filled src(64, 16, 0);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            if (y < 8) src.SetPixel(x, y, 0x00FFFFFF);
            src.SetPixel(16 + x, y, 0x00FFFFFF);
            src.SetPixel(32 + x, y, 0x00FF0000);
        }
    Filled dst(4, 1, 0xDEADBEEF);
    TextScaleDown(&dst, &src, 4, c);
    EXPECT_EQ(dst.GetPixel(0, 0), 0x7FFF0000u);  // 128 * 255 / 256 = 127.5, truncated
    EXPECT_EQ(dst.GetPixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(dst.GetPixel(2, 0), 0x00FF0000u);
    EXPECT_EQ(dst.GetPixel(3, 0), 0x00FF0000u);

    // Every level against a direct per-block sum, on a seeded pattern, with a
    // source larger than the blocks need (the extra is ignored).
    uint32_t seed = 12345;
    for (int32_t n = 0; n <= 4; ++n) {
        const int32_t k = 1 << n, w = 5, h = 3;
        Filled s(w * k + 3, h * k + 2, 0);
        for (int32_t i = 0; i < s.Width() * s.Height(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            s.Bits()[i] = seed;
        }
        Filled d(w, h, 0);
        TextScaleDown(&d, &s, n, 0x00010203);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                uint32_t sum = 0;
                for (int32_t y = 0; y < k; ++y)
                    for (int32_t x = 0; x < k; ++x) sum += s.GetPixel(i * k + x, j * k + y) & 0xFF;
                ASSERT_EQ(d.GetPixel(i, j), 0x00010203u + ((sum / (k * k)) << 24)) << n << ":" << i << "," << j;
            }
    }
    // A source too small for the blocks is refused before anything is written.
    Filled tiny(15, 16, 0);
    Filled one(1, 1, 0x42);
    EXPECT_THROW(TextScaleDown(&one, &tiny, 4, c), platform::Exception);
    EXPECT_EQ(one.GetPixel(0, 0), 0x42u);
}

TEST(RenderText, StampsHalfWayToRedAndAgainAQuarter) {
    // What one and two stamps make of a white pixel under full coverage
    // (text alpha 255) and one mask pixel short of it (254, which looks the
    // same after one stamp), through the blend forms that are bound.
    auto stamp = [](TColor32 text, TColor32 pixel) {
        BlendMemEx(text, pixel, 128);
        return pixel;
    };
    const TColor32 once_full = stamp(0xFFFF0000, kWhite), twice_full = stamp(0xFFFF0000, once_full);
    const TColor32 twice_254 = stamp(0xFEFF0000, stamp(0xFEFF0000, kWhite));
    if (MMX_ACTIVE) {
        // The packed forms: half way to red, then a quarter.
        EXPECT_EQ(once_full, 0xFFFF8080u);
        EXPECT_EQ(twice_full, 0xFFFF4040u);
    }

    // The text stamp: white photo, $80FF0000 at level 200, bold 36 points.
    Photo p(640, 140);
    p.bmp.Font()->SetName("Arial Black");
    p.bmp.Font()->SetSize(36);
    p.bmp.Font()->SetStyle(p.bmp.Font()->Style() | platform::fsBold);
    p.bmp.RenderText(96, 32, "Merry Christmas", 200, 0x80FF0000);
    EXPECT_EQ(p.changes, 1);
    int interior = 0;
    for (TColor32 c : p.Pixels()) {
        // Red stays (within rounding); green and blue move together; nothing
        // goes past half way.
        ASSERT_GE((c >> 16) & 0xFF, 0xFEu);
        ASSERT_EQ((c >> 8) & 0xFF, c & 0xFF);
        ASSERT_GE(c & 0xFF, once_full & 0xFF);
        interior += c == once_full ? 1 : 0;
    }
    EXPECT_GT(interior, 500);
    const TRect ink = p.Ink();
    EXPECT_GE(ink.Left, 96);
    EXPECT_GE(ink.Top, 32);
    const std::vector<TColor32> once = p.Pixels();
    p.bmp.RenderText(96, 32, "Merry Christmas", 200, 0x80FF0000);
    const std::vector<TColor32> twice = p.Pixels();
    int deeper = 0;
    for (size_t i = 0; i < once.size(); ++i) {
        if (once[i] == once_full) {
            ASSERT_TRUE(twice[i] == twice_full || twice[i] == twice_254) << std::hex << twice[i];
            deeper += twice[i] == twice_full;
        }
    }
    EXPECT_GT(deeper, interior / 2);
}

TEST(RenderText, LevelsAreClampedAndLevelZeroIsMonochrome) {
    struct Case {
        int32_t level, same_as;
    };
    for (const Case c : {Case{-3, 0}, Case{INT32_MIN, 0}, Case{200, 4}, Case{INT32_MAX, 4}, Case{5, 4}}) {
        Photo a(200, 40), b(200, 40);
        a.bmp.RenderText(2, 2, "Clamp", c.level, 0xFF0000FF);
        b.bmp.RenderText(2, 2, "Clamp", c.same_as, 0xFF0000FF);
        EXPECT_TRUE(a.SamePixelsAs(b)) << c.level;
    }
    // Level 0 with full opacity: every pixel is either paper or the colour.
    Photo p(200, 40);
    p.bmp.RenderText(2, 2, "Mono", 0, 0xFF0000FF);
    int text = 0;
    for (TColor32 c : p.Pixels()) {
        ASSERT_TRUE(c == kWhite || c == 0xFF0000FF) << std::hex << c;
        text += c != kWhite;
    }
    EXPECT_GT(text, 30);
    // Levels 1 to 4 give partial coverage at the edges.
    for (int32_t level = 1; level <= 4; ++level) {
        Photo q(200, 40);
        q.bmp.RenderText(2, 2, "Grey", level, 0xFF0000FF);
        bool partial = false;
        for (TColor32 c : q.Pixels()) partial |= c != kWhite && c != 0xFF0000FF;
        EXPECT_TRUE(partial) << level;
    }
}

TEST(RenderText, TextBitmapIsTheTextPlusOneSpace) {
    // Level 0: the blended area is exactly the extent of the text and a space;
    // black-on-white at full opacity shows the ink, which stays inside it.
    Photo p(300, 60);
    p.bmp.Font()->SetStyle(platform::fsBold);
    p.bmp.RenderText(10, 7, "Wj|", 0, 0xFF000000);
    const TSize with_space = p.bmp.TextExtent("Wj| ");
    const TRect ink = p.Ink();
    EXPECT_GE(ink.Left, 10);
    EXPECT_GE(ink.Top, 7);
    EXPECT_LE(ink.Right, 10 + p.bmp.TextWidth("Wj|"));
    EXPECT_LE(ink.Bottom, 7 + with_space.cy);

    // Level N: ((E.cx >> N) + 1) x ((E.cy >> N) + 1) for the extent E of the
    // text and a space in the font 2^N times as large.
    for (int32_t level = 1; level <= 4; ++level) {
        Photo q(400, 80);
        q.bmp.RenderText(3, 4, "Wj|", level, 0xFF000000);
        TBitmap32 probe;
        probe.Font()->Assign(q.bmp.Font());
        probe.Font()->SetSize(q.bmp.Font()->Size() << level);
        const TSize e = probe.TextExtent("Wj| ");
        const TRect r = q.Ink();
        EXPECT_LE(r.Right, 3 + (e.cx >> level) + 1) << level;
        EXPECT_LE(r.Bottom, 4 + (e.cy >> level) + 1) << level;
        EXPECT_GE(r.Left, 3) << level;
        EXPECT_GE(r.Top, 4) << level;
    }
}

TEST(RenderText, OpacityZeroEmptyTextAndEmptyTarget) {
    // Opacity 0 and the empty string leave the pixels but signal a change.
    for (const auto& [text, color] : {std::pair<const char*, TColor32>{"Hidden", 0x00FF0000}, {"", 0xFFFF0000}}) {
        Photo p(120, 40);
        p.bmp.RenderText(0, 0, text, 4, color);
        EXPECT_EQ(CountDiffering(p.bmp.Bits(), 120 * 40, kWhite), 0) << text;
        EXPECT_EQ(p.changes, 1) << text;
    }
    // An empty target: nothing happens, the font keeps its handle and quality.
    TBitmap32 empty;
    int changes = 0;
    empty.OnChange = [&](TObject*) { ++changes; };
    const platform::HFONT handle = empty.Font()->Handle();
    empty.RenderText(0, 0, "nothing", 4, 0xFFFF0000);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(empty.Font()->Handle(), handle);
    EXPECT_EQ(empty.Font()->Quality(), platform::DEFAULT_QUALITY);
}

TEST(RenderText, ClippedToTheClipRectAndSafeFarOutside) {
    Photo p(200, 60);
    const TRect clip{40, 10, 120, 40};
    p.bmp.SetClipRect(clip);
    p.bmp.RenderText(20, 0, "WWWWWWWW", 2, 0xFF0000FF);
    const TRect ink = p.Ink();
    ASSERT_LT(ink.Left, ink.Right);
    EXPECT_GE(ink.Left, clip.Left);
    EXPECT_GE(ink.Top, clip.Top);
    EXPECT_LE(ink.Right, clip.Right);
    EXPECT_LE(ink.Bottom, clip.Bottom);
    p.bmp.ResetClipRect();
    for (const TPoint at : {TPoint{-15, -8}, TPoint{190, 50}, TPoint{INT32_MIN, INT32_MIN},
                            TPoint{INT32_MAX, INT32_MAX}, TPoint{-100000, 20}}) {
        Photo q(200, 60);
        q.bmp.RenderText(at.X, at.Y, "WWW", 3, 0xFF0000FF);
        const bool near = at.X > -100 && at.X < 200 && at.Y > -100 && at.Y < 60;
        EXPECT_EQ(CountDiffering(q.bmp.Bits(), 200 * 60, kWhite) > 0, near) << at.X << "," << at.Y;
    }
}

TEST(RenderText, FontEndsSmoothAndWideTwinMatches) {
    Photo p(300, 50);
    p.bmp.Font()->SetSize(20);
    p.bmp.RenderText(0, 0, "Smooth", 0, 0xFF000000);
    EXPECT_EQ(p.bmp.Font()->Quality(), platform::DEFAULT_QUALITY);
    EXPECT_EQ(p.bmp.Font()->Size(), 20);
    EXPECT_EQ(p.bmp.Font()->Name(), "DejaVu Sans");
    // A plain Textout afterwards is antialiased.
    Photo t(300, 50);
    t.bmp.Font()->SetSize(20);
    t.bmp.RenderText(0, 0, "", 0, 0);
    t.bmp.Font()->SetColor(platform::clBlack);
    t.bmp.Textout(0, 0, "Smooth");
    bool grey = false;
    for (TColor32 c : t.Pixels()) grey |= (c & 0xFF) != 0 && (c & 0xFF) != 0xFF;
    EXPECT_TRUE(grey);
    // "Default" is replaced by the platform's default face name.
    t.bmp.Font()->SetName("default");
    t.bmp.RenderText(0, 0, "x", 1, 0xFF000000);
    EXPECT_EQ(t.bmp.Font()->Name(), platform::DefaultFontFaceName());

    for (int32_t level : {0, 3}) {
        Photo a(300, 50), w(300, 50);
        a.bmp.RenderText(4, 4, "Twin text", level, 0xC0008000);
        w.bmp.RenderTextW(4, 4, u"Twin text", level, 0xC0008000);
        EXPECT_TRUE(a.SamePixelsAs(w)) << level;
    }
    // Hangul from a fallback face, in both forms.
    Photo k(300, 60), kw(300, 60);
    k.bmp.RenderText(0, 0, "\xEB\xA9\x94\xEB\xA6\xAC", 4, 0xFF000000);  // 메리
    kw.bmp.RenderTextW(0, 0, u"\uBA54\uB9AC", 4, 0xFF000000);
    EXPECT_GT(CountDiffering(k.bmp.Bits(), 300 * 60, kWhite), 100);
    EXPECT_TRUE(k.SamePixelsAs(kw));
}

TEST(RenderText, AllocationFailureLeavesTargetAndFontAsTheyWere) {
    Photo p(100, 40);
    // A first call gives the target's font and the shared canvas's font their
    // handles; a failed call must leave no more objects than that.
    p.bmp.RenderText(0, 0, "warm", 4, 0x00000000);
    const std::vector<TColor32> before = p.Pixels();
    const int live = platform::LiveGdiObjects();
    for (int32_t level : {0, 4}) {
        platform::FailNextGdiCalls(platform::GdiFailure::DIBSection, 1);
        EXPECT_THROW(p.bmp.RenderText(0, 0, "fail", level, 0xFFFF0000), platform::Exception) << level;
        platform::FailNextGdiCalls(platform::GdiFailure::DIBSection, 0);
        EXPECT_EQ(p.Pixels(), before);
        EXPECT_EQ(p.bmp.Font()->Quality(), platform::DEFAULT_QUALITY) << level;
        EXPECT_EQ(platform::LiveGdiObjects(), live) << level;
    }
    // Successful calls leave no platform objects behind either.
    for (int32_t level = 0; level <= 4; ++level) p.bmp.RenderText(0, 0, "again", level, 0x40FF0000);
    EXPECT_EQ(platform::LiveGdiObjects(), live);
    // Enlarged lines beyond the rasteriser's span range: refused up front,
    // the same way.
    Photo big(50, 20);
    big.bmp.Font()->SetSize(3000);
    EXPECT_THROW(big.bmp.RenderText(0, 0, "WWWWWWWW", 4, 0xFFFF0000), platform::Exception);
    EXPECT_EQ(big.bmp.Font()->Quality(), platform::DEFAULT_QUALITY);
}

TEST(RenderText, LargestCaptionSizeDrawsAtEveryLevel) {
    // The largest size the programs offer (400 points) at every level: the
    // enlarged mask is never made, so each level draws.
    for (int32_t level = 0; level <= 4; ++level) {
        Photo p(700, 700, 0xFF000000);
        p.bmp.Font()->SetName("Arial Black");
        p.bmp.Font()->SetSize(400);
        EXPECT_NO_THROW(p.bmp.RenderText(0, 0, "Mx", level, 0xFFFFFFFF)) << level;
        const TRect ink = p.Ink(0xFF000000);
        EXPECT_GT(ink.Right - ink.Left, 300) << level;
        EXPECT_GT(ink.Bottom - ink.Top, 300) << level;
    }
}

TEST(RenderText, APartOfTheCaptionDrawsAsTheWholeDoes) {
    // Only the part of the caption that lands on the target is made: a small
    // target showing a window of a larger one gets exactly the larger one's
    // pixels there, at every level, with lines, fallback faces and emoji
    // cut at every edge.
    const std::string text = "Wg\xC3\xA9 \xED\x95\x9C\xEA\xB8\x80 \xE4\xB8\xAD\n\xF0\x9F\x8E\x84 Merry Christmas";
    for (int32_t level = 0; level <= 4; ++level) {
        Photo whole(320, 120, 0xFF204060);
        whole.bmp.Font()->SetSize(24);
        whole.bmp.RenderText(6, 4, text, level, 0xC0FFE000);
        for (const TPoint window : {TPoint{40, 10}, TPoint{0, 37}, TPoint{151, 0}, TPoint{203, 61}}) {
            Photo part(73, 41, 0xFF204060);
            part.bmp.Font()->SetSize(24);
            part.bmp.RenderText(6 - window.X, 4 - window.Y, text, level, 0xC0FFE000);
            int differing = 0;
            for (int32_t j = 0; j < part.bmp.Height(); ++j)
                for (int32_t i = 0; i < part.bmp.Width(); ++i)
                    differing += part.bmp.GetPixel(i, j) != whole.bmp.GetPixel(i + window.X, j + window.Y);
            EXPECT_EQ(differing, 0) << "level " << level << " window " << window.X << "," << window.Y;
        }
    }
}

namespace {

// The caption drawn on a flat black photo: red over the glyphs (its red byte
// is the coverage when the caption is opaque), with `effects`.
std::unique_ptr<Photo> Stamped(int32_t level, TColor32 color, const TTextEffects& effects,
                               const std::string& text = "Hg\xC3\xA9!") {
    auto p = std::make_unique<Photo>(200, 130, 0xFF000000);
    p->bmp.Font()->SetName("DejaVu Sans");
    p->bmp.Font()->SetStyle(platform::fsBold);
    p->bmp.Font()->SetSize(28);
    RenderTextWithEffects(&p->bmp, 20, 12, text, level, color, effects);
    return p;
}

}  // namespace

TEST(TextEffects, OutlineSurroundsTheInkAndLeavesTheGlyphsAlone) {
    // Every pixel within the outline's width of the glyphs' ink takes the
    // outline's colour; pixels the glyphs cover fully keep the caption's
    // own pixel, also under half opacity (one layer: no outline shows
    // through a glyph).
    for (int32_t level : {0, 2, 4}) {
        for (double width : {1.0, 3.0, 6.5}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " width " << width);
            const auto coverage = Stamped(level, 0xFFFF0000, {});
            const auto plain = Stamped(level, 0x80FF0000, {});
            TTextEffects outline;
            outline.OutlineWidth = width;
            outline.OutlineColor = 0xFF0000FF;
            const auto outlined = Stamped(level, 0x80FF0000, outline);
            const int32_t w = coverage->bmp.Width(), h = coverage->bmp.Height();
            auto red = [&](int32_t i, int32_t j) { return (coverage->bmp.GetPixel(i, j) >> 16) & 0xFF; };
            int inked = 0;
            for (int32_t j = 0; j < h; ++j)
                for (int32_t i = 0; i < w; ++i) inked += red(i, j) >= 128;
            ASSERT_GT(inked, 100);
            // The distance to the nearest ink, looked for up to width + 2 away.
            const int32_t look = static_cast<int32_t>(width) + 2;
            auto nearest_ink = [&](int32_t i, int32_t j) {
                double nearest = 1e9;
                for (int32_t y = std::max(0, j - look); y <= std::min(h - 1, j + look); ++y)
                    for (int32_t x = std::max(0, i - look); x <= std::min(w - 1, i + look); ++x)
                        if (red(x, y) >= 128) nearest = std::min(nearest, std::hypot(x - i, y - j));
                return nearest;
            };
            int checked_outline = 0, checked_glyph = 0;
            for (int32_t j = 0; j < h; ++j) {
                for (int32_t i = 0; i < w; ++i) {
                    if (red(i, j) == 255) {
                        EXPECT_EQ(outlined->bmp.GetPixel(i, j), plain->bmp.GetPixel(i, j)) << i << "," << j;
                        ++checked_glyph;
                        continue;
                    }
                    if (red(i, j) != 0) continue;
                    const double nearest = nearest_ink(i, j);
                    if (nearest <= width) {
                        // The outline's blue, at the caption's opacity over black.
                        EXPECT_EQ(outlined->bmp.GetPixel(i, j) & 0xFFFFFF, 0x000080u) << i << "," << j;
                        ++checked_outline;
                    } else if (nearest > width + 1.5) {
                        EXPECT_EQ(outlined->bmp.GetPixel(i, j), 0xFF000000u) << i << "," << j;
                    }
                }
            }
            EXPECT_GT(checked_outline, 50);
            EXPECT_GT(checked_glyph, 50);
        }
    }
}

TEST(TextEffects, BlurIsThreeBoxesByHand) {
    // One box of radius 1 is [1 1 1] / 3; three of them [1 3 6 7 6 3 1] / 27,
    // each way: an impulse spreads as that kernel's outer product.
    std::vector<float> plane(9 * 9, 0.0f);
    plane[4 * 9 + 4] = 729.0f;
    TextBoxBlur3(plane, 9, 9, 1);
    const float k[7] = {1, 3, 6, 7, 6, 3, 1};
    for (int32_t j = 0; j < 9; ++j)
        for (int32_t i = 0; i < 9; ++i) {
            const float expected = (i >= 1 && i <= 7 && j >= 1 && j <= 7) ? k[i - 1] * k[j - 1] : 0.0f;
            EXPECT_NEAR(plane[j * 9 + i], expected, 1e-3) << i << "," << j;
        }
}

TEST(TextEffects, DistanceIsEuclidean) {
    std::vector<uint8_t> ink(7 * 5, 0);
    ink[2 * 7 + 1] = 1;
    std::vector<float> d;
    TextDistanceSquared(ink, 7, 5, d);
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(d[j * 7 + i], float((i - 1) * (i - 1) + (j - 2) * (j - 2)));
    std::vector<float> none;
    TextDistanceSquared(std::vector<uint8_t>(6, 0), 3, 2, none);
    for (float v : none) EXPECT_TRUE(std::isinf(v));
}

TEST(TextEffects, ShadowIsTheSilhouetteMovedAndBlurred) {
    // Without blur the shadow is the glyphs' coverage moved by (DX, DY),
    // under the glyphs; with blur it spreads but keeps its weight.
    const auto coverage = Stamped(0, 0xFFFF0000, {});
    TTextEffects hard;
    hard.Shadow = true;
    hard.ShadowX = 5;
    hard.ShadowY = 3;
    hard.ShadowBlur = 0;
    hard.ShadowColor = 0xFF0000FF;
    const auto shadowed = Stamped(0, 0xFFFF0000, hard);
    const int32_t w = coverage->bmp.Width(), h = coverage->bmp.Height();
    int64_t shadow_weight = 0;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const TColor32 own = coverage->bmp.GetPixel(i, j);
            const bool moved = i >= 5 && j >= 3 && coverage->bmp.GetPixel(i - 5, j - 3) != 0xFF000000u;
            const TColor32 got = shadowed->bmp.GetPixel(i, j);
            if (own == 0xFFFF0000u) {
                EXPECT_EQ(got, own);  // the glyph over its shadow
            } else if (own == 0xFF000000u && !moved) {
                EXPECT_EQ(got, own);  // nothing there
            } else if (own == 0xFF000000u) {
                EXPECT_EQ(got, ((coverage->bmp.GetPixel(i - 5, j - 3) >> 16) & 0xFF) | 0xFF000000u);
            }
            shadow_weight += got & 0xFF;
        }
    TTextEffects soft = hard;
    soft.ShadowBlur = 2;
    soft.ShadowX = 40;  // clear of the glyphs, so none of it is hidden
    soft.ShadowY = 40;
    hard.ShadowX = hard.ShadowY = 40;
    const auto blurred = Stamped(0, 0xFFFF0000, soft, "i");
    const auto sharp = Stamped(0, 0xFFFF0000, hard, "i");
    int64_t blurred_weight = 0, sharp_weight = 0, blurred_pixels = 0, sharp_pixels = 0;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            blurred_weight += blurred->bmp.GetPixel(i, j) & 0xFF;
            sharp_weight += sharp->bmp.GetPixel(i, j) & 0xFF;
            blurred_pixels += (blurred->bmp.GetPixel(i, j) & 0xFF) != 0;
            sharp_pixels += (sharp->bmp.GetPixel(i, j) & 0xFF) != 0;
        }
    EXPECT_GT(shadow_weight, 0);
    EXPECT_GT(blurred_pixels, sharp_pixels);
    EXPECT_NEAR(static_cast<double>(blurred_weight), static_cast<double>(sharp_weight), sharp_weight * 0.05);
}

TEST(TextEffects, BoxCoversTheLinesAndThePadding) {
    // The box reaches PAD beyond the lines on every side: from the text's
    // corner to its lines' width and their height.
    for (int32_t level : {0, 4}) {
        TTextEffects box;
        box.Box = true;
        box.BoxPadding = 5;
        box.BoxColor = 0xFF00FF00;
        const auto boxed = Stamped(level, 0xFFFF0000, box, "Ab\nAbcd");
        const TRect ink = boxed->Ink(0xFF000000);
        EXPECT_EQ(ink.Left, 20 - 5);
        EXPECT_EQ(ink.Top, 12 - 5);
        Photo measure(10, 10);
        measure.bmp.Font()->SetName("DejaVu Sans");
        measure.bmp.Font()->SetStyle(platform::fsBold);
        measure.bmp.Font()->SetSize(28);
        const TSize lines = measure.bmp.TextExtent("Ab\nAbcd");
        // (The smoothing levels measure the enlarged font: a pixel's difference.)
        EXPECT_NEAR(ink.Bottom, 12 + lines.cy + 5, level == 0 ? 0 : 1);
        EXPECT_NEAR(ink.Right, 20 + lines.cx + 5, 2);
        // Inside the box and away from the glyphs: the box's colour.
        EXPECT_EQ(boxed->bmp.GetPixel(16, 8), 0xFF00FF00u);
        EXPECT_EQ(boxed->bmp.GetPixel(ink.Right - 1, ink.Bottom - 1), 0xFF00FF00u);
    }
}

TEST(TextEffects, NoEffectsDrawsAsRenderTextAndTooLargeIsRefused) {
    for (int32_t level : {0, 3}) {
        const auto with = Stamped(level, 0xC0FF8000, {});
        Photo direct(200, 130, 0xFF000000);
        direct.bmp.Font()->SetName("DejaVu Sans");
        direct.bmp.Font()->SetStyle(platform::fsBold);
        direct.bmp.Font()->SetSize(28);
        direct.bmp.RenderText(20, 12, "Hg\xC3\xA9!", level, 0xC0FF8000);
        EXPECT_TRUE(with->SamePixelsAs(direct)) << level;
    }
    // A 1000-pixel outline around a wide caption on a 12-megapixel photo
    // would need some 370 MB: refused before anything is drawn.
    Photo big(4000, 3000, 0xFF000000);
    big.bmp.Font()->SetSize(60);
    TTextEffects huge;
    huge.OutlineWidth = 1000;
    const std::vector<TColor32> before = big.Pixels();
    try {
        RenderTextWithEffects(&big.bmp, 10, 10, "Wide wide wide wide wide", 0, 0xFFFFFFFF, huge);
        ADD_FAILURE() << "not refused";
    } catch (const ETextEffectTooLarge& error) {
        EXPECT_EQ(error.Effect(), "outline");
    }
    EXPECT_EQ(big.Pixels(), before);
    EXPECT_NE(big.bmp.Font()->Quality(), platform::NONANTIALIASED_QUALITY);
}

TEST(TextEffects, AbsurdSettingsAreRefusedOrHarmless) {
    // Settings no option allows but a library caller might pass: refused
    // for the memory they would need, or drawing nothing they should not.
    Photo p(120, 60, 0xFF000000);
    TTextEffects shadow;
    shadow.Shadow = true;
    shadow.ShadowX = INT32_MIN;
    shadow.ShadowY = INT32_MAX;
    shadow.ShadowBlur = INT32_MAX;
    EXPECT_THROW(RenderTextWithEffects(&p.bmp, 0, 0, "x", 2, 0xFFFFFFFF, shadow), ETextEffectTooLarge);
    TTextEffects odd;
    odd.OutlineWidth = std::nan("");
    odd.Box = true;
    odd.BoxPadding = -50;
    EXPECT_NO_THROW(RenderTextWithEffects(&p.bmp, INT32_MIN, INT32_MAX, "x", 4, 0xFFFFFFFF, odd));
    EXPECT_NO_THROW(RenderTextWithEffects(&p.bmp, 10, 10, "x", 4, 0xFFFFFFFF, odd));
    TTextEffects wide;
    wide.OutlineWidth = 1e300;
    EXPECT_THROW(RenderTextWithEffects(&p.bmp, 0, 0, "x", 0, 0xFFFFFFFF, wide), ETextEffectTooLarge);
}

// A caption drawn into a bitmap that shows only part of it (the band of a
// photo streamed band by band, the text reaching above and below, or a
// window cutting through the glyphs at the sides too) gives the pixels the
// whole drawing gives, at every level.
TEST(RenderText, APartShownGivesTheWholeDrawingsRows) {
    for (int32_t level = 0; level <= 4; ++level) {
        TBitmap32 whole;
        whole.SetSize(400, 300);
        whole.Clear(0xFF336699);
        auto set_font = [](TBitmap32& b) {
            b.Font()->SetName("DejaVu Sans");
            b.Font()->SetSize(60);
            b.Font()->SetStyle(b.Font()->Style() | platform::fsBold);
        };
        set_font(whole);
        whole.RenderText(20, 15, "Wg\nWg", level, 0x80FF0000);
        // Bands across the whole width, then windows cut at the sides.
        const struct {
            int32_t left, top, width;
        } parts[] = {{0, 7, 400}, {0, 40, 400}, {0, 101, 400}, {0, 150, 400},
                     {47, 30, 61}, {93, 118, 40}, {131, 61, 29}};
        for (const auto& p : parts) {
            TBitmap32 band;
            band.SetSize(p.width, 37);
            band.Clear(0xFF336699);
            set_font(band);
            band.RenderText(20 - p.left, 15 - p.top, "Wg\nWg", level, 0x80FF0000);
            int32_t differing = 0;
            for (int32_t y = 0; y < band.Height() && p.top + y < whole.Height(); ++y)
                for (int32_t x = 0; x < band.Width(); ++x)
                    differing += band.GetPixel(x, y) != whole.GetPixel(p.left + x, p.top + y);
            EXPECT_EQ(differing, 0) << "level " << level << ", part from " << p.left << "," << p.top;
        }
    }
}
