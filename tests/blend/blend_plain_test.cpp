// The plain routines against per-channel versions of their formulas: the mixes
// exhaustively over weight and channel values, the alpha and master-alpha
// pairs exhaustively with varied colours, the documented examples, and the row
// forms over every length 1..40 into guarded buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "level_guard.h"
#include "reference.h"

using namespace picture;
namespace ref = blend_ref;

namespace {

// Binds every dispatched routine to the plain level for each test, so calls through dispatched
// names such as CombineMem reach the plain forms. The guard restores the previous binding
// afterwards.
class PlainBlend : public ::testing::Test {
protected:
    BlendLevelGuard level{TBlendLevel::Plain};
};

// The plain reference rounds each term separately. At W=128, foreground red 255 gives (255*128 +
// 128) >> 8 = 128 and background blue 255 gives (255*127 + 128) >> 8 = 127. So 0xFFFF0000 over
// 0x000000FF is 0x8080007F from the register form. The memory form mixes only three channels and
// leaves alpha 0.
TEST_F(PlainBlend, TwoTermMixesMatchFormulaForEveryWeightAndChannelPair) {
    for (uint32_t w = 0; w < 256; ++w) {
        for (uint32_t f = 0; f < 256; ++f) {
            for (uint32_t b = 0; b < 256; ++b) {
                const TColor32 F = ref::Spread(f, f), B = ref::Spread(255 - b, b);
                const TColor32 reg = CombineRegPlain(F, B, w);
                TColor32 mem = B;
                CombineMemPlain(F, mem, w);
                // A reference channel sum above 255 returns 0xDEADBEEF, so a channel that would
                // carry also shows up as a mismatch here.
                if (reg != ref::CombineReg(F, B, w) || mem != ref::CombineMem(F, B, w)) {
                    ADD_FAILURE() << "w=" << w << " F=" << std::hex << F << " B=" << B << " reg=" << reg
                                  << " mem=" << mem;
                    return;
                }
            }
        }
    }
}

// The reference copies F at alpha 255 and B at alpha 0, and otherwise mixes all four channels at
// the alpha. The Ex form weighs ((M + 1) * alpha) >> 8 on three channels with alpha left 0. So
// opaque white over black at M=255 gets weight 255 and gives 0x00FEFEFE.
TEST_F(PlainBlend, AlphaAndMasterWeightsMatchFormulaExhaustively) {
    std::mt19937 rng(7);
    for (uint32_t fa = 0; fa < 256; ++fa) {
        for (int k = 0; k < 8; ++k) {
            const TColor32 F = ref::WithAlpha(rng(), fa), B = rng();
            const TColor32 exp_blend = ref::BlendReg(F, B);
            TColor32 mem = B;
            BlendMemPlain(F, mem);
            ASSERT_EQ(BlendRegPlain(F, B), exp_blend) << std::hex << F << " " << B;
            ASSERT_EQ(mem, exp_blend);
            for (uint32_t m = 0; m < 256; ++m) {
                const TColor32 exp = ref::BlendRegEx(F, B, m);
                TColor32 mem_ex = B;
                BlendMemExPlain(F, mem_ex, m);
                ASSERT_EQ(BlendRegExPlain(F, B, m), exp) << std::hex << F << " " << B << " M=" << std::dec << m;
                ASSERT_EQ(mem_ex, exp);
            }
        }
    }
}

// For 0x80FF0000 over 0x800000FF: ra = 192 and inv = 65536/192 = 341. Blue has bp = 127, and
// 128*(0 - 127) = -16256 floors to -64 after division by 256. So x = 63 and (63*341) >> 8 = 83,
// giving 0xC0A90053 where the packed reference gets 0x55.
TEST_F(PlainBlend, MergeMatchesFormulaOverAllAlphaPairs) {
    std::mt19937 rng(11);
    for (uint32_t fa = 0; fa < 256; ++fa) {
        for (uint32_t ba = 0; ba < 256; ++ba) {
            for (int k = 0; k < 4; ++k) {
                const TColor32 F = ref::WithAlpha(rng(), fa), B = ref::WithAlpha(rng(), ba);
                const TColor32 exp = ref::MergeReg(F, B);
                // Checks that the reference stays in byte range for this pair before it is used as
                // the expectation.
                ASSERT_NE(exp, 0xDEADBEEFu) << std::hex << F << " " << B;
                ASSERT_EQ(MergeRegPlain(F, B), exp) << std::hex << F << " " << B;
                TColor32 mem = B;
                MergeMemPlain(F, mem);
                ASSERT_EQ(mem, exp);
                const uint32_t w = rng() & 0xFF;
                // The combined merge must equal a merge whose foreground alpha is replaced by w.
                ASSERT_EQ(CombMergeRegPlain(F, B, w), ref::MergeReg(ref::WithAlpha(F, w), B));
                const uint32_t m = rng() & 0xFF;
                ASSERT_EQ(MergeRegExPlain(F, B, m), ref::MergeRegEx(F, B, m))
                    << std::hex << F << " " << B << " M=" << std::dec << m;
            }
        }
    }
}

// Uses the same 20 alpha pairs and 65536 channel pairs as the packed sweep, and also fails when
// the reference leaves byte range.
TEST_F(PlainBlend, MergeColourSweepStaysInRange) {
    ref::ForMergeColourSweep([](TColor32 F, TColor32 B) {
        const TColor32 exp = ref::MergeReg(F, B);
        return exp != 0xDEADBEEFu && MergeRegPlain(F, B) == exp;
    });
}

TEST_F(PlainBlend, DocumentedExamples) {
    TColor32 mem = 0x000000FF;
    // This call goes through the dispatched name, which the fixture binds to the plain form.
    CombineMem(0xFFFF0000, mem, 128);
    TColor32 line_dst[3] = {0xFF808080, 0xFF808080, 0xFF808080};
    const TColor32 line_src[3] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    // The weight is ((80 + 1) * 255) >> 8 = 80. Red sums (255*80 + 128) >> 8 = 80 and (128*175 +
    // 128) >> 8 = 88 into 168, which is 0xA8. Green and blue get 88 each from the grey, and alpha
    // ends 0.
    BlendLineEx(line_src, line_dst, 3, 80);
    const TColor32 c1 = 0x80C08040, c2 = 0x80808080;
    // With alpha 1 at M=128, MergeRegEx scales alpha to 0 but still runs the merge steps, with ra
    // = 255 and inv = 257. Blue 255 becomes (254*257) >> 8 = 254, so the result is 0xFF0000FE.
    ref::ExpectExamples({
        {"BlendReg half red over blue", BlendReg(0x80FF0000, 0xFF0000FF), 0xBF80007F},
        {"BlendReg colour over itself", BlendReg(0x80C8C8C8, 0xFFC8C8C8), 0xBFC7C7C7},
        {"BlendReg alpha 0", BlendReg(0x00123456, 0x89ABCDEF), 0x89ABCDEF},
        {"BlendReg alpha 255", BlendReg(0xFF123456, 0x89ABCDEF), 0xFF123456},
        {"BlendRegEx M=255", BlendRegEx(0xFFFFFFFF, 0xFF000000, 255), 0x00FEFEFE},
        {"BlendRegEx overlay M=80", BlendRegEx(0xFFFF0000, 0xFF808080, 80), 0x00A85858},
        {"BlendLineEx overlay M=80", line_dst[2], 0x00A85858},
        {"CombineReg W=128", CombineReg(0xFFFF0000, 0x000000FF, 128), 0x8080007F},
        {"CombineMem W=128", mem, 0x0080007F},
        {"MergeReg half over half", MergeReg(0x80FF0000, 0x800000FF), 0xC0A90053},
        {"MergeReg half over opaque", MergeReg(0x80FF0000, 0xFF0000FF), 0xFF7F007F},
        {"MergeRegEx scaled alpha 0", MergeRegEx(0x01FF0000, 0xFF0000FF, 128), 0xFF0000FE},
        {"CombMergeReg W=0", CombMergeReg(0xFF123456, 0x80ABCDEF, 0), 0x80ABCDEF},
        {"ColorDiv zero channel", ColorDiv(0x00FF0080, 0x40404040), 0xFF40FF80},
        {"ColorAdd", ColorAdd(c1, c2), 0xFFFFFFC0},
        {"ColorSub", ColorSub(c1, c2), 0x00400000},
        {"ColorSub swapped", ColorSub(c2, c1), 0x00000040},
        {"ColorDiv", ColorDiv(c1, c2), 0xFFAAFFFF},
        {"ColorDiv swapped", ColorDiv(c2, c1), 0xFFFFFF80},
        {"ColorModulate", ColorModulate(c1, c2), 0x40604020},
        {"ColorMax", ColorMax(c1, c2), 0x80C08080},
        {"ColorMin", ColorMin(c1, c2), 0x80808040},
        {"ColorDifference", ColorDifference(c1, c2), 0x00400040},
        {"ColorExclusion", ColorExclusion(c1, c2), 0x80808080},
        {"Lighten +32", Lighten(0x80F01020, 32), 0x80FF3040},
        {"Lighten -32", Lighten(0xFF102030, -32), 0xFF000010},
    });
}

// Builds each expectation per channel, alpha included, then compares all eight operations together
// and stops at the first failing pair.
TEST_F(PlainBlend, ColourOperationsMatchFormulaForEveryChannelPair) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            const TColor32 c1 = ref::Pack(a, b, (a + 85) & 255, (b + 170) & 255);
            const TColor32 c2 = ref::Pack(b, a, (b + 85) & 255, (a + 170) & 255);
            TColor32 add = 0, sub = 0, div = 0, mod = 0, mx = 0, mn = 0, dif = 0, exc = 0;
            for (int i = 0; i < 4; ++i) {
                const int x = static_cast<int>(ref::Ch(c1, i)), y = static_cast<int>(ref::Ch(c2, i));
                const int s = 8 * i;
                add |= static_cast<TColor32>(std::min(255, x + y)) << s;
                sub |= static_cast<TColor32>(std::max(0, x - y)) << s;
                // Divides c2's channel by c1's, scaled by 256 and capped at 255, and a zero
                // divisor gives 255. For c1 = 0x80C08040 and c2 = 0x80808080, red is 128*256/192 =
                // 170, so the result is 0xFFAAFFFF.
                div |= static_cast<TColor32>(x == 0 ? 255 : std::min(255, (y * 256) / x)) << s;
                mod |= static_cast<TColor32>((x * y) >> 8) << s;
                mx |= static_cast<TColor32>(std::max(x, y)) << s;
                mn |= static_cast<TColor32>(std::min(x, y)) << s;
                dif |= static_cast<TColor32>(std::abs(x - y)) << s;
                exc |= static_cast<TColor32>(x + y - ((x * y) >> 7)) << s;
            }
            const bool ok = ColorAdd(c1, c2) == add && ColorSub(c1, c2) == sub && ColorDiv(c1, c2) == div &&
                            ColorModulate(c1, c2) == mod && ColorMax(c1, c2) == mx && ColorMin(c1, c2) == mn &&
                            ColorDifference(c1, c2) == dif && ColorExclusion(c1, c2) == exc;
            if (!ok) {
                ADD_FAILURE() << std::hex << c1 << " " << c2;
                return;
            }
        }
    }
}

