// Every packed level this processor runs, against per-channel versions of the
// packed formulas: exhaustively over weights and channel values where that is
// cheap, the documented examples, every row length 1..40 into guarded
// buffers, and seeded random rows folded into one check per routine.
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

// Each test runs once for every level in PackedLevels(). The fixture's guard binds the dispatched
// routines to that level before the test body runs. It restores the earlier binding when the
// fixture is destroyed, so later suites see the binding they started with.
class PackedBlend : public ::testing::TestWithParam<TBlendLevel> {
protected:
    BlendLevelGuard level{GetParam()};
};

TEST_P(PackedBlend, BindsPackedFormsAtTheRequestedLevel) {
    EXPECT_TRUE(MMX_ACTIVE);
    EXPECT_EQ(BoundBlendLevel(), GetParam());
    EXPECT_EQ(ColorDiv, &ColorDivPlain);  // no packed form
    EXPECT_NE(BlendLineEx, &BlendLineExPlain);
    EXPECT_EQ(Interpolator, &InterpolatorPacked);
    EMMS();  // must be harmless after packed calls
}

// Runs 256^3 (about 16.8 million) cases and stops at the first mismatch with a single message.
// Spread gives the four channels distinct values, so a carry or lane mix shows up. The register
// form is compared with K on all four channels and no shortcuts. The memory form is compared with
// the shortcuts W=0 gives B and W=255 gives F. At W=255, white over opaque black gives (255*255 +
// 128) >> 8 = 254 per colour channel, hence 0xFFFEFEFE.
TEST_P(PackedBlend, InterpolationMixMatchesFormulaForEveryWeightAndChannelPair) {
    for (uint32_t w = 0; w < 256; ++w) {
        for (uint32_t f = 0; f < 256; ++f) {
            for (uint32_t b = 0; b < 256; ++b) {
                const TColor32 F = ref::Spread(f, f), B = ref::Spread(255 - b, b);
                TColor32 mem = B;
                CombineMem(F, mem, w);
                if (CombineReg(F, B, w) != ref::PCombineReg(F, B, w) || mem != ref::PCombineMem(F, B, w)) {
                    ADD_FAILURE() << "w=" << w << std::hex << " F=" << F << " B=" << B;
                    return;
                }
            }
        }
    }
}

// The row kernels themselves over every weight and channel pair: BlendLine
// with every alpha as weight, BlendLineEx with opaque sources, whose weight
// ((255 + 1) * M) >> 8 is M, for every M.
TEST_P(PackedBlend, RowKernelsMatchFormulaForEveryWeightAndChannelPair) {
    // One row holds every channel pair. Pixel i carries foreground channel f = i >> 8 and
    // background channel b = i & 0xFF, so each weight tests all 65536 pairs in one call.
    std::vector<TColor32> src(65536), dst(65536), base(65536);
    for (uint32_t w = 0; w < 256; ++w) {
        for (uint32_t i = 0; i < 65536; ++i) {
            const uint32_t f = i >> 8, b = i & 0xFF;
            src[i] = ref::Spread(w, f);
            base[i] = ref::Spread(255 - f, b);
        }
        // The row routine writes dst in place. Copying base back before each call keeps base as
        // the unchanged background that the reference reads.
        dst = base;
        BlendLine(src.data(), dst.data(), 65536);
        for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(dst[i], ref::PBlendMem(src[i], base[i])) << "alpha " << w << std::hex << " F=" << src[i];
        for (auto& p : src) p |= 0xFF000000;
        dst = base;
        BlendLineEx(src.data(), dst.data(), 65536, w);
        for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(dst[i], ref::PBlendLineExPixel(src[i], base[i], w)) << "M " << w << std::hex << " F=" << src[i];
    }
}

