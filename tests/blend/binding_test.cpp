// The processor query over a stand-in processor, the binding of variables and
// arrays at each level, the weight table and EMMS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "blend/cpu.h"
#include "level_guard.h"

using namespace picture;

namespace {

// --- A stand-in processor ----------------------------------------------------

struct FakeCpu {
    // Leaf 1 reports the signature in EAX; the processor family is taken from its bits 8-11.
    bool has_cpuid = true;
    uint32_t signature = 0x00000600;  // family 6
    uint32_t features = 0;            // EDX of leaf 1
    uint32_t max_extended = 0x80000001;
    uint32_t ext_features = 0;  // EDX of leaf $80000001
    // Every leaf asked for is recorded, so a test can check that a leaf was never read.
    std::vector<uint32_t> leaves_read;
};
// The installed source is a function-local static built once. Its lambdas cannot capture each
// scope's FakeCpu, so they read this global, which each scope overwrites.
FakeCpu g_fake;

// The scope installs the fake query source for its lifetime and passes nullptr to the setter when
// it ends.
struct FakeCpuScope {
    explicit FakeCpuScope(const FakeCpu& Cpu) {
        g_fake = Cpu;
        static const TCpuIdSource source{
            [] { return g_fake.has_cpuid; },
            [](uint32_t leaf, uint32_t regs[4]) {
                g_fake.leaves_read.push_back(leaf);
                // All registers start at zero, so any leaf or register the fake does not model
                // reads as zero.
                regs[0] = regs[1] = regs[2] = regs[3] = 0;
                // Leaf 1 gives the signature in EAX and features in EDX, 0x80000000 gives the
                // highest extended leaf in EAX, and 0x80000001 gives the extended features in EDX.
                if (leaf == 1) {
                    regs[0] = g_fake.signature;
                    regs[3] = g_fake.features;
                } else if (leaf == 0x80000000) {
                    regs[0] = g_fake.max_extended;
                } else if (leaf == 0x80000001) {
                    regs[3] = g_fake.ext_features;
                }
            }};
        SetCpuIdSourceForTesting(&source);
    }
    ~FakeCpuScope() { SetCpuIdSourceForTesting(nullptr); }
};

TEST(ProcessorQuery, FeatureBitsFamilyAndCpuidPresence) {
    struct Case {
        const char* name;
        FakeCpu cpu;
        TCPUInstructionSet set;
        bool want;
    };
    const uint32_t all = 0xFFFFFFFF;
    // Family 4 is refused even with every feature bit set. Because only bits 8-11 give the family,
    // 0xF0400 still counts as family 4. Without CPUID, every set is refused, and 3DNow and
    // 3DNowExt are separate bits.
    const Case cases[] = {
        {"MMX bit set", {true, 0x500, CPUISChecks[ciMMX], 0x80000001, 0, {}}, ciMMX, true},
        {"MMX bit clear", {true, 0x500, CPUISChecks[ciSSE], 0x80000001, 0, {}}, ciMMX, false},
        {"SSE", {true, 0x600, CPUISChecks[ciSSE], 0x80000001, 0, {}}, ciSSE, true},
        {"SSE2", {true, 0x600, CPUISChecks[ciSSE2], 0x80000001, 0, {}}, ciSSE2, true},
        {"family 4 with every bit", {true, 0x4FF, all, 0x80000001, all, {}}, ciMMX, false},
        {"family from bits 8-11 only", {true, 0xF0400, all, 0x80000001, all, {}}, ciMMX, false},
        {"no CPUID", {false, 0x600, all, 0x80000001, all, {}}, ciMMX, false},
        {"3DNow", {true, 0x500, 0, 0x80000001, CPUISChecks[ci3DNow], {}}, ci3DNow, true},
        {"3DNowExt", {true, 0x600, 0, 0x80000008, CPUISChecks[ci3DNowExt], {}}, ci3DNowExt, true},
        {"3DNow bit clear", {true, 0x600, all, 0x80000008, CPUISChecks[ci3DNowExt], {}}, ci3DNow, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh scope, so g_fake, including its list of read leaves, starts over.
        FakeCpuScope scope(c.cpu);
        EXPECT_EQ(HasInstructionSet(c.set), c.want) << c.name;
    }
}

TEST(ProcessorQuery, NoExtendedLeafMeansNo3DNowWithoutReadingIt) {
    FakeCpu cpu;
    // A highest extended leaf of 0x80000000 means 0x80000001 is unavailable, so its all-ones
    // features must be ignored and never read.
    cpu.max_extended = 0x80000000;
    cpu.ext_features = 0xFFFFFFFF;
    FakeCpuScope scope(cpu);
    EXPECT_FALSE(Has3DNow());
    EXPECT_FALSE(Has3DNowExt());
    for (uint32_t leaf : g_fake.leaves_read) EXPECT_NE(leaf, 0x80000001u);
}

TEST(ProcessorQuery, AsksTheProcessorOnEveryCall) {
    FakeCpu cpu;
    cpu.features = CPUISChecks[ciMMX];
    FakeCpuScope scope(cpu);
    EXPECT_TRUE(HasMMX());
    // Changing the fake between calls changes the answer, because the source reads g_fake live and
    // nothing is cached.
    g_fake.features = 0;
    EXPECT_FALSE(HasMMX());
}

TEST(ProcessorQuery, WithoutMmxThePlainFormsAreBound) {
    BlendLevelGuard restore(BoundBlendLevel());
    FakeCpu cpu;
    cpu.features = CPUISChecks[ciSSE];  // no MMX
    {
        FakeCpuScope scope(cpu);
        // Even when AVX2 is requested, a processor without MMX gets the plain forms, no MMX flag
        // and no weight table.
        BindBlendRoutinesForTesting(TBlendLevel::AVX2);
        EXPECT_FALSE(MMX_ACTIVE);
        EXPECT_EQ(BlendLine, &BlendLinePlain);
        EXPECT_EQ(AlphaTable, nullptr);
    }
}

#if defined(__x86_64__)
TEST(ProcessorQuery, ThisProcessorHasMmxAndSse2) {
    // MMX, SSE and SSE2 are part of the x86-64 baseline, so the real query must report them here.
    EXPECT_TRUE(HasMMX());
    EXPECT_TRUE(HasSSE());
    EXPECT_TRUE(HasSSE2());
    EXPECT_GE(ProcessorBlendLevel(), TBlendLevel::SSE2);
}

// The streaming sizes of the whole-area writers come from these; the
// last-level cache is at least as large as the second-level one, and VNNI
// is only asked for on top of AVX-512 with the byte and word instructions.
TEST(ProcessorQuery, ThisProcessorNamesItsCachesAndLevels) {
    EXPECT_GT(SecondLevelCacheBytes(), 0u);
    EXPECT_GE(LastLevelCacheBytes(), SecondLevelCacheBytes());
    if (HasAVX512VNNI()) {
        EXPECT_TRUE(HasAVX512BW());
        EXPECT_EQ(ProcessorBlendLevel(), TBlendLevel::AVX512VNNI);
    }
}
#endif

// --- Binding -----------------------------------------------------------------

TEST(Binding, PlainLevelBindsEveryPlainRoutineAndNoTable) {
    BlendLevelGuard level(TBlendLevel::Plain);
    // At the plain level, every routine variable points at its Plain form, and no weight table or
    // aligned pointers exist.
    EXPECT_FALSE(MMX_ACTIVE);
    EXPECT_EQ(AlphaTable, nullptr);
    EXPECT_EQ(alpha_ptr, nullptr);
    EXPECT_EQ(bias_ptr, nullptr);
    EXPECT_EQ(CombineReg, &CombineRegPlain);
    EXPECT_EQ(CombineMem, &CombineMemPlain);
    EXPECT_EQ(BlendReg, &BlendRegPlain);
    EXPECT_EQ(BlendMem, &BlendMemPlain);
    EXPECT_EQ(BlendRegEx, &BlendRegExPlain);
    EXPECT_EQ(BlendMemEx, &BlendMemExPlain);
    EXPECT_EQ(BlendLine, &BlendLinePlain);
    EXPECT_EQ(BlendLineEx, &BlendLineExPlain);
    EXPECT_EQ(CombMergeReg, &CombMergeRegPlain);
    EXPECT_EQ(CombMergeMem, &CombMergeMemPlain);
    EXPECT_EQ(MergeReg, &MergeRegPlain);
    EXPECT_EQ(MergeMem, &MergeMemPlain);
    EXPECT_EQ(MergeRegEx, &MergeRegExPlain);
    EXPECT_EQ(MergeMemEx, &MergeMemExPlain);
    EXPECT_EQ(MergeLine, &MergeLinePlain);
    EXPECT_EQ(MergeLineEx, &MergeLineExPlain);
    EXPECT_EQ(ColorAdd, &ColorAddPlain);
    EXPECT_EQ(ColorSub, &ColorSubPlain);
    EXPECT_EQ(ColorDiv, &ColorDivPlain);
    EXPECT_EQ(ColorModulate, &ColorModulatePlain);
    EXPECT_EQ(ColorMax, &ColorMaxPlain);
    EXPECT_EQ(ColorMin, &ColorMinPlain);
    EXPECT_EQ(ColorDifference, &ColorDifferencePlain);
    EXPECT_EQ(ColorExclusion, &ColorExclusionPlain);
    EXPECT_EQ(Interpolator, &InterpolatorPlain);
    EMMS();  // does nothing
}

TEST(Binding, SelectionArraysHoldTheRoutinesOfTheirTwoVariables) {
    std::vector<TBlendLevel> levels{TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    for (TBlendLevel l : levels) {
        BlendLevelGuard level(l);
        SCOPED_TRACE(LevelName(l));
        // Each selection array is indexed by combine mode, holding the blend form at cmBlend and
        // the merge form at cmMerge.
        EXPECT_EQ(BLEND_REG[cmBlend], BlendReg);
        EXPECT_EQ(BLEND_REG[cmMerge], MergeReg);
        EXPECT_EQ(BLEND_MEM[cmBlend], BlendMem);
        EXPECT_EQ(BLEND_MEM[cmMerge], MergeMem);
        EXPECT_EQ(COMBINE_REG[cmBlend], CombineReg);
        EXPECT_EQ(COMBINE_REG[cmMerge], CombMergeReg);
        EXPECT_EQ(COMBINE_MEM[cmBlend], CombineMem);
        EXPECT_EQ(COMBINE_MEM[cmMerge], CombMergeMem);
        EXPECT_EQ(BLEND_REG_EX[cmBlend], BlendRegEx);
        EXPECT_EQ(BLEND_REG_EX[cmMerge], MergeRegEx);
        EXPECT_EQ(BLEND_MEM_EX[cmBlend], BlendMemEx);
        EXPECT_EQ(BLEND_MEM_EX[cmMerge], MergeMemEx);
        EXPECT_EQ(BLEND_LINE[cmBlend], BlendLine);
        EXPECT_EQ(BLEND_LINE[cmMerge], MergeLine);
        EXPECT_EQ(BLEND_LINE_EX[cmBlend], BlendLineEx);
        EXPECT_EQ(BLEND_LINE_EX[cmMerge], MergeLineEx);
        // The arrays hold routines: assigning a variable later leaves them alone.
        const TPixelLineOp saved = BlendLine;
        // The arrays hold copies of the routine pointers, not references to the variables.
        // BlendLine is restored before the guard ends so that nothing calls a null routine.
        BlendLine = nullptr;
        EXPECT_EQ(BLEND_LINE[cmBlend], saved);
        BlendLine = saved;
    }
}

TEST(Binding, PackedLevelBuildsTheAlignedWeightTable) {
    if (PackedLevels().empty()) GTEST_SKIP() << "no packed level on this processor";
    BlendLevelGuard level(PackedLevels().front());
    ASSERT_TRUE(MMX_ACTIVE);
    ASSERT_NE(AlphaTable, nullptr);
    const auto raw = reinterpret_cast<uintptr_t>(AlphaTable);
    const auto aligned = reinterpret_cast<uintptr_t>(alpha_ptr);
    // alpha_ptr is AlphaTable rounded up to a multiple of 8, so it lies 0-7 bytes past the raw
    // pointer.
    EXPECT_EQ(aligned % 8, 0u);
    EXPECT_GE(aligned, raw);
    EXPECT_LT(aligned - raw, 8u);
    // Entry i is four 16-bit lanes, each holding i, so the table spans 256 × 8 = 2048 bytes.
    const auto* words = static_cast<const uint16_t*>(alpha_ptr);
    for (int i = 0; i < 256; ++i)
        for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(words[4 * i + lane], i) << i;
    // 1024 bytes is 128 entries of 8 bytes, so bias_ptr points at entry 128, whose four lanes hold
    // 128.
    EXPECT_EQ(static_cast<const uint8_t*>(bias_ptr), static_cast<const uint8_t*>(alpha_ptr) + 1024);
    const auto* bias = static_cast<const uint16_t*>(bias_ptr);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(bias[lane], 128);
}

TEST(Binding, DefaultBindingFollowsTheProcessor) {
    // The engine environment started the module with the real query; the
    // plain-only build binds the plain forms on purpose.
    if (BoundBlendLevel() == TBlendLevel::Plain && ProcessorBlendLevel() != TBlendLevel::Plain)
        GTEST_SKIP() << "plain-only build";
    EXPECT_EQ(BoundBlendLevel(), ProcessorBlendLevel());
    // MMX_ACTIVE is true exactly when a packed level is bound, and only then does the weight table
    // exist.
    EXPECT_EQ(MMX_ACTIVE, BoundBlendLevel() != TBlendLevel::Plain);
    EXPECT_EQ(MMX_ACTIVE, AlphaTable != nullptr);
}

}  // namespace

namespace {

// Weights and master alphas above 255 lie outside the contract; every binding
// takes them as 255 (the merge combine keeps the low byte of W).
TEST(Binding, WeightsAbove255ActAs255AtEveryLevel) {
    std::vector<TBlendLevel> levels{TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    const TColor32 F = 0xC0FF4020, B = 0x80102030;
    for (TBlendLevel l : levels) {
        BlendLevelGuard level(l);
        SCOPED_TRACE(LevelName(l));
        for (uint32_t big : {256u, 300u, 0xFFFFFFFFu}) {
            EXPECT_EQ(CombineReg(F, B, big), CombineReg(F, B, 255));
            EXPECT_EQ(BlendRegEx(F, B, big), BlendRegEx(F, B, 255));
            EXPECT_EQ(MergeRegEx(F, B, big), MergeRegEx(F, B, 255));
            // The merge combine keeps only the low byte: 256 acts as 0, 300 as 44, and 0xFFFFFFFF
            // as 255.
            EXPECT_EQ(CombMergeReg(F, B, big), CombMergeReg(F, B, big & 0xFF));
            TColor32 a = B, b = B;
            CombineMem(F, a, big);
            CombineMem(F, b, 255);
            EXPECT_EQ(a, b);
            const TColor32 row[9] = {F, F, F, F, F, F, F, F, F};
            TColor32 x[9], y[9];
            std::fill(x, x + 9, B);
            std::fill(y, y + 9, B);
            BlendLineEx(row, x, 9, big);
            BlendLineEx(row, y, 9, 255);
            EXPECT_TRUE(std::equal(x, x + 9, y));
            // x and y are equal after the blend pass, so merging onto them again still compares
            // like with like.
            MergeLineEx(row, x, 9, big);
            MergeLineEx(row, y, 9, 255);
            EXPECT_TRUE(std::equal(x, x + 9, y));
        }
    }
}

}  // namespace
