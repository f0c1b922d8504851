// The blending module's state: routine variables, selection arrays, the
// weight table, EMMS, and the start-up binding in layers (plain forms first,
// then each packed level the processor has overwrites what it implements).
#include "blend/blend.h"

#include <cstdlib>

#include "bitmap/bitmap32.h"
#include "blend/blend_packed.h"
#include "blend/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#define PICTURE_X86 1
#endif

namespace picture {

TPixelRegWeightOp CombineReg = nullptr;
TPixelMemWeightOp CombineMem = nullptr;
TPixelRegOp BlendReg = nullptr;
TPixelMemOp BlendMem = nullptr;
TPixelRegWeightOp BlendRegEx = nullptr;
TPixelMemWeightOp BlendMemEx = nullptr;
TPixelLineOp BlendLine = nullptr;
TPixelLineWeightOp BlendLineEx = nullptr;
TPixelRegWeightOp CombMergeReg = nullptr;
TPixelMemWeightOp CombMergeMem = nullptr;
TPixelRegOp MergeReg = nullptr;
TPixelMemOp MergeMem = nullptr;
TPixelRegWeightOp MergeRegEx = nullptr;
TPixelMemWeightOp MergeMemEx = nullptr;
TPixelLineOp MergeLine = nullptr;
TPixelLineWeightOp MergeLineEx = nullptr;
TPixelRegOp ColorAdd = nullptr;
TPixelRegOp ColorSub = nullptr;
TPixelRegOp ColorDiv = nullptr;
TPixelRegOp ColorModulate = nullptr;
TPixelRegOp ColorMax = nullptr;
TPixelRegOp ColorMin = nullptr;
TPixelRegOp ColorDifference = nullptr;
TPixelRegOp ColorExclusion = nullptr;

TPixelRegOp BLEND_REG[2] = {nullptr, nullptr};
TPixelMemOp BLEND_MEM[2] = {nullptr, nullptr};
TPixelRegWeightOp COMBINE_REG[2] = {nullptr, nullptr};
TPixelMemWeightOp COMBINE_MEM[2] = {nullptr, nullptr};
TPixelRegWeightOp BLEND_REG_EX[2] = {nullptr, nullptr};
TPixelMemWeightOp BLEND_MEM_EX[2] = {nullptr, nullptr};
TPixelLineOp BLEND_LINE[2] = {nullptr, nullptr};
TPixelLineWeightOp BLEND_LINE_EX[2] = {nullptr, nullptr};

bool MMX_ACTIVE = false;

void* AlphaTable = nullptr;
void* alpha_ptr = nullptr;
void* bias_ptr = nullptr;

TInterpolator Interpolator = nullptr;

namespace {

TBlendLevel g_bound_level = TBlendLevel::Plain;
// The merge routines of the current binding, for BoundMergeLineFor.
TPixelMemOp g_bound_merge_mem = nullptr;
TPixelMemWeightOp g_bound_comb_merge_mem = nullptr;
TPixelLineOp g_bound_merge_line = nullptr;

// The plain-only build binds the plain routines on every processor.
#ifdef PHOTOSTAMP_PLAIN_ONLY
constexpr TBlendLevel kBuildLevel = TBlendLevel::Plain;
#else
constexpr TBlendLevel kBuildLevel = TBlendLevel::AVX512VNNI;
#endif

constexpr size_t kAlphaTableBytes = 256 * 8 + 8;  // 8 bytes of slack for the alignment

void BuildAlphaTable() {
    if (AlphaTable != nullptr) return;
    AlphaTable = std::malloc(kAlphaTableBytes);
    if (AlphaTable == nullptr) return;  // the packed forms do not read the table
    const auto raw = reinterpret_cast<uintptr_t>(AlphaTable);
    alpha_ptr = reinterpret_cast<void*>((raw + 7) & ~uintptr_t{7});
    auto* words = static_cast<uint32_t*>(alpha_ptr);
    for (uint32_t i = 0; i < 256; ++i) {
        words[2 * i] = i * 0x10001u;
        words[2 * i + 1] = i * 0x10001u;
    }
    bias_ptr = static_cast<uint8_t*>(alpha_ptr) + 1024;
}

// The pointers are cleared with the block so that nothing can read freed memory.
void ReleaseAlphaTable() {
    std::free(AlphaTable);
    AlphaTable = nullptr;
    alpha_ptr = nullptr;
    bias_ptr = nullptr;
}

void BindPlain() {
    CombineReg = CombineRegPlain;
    CombineMem = CombineMemPlain;
    BlendReg = BlendRegPlain;
    BlendMem = BlendMemPlain;
    BlendRegEx = BlendRegExPlain;
    BlendMemEx = BlendMemExPlain;
    BlendLine = BlendLinePlain;
    BlendLineEx = BlendLineExPlain;
    CombMergeReg = CombMergeRegPlain;
    CombMergeMem = CombMergeMemPlain;
    MergeReg = MergeRegPlain;
    MergeMem = MergeMemPlain;
    MergeRegEx = MergeRegExPlain;
    MergeMemEx = MergeMemExPlain;
    MergeLine = MergeLinePlain;
    MergeLineEx = MergeLineExPlain;
    ColorAdd = ColorAddPlain;
    ColorSub = ColorSubPlain;
    ColorDiv = ColorDivPlain;
    ColorModulate = ColorModulatePlain;
    ColorMax = ColorMaxPlain;
    ColorMin = ColorMinPlain;
    ColorDifference = ColorDifferencePlain;
    ColorExclusion = ColorExclusionPlain;
}

// The arrays hold the routines, not the variables: filled after the variables
// have their final values.
void FillSelectionArrays() {
    BLEND_REG[cmBlend] = BlendReg;
    BLEND_REG[cmMerge] = MergeReg;
    BLEND_MEM[cmBlend] = BlendMem;
    BLEND_MEM[cmMerge] = MergeMem;
    COMBINE_REG[cmBlend] = CombineReg;
    COMBINE_REG[cmMerge] = CombMergeReg;
    COMBINE_MEM[cmBlend] = CombineMem;
    COMBINE_MEM[cmMerge] = CombMergeMem;
    BLEND_REG_EX[cmBlend] = BlendRegEx;
    BLEND_REG_EX[cmMerge] = MergeRegEx;
    BLEND_MEM_EX[cmBlend] = BlendMemEx;
    BLEND_MEM_EX[cmMerge] = MergeMemEx;
    BLEND_LINE[cmBlend] = BlendLine;
    BLEND_LINE[cmMerge] = MergeLine;
    BLEND_LINE_EX[cmBlend] = BlendLineEx;
    BLEND_LINE_EX[cmMerge] = MergeLineEx;
}

void BindAt(TBlendLevel Cap) {
    const TBlendLevel processor = ProcessorBlendLevel();
    const TBlendLevel level = Cap < processor ? Cap : processor;
    BindPlain();
    g_bound_level = TBlendLevel::Plain;
    if (level >= TBlendLevel::SSE2 && blend_detail::BindBlendSSE2()) {
        g_bound_level = TBlendLevel::SSE2;
        if (level >= TBlendLevel::AVX2 && blend_detail::BindBlendAVX2()) {
            g_bound_level = TBlendLevel::AVX2;
            if (level >= TBlendLevel::AVX512 && blend_detail::BindBlendAVX512()) {
                g_bound_level = TBlendLevel::AVX512;
                // Nothing of the blend routines changes with VNNI.
                if (level >= TBlendLevel::AVX512VNNI) g_bound_level = TBlendLevel::AVX512VNNI;
            }
        }
    }
    MMX_ACTIVE = g_bound_level != TBlendLevel::Plain;
    g_bound_merge_mem = MergeMem;
    g_bound_comb_merge_mem = CombMergeMem;
    g_bound_merge_line = MergeLine;
    FillSelectionArrays();
}

}  // namespace

// The packed forms are written with SSE2, so they need MMX (the question the
// binding asks) and SSE2; on x86-64 every processor has both.
TBlendLevel ProcessorBlendLevel() {
    if (!HasMMX() || !HasSSE2()) return TBlendLevel::Plain;
    if (!HasAVX2()) return TBlendLevel::SSE2;
    if (!HasAVX512BW()) return TBlendLevel::AVX2;
    return HasAVX512VNNI() ? TBlendLevel::AVX512VNNI : TBlendLevel::AVX512;
}

TBlendLevel BoundBlendLevel() { return g_bound_level; }

TPixelLineOp BoundMergeLineFor(TPixelMemOp Routine) noexcept {
    return Routine != nullptr && Routine == g_bound_merge_mem ? g_bound_merge_line : nullptr;
}

TPixelLineOp BoundMergeLineFor(TPixelMemWeightOp Routine) noexcept {
    return Routine != nullptr && Routine == g_bound_comb_merge_mem ? g_bound_merge_line : nullptr;
}

void BindBlendRoutines() { BindAt(kBuildLevel); }

void BindInterpolator() {
    // The packed form is written with SSE2 like the packed blend forms.
    const bool packed = (HasMMX() || Has3DNow()) && kBuildLevel >= TBlendLevel::SSE2 &&
                        ProcessorBlendLevel() >= TBlendLevel::SSE2;
    Interpolator = packed ? InterpolatorPacked : InterpolatorPlain;
}

namespace {
// Few listeners ever register (one per module above), so a fixed array keeps
// the list free of allocation and static constructors.
constexpr size_t kMaxLevelListeners = 8;
TBlendLevelListener g_level_listeners[kMaxLevelListeners] = {};
size_t g_level_listener_count = 0;
}  // namespace

void AddBlendLevelListener(TBlendLevelListener Listener) {
    if (Listener == nullptr) return;
    for (size_t i = 0; i < g_level_listener_count; ++i)
        if (g_level_listeners[i] == Listener) return;
    if (g_level_listener_count == kMaxLevelListeners) std::abort();  // a start-up fault, not a run-time one
    g_level_listeners[g_level_listener_count++] = Listener;
}

void ClearBlendLevelListeners() { g_level_listener_count = 0; }

void BindBlendRoutinesForTesting(TBlendLevel Cap) {
    BindAt(Cap);
    // Routines of higher modules that follow the blend routines' level.
    for (size_t i = 0; i < g_level_listener_count; ++i) g_level_listeners[i](g_bound_level);
    if (MMX_ACTIVE)
        BuildAlphaTable();
    else
        ReleaseAlphaTable();
    Interpolator = MMX_ACTIVE ? InterpolatorPacked : InterpolatorPlain;
}

void EMMS() noexcept {
#ifdef PICTURE_X86
    if (MMX_ACTIVE) _mm_empty();
#endif
}

void InitializeBlendModule() {
    BindBlendRoutines();
    if (MMX_ACTIVE) BuildAlphaTable();
}

void FinalizeBlendModule() {
    if (AlphaTable != nullptr) ReleaseAlphaTable();
}

}  // namespace picture