// Covers each of the 256 alphas with 8 random colour pairs and all 256 master weights. The
// register form applies K at the alpha with no shortcut, while the memory form returns B at alpha
// 0 and F at alpha 255.
TEST_P(PackedBlend, AlphaAndMasterWeightsMatchFormulaExhaustively) {
    std::mt19937 rng(17);
    for (uint32_t fa = 0; fa < 256; ++fa) {
        for (int k = 0; k < 8; ++k) {
            const TColor32 F = ref::WithAlpha(rng(), fa), B = rng();
            TColor32 mem = B;
            BlendMem(F, mem);
            ASSERT_EQ(BlendReg(F, B), ref::PBlendReg(F, B)) << std::hex << F << " " << B;
            ASSERT_EQ(mem, ref::PBlendMem(F, B));
            for (uint32_t m = 0; m < 256; ++m) {
                const TColor32 exp = ref::PBlendRegEx(F, B, m);
                TColor32 mem_ex = B;
                BlendMemEx(F, mem_ex, m);
                ASSERT_EQ(BlendRegEx(F, B, m), exp) << std::hex << F << " " << B << " M=" << std::dec << m;
                ASSERT_EQ(mem_ex, fa == 0 ? B : exp);
                // The row form weighs ((F.a + 1) * M) >> 8.
                TColor32 row = B;
                // With alpha 1 and M=128 the row weight is ((1 + 1) * 128) >> 8 = 1. The register
                // form's weight is ((128 + 1) * 1) >> 8 = 0, so it returns B, which is why the row
                // gets its own reference.
                BlendLineEx(&F, &row, 1, m);
                ASSERT_EQ(row, ref::PBlendLineExPixel(F, B, m)) << std::hex << F << " M=" << std::dec << m;
            }
        }
    }
}

// Covers all 65536 alpha pairs with four random colour pairs each. For 0x80FF0000 over 0x800000FF:
// ra = 128 + 128 - 16384/255 = 192 and inv = 65535/192 = 341. Red s = (255*128) >> 8 = 127, and
// (127*341) >> 8 = 169, giving 0xC0A90055.
TEST_P(PackedBlend, MergeKernelMatchesFormulaOverAllAlphaPairs) {
    std::mt19937 rng(19);
    for (uint32_t fa = 0; fa < 256; ++fa) {
        for (uint32_t ba = 0; ba < 256; ++ba) {
            for (int k = 0; k < 4; ++k) {
                const TColor32 F = ref::WithAlpha(rng(), fa), B = ref::WithAlpha(rng(), ba);
                const TColor32 exp = ref::PMergeReg(F, B);
                // The reference returns 0xDEADBEEF when a channel product reaches 65536, so this
                // first shows that the reference stays in byte range for the pair.
                ASSERT_NE(exp, 0xDEADBEEFu);
                ASSERT_EQ(MergeReg(F, B), exp) << std::hex << F << " over " << B;
                TColor32 mem = B;
                MergeMem(F, mem);
                ASSERT_EQ(mem, exp);
                const uint32_t w = rng() & 0xFF, m = rng() & 0xFF;
                // The combined merge is expected to equal a merge whose foreground alpha is
                // replaced by w. The Ex forms are expected to equal a merge with alpha scaled to
                // (A(F) * M) / 255.
                ASSERT_EQ(CombMergeReg(F, B, w), ref::PMergeReg(ref::WithAlpha(F, w), B));
                TColor32 comb_mem = B;
                CombMergeMem(F, comb_mem, w);
                ASSERT_EQ(comb_mem, ref::PMergeReg(ref::WithAlpha(F, w), B));
                ASSERT_EQ(MergeRegEx(F, B, m), ref::PMergeRegEx(F, B, m)) << std::hex << F << " " << B << " " << m;
                TColor32 mem_ex = B;
                MergeMemEx(F, mem_ex, m);
                ASSERT_EQ(mem_ex, ref::PMergeRegEx(F, B, m));
            }
        }
    }
}

// Covers all 65536 channel pairs at 20 fixed alpha pairs and reports only the first pair whose
// packed merge differs from the reference.
TEST_P(PackedBlend, MergeColourSweep) {
    ref::ForMergeColourSweep([](TColor32 F, TColor32 B) { return MergeReg(F, B) == ref::PMergeReg(F, B); });
}