// Amounts reach INT32_MIN and INT32_MAX. The expectation adds in 64 bits so the sum cannot
// overflow, clamps each colour channel to 0..255 and keeps alpha.
TEST_F(PlainBlend, LightenClampsColourAndKeepsAlpha) {
    for (int amount : {-1000, -256, -1, 0, 1, 255, 256, 1000, INT32_MIN, INT32_MAX}) {
        for (uint32_t v = 0; v < 256; v += 15) {
            const TColor32 c = ref::Spread(v ^ 0x5A, v);
            TColor32 want = c & 0xFF000000;
            for (int i = 0; i < 3; ++i) {
                const int64_t x = int64_t{ref::Ch(c, i)} + amount;
                want |= static_cast<TColor32>(x < 0 ? 0 : x > 255 ? 255 : x) << (8 * i);
            }
            ASSERT_EQ(Lighten(c, amount), want) << amount << " " << std::hex << c;
        }
    }
}

// Row forms: every length 0..40, with sentinels before and after the row.
TEST_F(PlainBlend, RowFormsMatchPixelFormsAtEveryLength) {
    std::mt19937 rng(3);
    for (int32_t n = 0; n <= 40; ++n) {
        for (uint32_t m : {0u, 1u, 80u, 128u, 254u, 255u}) {
            std::vector<TColor32> src(n), base(n);
            for (auto& p : src) p = ref::RandomPixel(rng);
            for (auto& p : base) p = ref::RandomPixel(rng);
            SCOPED_TRACE(testing::Message() << "M=" << m);
            // Offset 4 places the row four pixels into a buffer of n + 16 sentinels, which leaves
            // sentinels on both sides for every length.
            ref::CheckRow("BlendLine", src, base, 4, BlendLinePlain,
                          [](TColor32 f, TColor32 b) { return ref::BlendReg(f, b); });
            ref::CheckRow("BlendLineEx", src, base, 4, [m](auto s, auto d, int c) { BlendLineExPlain(s, d, c, m); },
                          [m](TColor32 f, TColor32 b) { return ref::BlendRegEx(f, b, m); });
            ref::CheckRow("MergeLine", src, base, 4, MergeLinePlain,
                          [](TColor32 f, TColor32 b) { return ref::MergeReg(f, b); });
            ref::CheckRow("MergeLineEx", src, base, 4, [m](auto s, auto d, int c) { MergeLineExPlain(s, d, c, m); },
                          [m](TColor32 f, TColor32 b) { return ref::MergeRegEx(f, b, m); });
        }
    }
    // A negative count touches nothing.
    TColor32 src[2] = {0xFFFFFFFF, 0xFFFFFFFF}, dst[2] = {1, 2};
    BlendLinePlain(src, dst, -5);
    BlendLineExPlain(src, dst, -1, 100);
    MergeLinePlain(src, dst, -1);
    MergeLineExPlain(src, dst, INT32_MIN, 100);
    EXPECT_EQ(dst[0], 1u);
    EXPECT_EQ(dst[1], 2u);
}

TEST_F(PlainBlend, PortableInterpolatorIsCombineOfCombines) {
    std::mt19937 rng(5);
    for (int k = 0; k < 20000; ++k) {
        const TColor32 p1[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
        const TColor32 p2[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
        // Weights run 0..299, so values past 255 are covered. The expectation clamps them to 255,
        // where the reference combine returns its first argument, so any weight of 255 or more
        // selects p1[0] exactly.
        const uint32_t wx = rng() % 300, wy = rng() % 300;
        const uint32_t cx = std::min(wx, 255u), cy = std::min(wy, 255u);
        const TColor32 want =
            ref::CombineReg(ref::CombineReg(p1[0], p1[1], cx), ref::CombineReg(p2[0], p2[1], cx), cy);
        ASSERT_EQ(InterpolatorPlain(wx, wy, p1, p2), want) << k;
    }
    EXPECT_EQ(Interpolator, &InterpolatorPlain);  // bound with the plain forms
}

}  // namespace