TEST_P(PackedBlend, DocumentedExamples) {
    // The memory form takes the alpha-255 shortcut and copies F, so white over black stays
    // 0xFFFFFFFF. BlendReg instead applies K at weight 255 and yields 0xFFFEFEFE.
    TColor32 blend_mem = 0xFF000000;
    BlendMem(0xFFFFFFFF, blend_mem);
    TColor32 combine_mem = 0x000000FF;
    // Applies K at W=128 on all four channels. Alpha and red give (255*128 + 128) >> 8 = 128, and
    // blue gives (255*256 - 255*128 + 128) >> 8 = 128, so the result is 0x80800080 with alpha
    // mixed too.
    CombineMem(0xFFFF0000, combine_mem, 128);
    const TColor32 row_src = 0x01FF0000;
    TColor32 row_dst = 0xFF0000FF;
    // The weight is ((1 + 1) * 128) >> 8 = 1. Red gives (255 + 128) >> 8 = 1, while alpha and blue
    // each come out 254, giving 0xFE0100FE.
    BlendLineEx(&row_src, &row_dst, 1, 128);
    // In the MergeRegEx case, scaling gives (1 * 128) / 255 = 0, which makes the foreground
    // transparent, so the packed merge returns B unchanged.
    ref::ExpectExamples({
        {"BlendReg opaque white over black", BlendReg(0xFFFFFFFF, 0xFF000000), 0xFFFEFEFE},
        {"BlendMem opaque white over black", blend_mem, 0xFFFFFFFF},
        {"BlendReg alpha 0", BlendReg(0x00FFFFFF, 0x12345678), 0x12345678},
        {"BlendReg half red over blue", BlendReg(0x80FF0000, 0xFF0000FF), 0xC0800080},
        {"BlendReg colour over itself", BlendReg(0x80C8C8C8, 0xFFC8C8C8), 0xC0C8C8C8},
        {"CombineReg W=128", CombineReg(0xFFFF0000, 0x000000FF, 128), 0x80800080},
        {"CombineMem W=128", combine_mem, 0x80800080},
        {"CombineReg W=255", CombineReg(0xFFFFFFFF, 0xFF000000, 255), 0xFFFEFEFE},
        {"BlendRegEx overlay M=80", BlendRegEx(0xFFFF0000, 0xFF808080, 80), 0xFFA85858},
        {"BlendLineEx weight 1", row_dst, 0xFE0100FE},
        {"MergeReg half over half", MergeReg(0x80FF0000, 0x800000FF), 0xC0A90055},
        {"MergeReg small alphas", MergeReg(0x07DCDCDC, 0x05E3E3E3), 0x0CD5D5D5},
        {"MergeRegEx scaled alpha 0", MergeRegEx(0x01FF0000, 0xFF0000FF, 128), 0xFF0000FF},
        {"ColorDiv zero channel", ColorDiv(0x00FF0080, 0x40404040), 0xFF40FF80},
    });
}

// Each packed colour operation must equal its plain form bit for bit over 65536 channel pairs.
// ColorDiv is left out because the binding test shows it stays plain.
TEST_P(PackedBlend, ColourOperationsEqualPlainForEveryChannelPair) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            const TColor32 c1 = ref::Pack(a, b, (a + 85) & 255, (b + 170) & 255);
            const TColor32 c2 = ref::Pack(b, a, (b + 85) & 255, (a + 170) & 255);
            const bool ok = ColorAdd(c1, c2) == ColorAddPlain(c1, c2) && ColorSub(c1, c2) == ColorSubPlain(c1, c2) &&
                            ColorModulate(c1, c2) == ColorModulatePlain(c1, c2) &&
                            ColorMax(c1, c2) == ColorMaxPlain(c1, c2) && ColorMin(c1, c2) == ColorMinPlain(c1, c2) &&
                            ColorDifference(c1, c2) == ColorDifferencePlain(c1, c2) &&
                            ColorExclusion(c1, c2) == ColorExclusionPlain(c1, c2);
            if (!ok) {
                ADD_FAILURE() << std::hex << c1 << " " << c2;
                return;
            }
        }
    }
}

// Row forms through both selection-array elements: every length 0..40 at
// varied offsets (aligned and not), guarded by sentinels.
TEST_P(PackedBlend, RowFormsMatchFormulaAtEveryLengthAndOffset) {
    std::mt19937 rng(23);
    // Uses lengths 0..40 with random offsets 0..7 into a buffer of n + 16 sentinels. Each routine
    // is reached through the selection arrays indexed by combine mode. The Ex lambdas capture M to
    // fit CheckRow's three-argument call.
    for (int32_t n = 0; n <= 40; ++n) {
        for (uint32_t m : {0u, 1u, 80u, 128u, 254u, 255u}) {
            const int offset = static_cast<int>(rng() % 8);
            std::vector<TColor32> src(n), base(n);
            for (auto& p : src) p = ref::RandomPixel(rng);
            for (auto& p : base) p = ref::RandomPixel(rng);
            SCOPED_TRACE(testing::Message() << "M=" << m << " offset " << offset);
            ref::CheckRow("BLEND_LINE[cmBlend]", src, base, offset, BLEND_LINE[cmBlend],
                          [](TColor32 f, TColor32 b) { return ref::PBlendMem(f, b); });
            ref::CheckRow("BLEND_LINE_EX[cmBlend]", src, base, offset,
                          [m](auto s, auto d, int c) { BLEND_LINE_EX[cmBlend](s, d, c, m); },
                          [m](TColor32 f, TColor32 b) { return ref::PBlendLineExPixel(f, b, m); });
            ref::CheckRow("BLEND_LINE[cmMerge]", src, base, offset, BLEND_LINE[cmMerge],
                          [](TColor32 f, TColor32 b) { return ref::PMergeReg(f, b); });
            ref::CheckRow("BLEND_LINE_EX[cmMerge]", src, base, offset,
                          [m](auto s, auto d, int c) { BLEND_LINE_EX[cmMerge](s, d, c, m); },
                          [m](TColor32 f, TColor32 b) { return ref::PMergeRegEx(f, b, m); });
        }
    }
    // A negative count, INT32_MIN included, must leave the destination untouched at every packed
    // level.
    TColor32 src[2] = {0xFFFFFFFF, 0x80FFFFFF}, dst[2] = {1, 2};
    BlendLine(src, dst, -1);
    BlendLineEx(src, dst, -4, 100);
    MergeLine(src, dst, INT32_MIN);
    MergeLineEx(src, dst, -1, 100);
    EXPECT_EQ(dst[0], 1u);
    EXPECT_EQ(dst[1], 2u);
}

// Long random rows, the shortcut runs (all transparent, all opaque) mixed in,
// folded into one comparison per routine; the failing case prints its seed.
TEST_P(PackedBlend, LongRandomRowsMatchFormula) {
    // Uses 200 seeds, each fixing a length in 0..299 and a master weight in 0..255, so a failure
    // can be replayed from its seed alone.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const int32_t n = static_cast<int32_t>(rng() % 300);
        const uint32_t m = rng() % 256;
        std::vector<TColor32> src(n), dst(n);
        const int run_kind = static_cast<int>(seed % 3);  // 0 random, 1 runs of 0/255 alpha, 2 mixed
        for (int32_t i = 0; i < n; ++i) {
            src[i] = ref::RandomPixel(rng);
            // Alpha alternates in runs of 8 pixels: pixels 0..7 get alpha 0, pixels 8..15 get
            // alpha 255, and so on, so whole runs hit each shortcut.
            if (run_kind == 1) src[i] = ref::WithAlpha(src[i], (i / 8) % 2 ? 255 : 0);
            dst[i] = ref::RandomPixel(rng);
        }
        // Each routine writes its own copy, which leaves dst as the background that every
        // reference reads.
        std::vector<TColor32> a = dst, b = dst, c = dst, d = dst;
        BlendLine(src.data(), a.data(), n);
        BlendLineEx(src.data(), b.data(), n, m);
        MergeLine(src.data(), c.data(), n);
        MergeLineEx(src.data(), d.data(), n, m);
        for (int32_t i = 0; i < n; ++i) {
            const bool ok = a[i] == ref::PBlendMem(src[i], dst[i]) &&
                            b[i] == ref::PBlendLineExPixel(src[i], dst[i], m) &&
                            c[i] == ref::PMergeReg(src[i], dst[i]) && d[i] == ref::PMergeRegEx(src[i], dst[i], m);
            ASSERT_TRUE(ok) << "seed " << seed << " pixel " << i;
        }
    }
}

TEST_P(PackedBlend, InterpolatorMatchesLaneFormula) {
    std::mt19937 rng(29);
    for (int k = 0; k < 50000; ++k) {
        const TColor32 p1[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
        const TColor32 p2[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
        // Taking rng() % 257 includes the weight 256 alongside 0..255.
        const uint32_t wx = rng() % 257, wy = rng() % 257;
        ASSERT_EQ(Interpolator(wx, wy, p1, p2), ref::PInterpolate(wx, wy, p1, p2)) << k;
    }
    // Weight 256 selects the left and upper pixels exactly; the packed form
    // at 255 need not.
    const TColor32 p1[2] = {0xFF102030, 0x00FFFFFF}, p2[2] = {0x80808080, 0x11223344};
    // In lane arithmetic, (a - b)*256 + b*256 = a*256. Both passes therefore return p1[0] intact,
    // including its 0xFF alpha.
    EXPECT_EQ(InterpolatorPacked(256, 256, p1, p2), 0xFF102030u);
}

// Names each instantiation after its level, so results read as Levels/PackedBlend.Test/AVX2.
std::string ParamName(const ::testing::TestParamInfo<TBlendLevel>& Info) { return LevelName(Info.param); }

// Only levels up to ProcessorBlendLevel() are listed, so kernels for an extension the processor
// lacks are never run.
INSTANTIATE_TEST_SUITE_P(Levels, PackedBlend, ::testing::ValuesIn(PackedLevels()), ParamName);
// On a processor with no packed level the list is empty, and this keeps googletest from reporting
// the suite as uninstantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PackedBlend);

}  // namespace
