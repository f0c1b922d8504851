// The blending module: routine variables through which all compositing is
// called, the selection arrays indexed by TCombineMode, the plain routines
// (callable by name), the weight table of the packed forms, and EMMS.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"

namespace picture {

using TPixelRegOp = TColor32 (*)(TColor32 F, TColor32 B);
using TPixelMemOp = void (*)(TColor32 F, TColor32& B);
using TPixelRegWeightOp = TColor32 (*)(TColor32 F, TColor32 B, uint32_t W);
using TPixelMemWeightOp = void (*)(TColor32 F, TColor32& B, uint32_t W);
using TPixelLineOp = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count);
using TPixelLineWeightOp = void (*)(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M);

// Routine variables, bound once by the module's start-up step.
extern TPixelRegWeightOp CombineReg;
extern TPixelMemWeightOp CombineMem;
extern TPixelRegOp BlendReg;
extern TPixelMemOp BlendMem;
extern TPixelRegWeightOp BlendRegEx;
extern TPixelMemWeightOp BlendMemEx;
extern TPixelLineOp BlendLine;
extern TPixelLineWeightOp BlendLineEx;
extern TPixelRegWeightOp CombMergeReg;
extern TPixelMemWeightOp CombMergeMem;
extern TPixelRegOp MergeReg;
extern TPixelMemOp MergeMem;
extern TPixelRegWeightOp MergeRegEx;
extern TPixelMemWeightOp MergeMemEx;
extern TPixelLineOp MergeLine;
extern TPixelLineWeightOp MergeLineEx;
extern TPixelRegOp ColorAdd;
extern TPixelRegOp ColorSub;
extern TPixelRegOp ColorDiv;
extern TPixelRegOp ColorModulate;
extern TPixelRegOp ColorMax;
extern TPixelRegOp ColorMin;
extern TPixelRegOp ColorDifference;
extern TPixelRegOp ColorExclusion;

// Selection arrays indexed by TCombineMode: [cmBlend], [cmMerge].
extern TPixelRegOp BLEND_REG[2];
extern TPixelMemOp BLEND_MEM[2];
extern TPixelRegWeightOp COMBINE_REG[2];
extern TPixelMemWeightOp COMBINE_MEM[2];
extern TPixelRegWeightOp BLEND_REG_EX[2];
extern TPixelMemWeightOp BLEND_MEM_EX[2];
extern TPixelLineOp BLEND_LINE[2];
extern TPixelLineWeightOp BLEND_LINE_EX[2];

// True when the packed forms are bound.
extern bool MMX_ACTIVE;
// Releases the packed-integer state after a run of blend calls; nothing when
// the plain forms are bound.
void EMMS() noexcept;

// Lighten: alpha unchanged, each colour channel + Amount clamped to 0..255.
TColor32 Lighten(TColor32 C, int32_t Amount);

// The weight table of the packed forms (nil while the plain forms are bound).
extern void* AlphaTable;
extern void* alpha_ptr;
extern void* bias_ptr;

// Chooses the bitmap module's Interpolator (called by its start-up step).
void BindInterpolator();

// Start-up and shut-down of the blending module (processor query included).
void InitializeBlendModule();
void FinalizeBlendModule();

// Fills every routine variable and selection array once: MMX_ACTIVE := the
// processor has the packed forms; then the plain forms, overwritten by each
// packed level the processor has. Part of InitializeBlendModule.
void BindBlendRoutines();

// --- Plain routines, callable by name ---------------------------------------

TColor32 CombineRegPlain(TColor32 F, TColor32 B, uint32_t W) noexcept;
void CombineMemPlain(TColor32 F, TColor32& B, uint32_t W) noexcept;
TColor32 BlendRegPlain(TColor32 F, TColor32 B) noexcept;
void BlendMemPlain(TColor32 F, TColor32& B) noexcept;
TColor32 BlendRegExPlain(TColor32 F, TColor32 B, uint32_t M) noexcept;
void BlendMemExPlain(TColor32 F, TColor32& B, uint32_t M) noexcept;
void BlendLinePlain(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept;
void BlendLineExPlain(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept;
TColor32 CombMergeRegPlain(TColor32 F, TColor32 B, uint32_t W) noexcept;
void CombMergeMemPlain(TColor32 F, TColor32& B, uint32_t W) noexcept;
TColor32 MergeRegPlain(TColor32 F, TColor32 B) noexcept;
void MergeMemPlain(TColor32 F, TColor32& B) noexcept;
TColor32 MergeRegExPlain(TColor32 F, TColor32 B, uint32_t M) noexcept;
void MergeMemExPlain(TColor32 F, TColor32& B, uint32_t M) noexcept;
void MergeLinePlain(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept;
void MergeLineExPlain(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept;
TColor32 ColorAddPlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorSubPlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorDivPlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorModulatePlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorMaxPlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorMinPlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorDifferencePlain(TColor32 C1, TColor32 C2) noexcept;
TColor32 ColorExclusionPlain(TColor32 C1, TColor32 C2) noexcept;

// The two forms of the bilinear interpolator. The portable form takes weights
// above 255 as 255 and mixes with CombineRegPlain; the packed form works on
// 16-bit lanes with unclamped weights (low 16 bits of each weight).
TColor32 InterpolatorPlain(uint32_t WX_256, uint32_t WY_256, const TColor32* C11,
                           const TColor32* C21) noexcept;
TColor32 InterpolatorPacked(uint32_t WX_256, uint32_t WY_256, const TColor32* C11,
                            const TColor32* C21) noexcept;

// --- Instruction-set levels and the test hook --------------------------------

// The levels of the blend routines, lowest first. Packed forms exist from
// SSE2 on; a wider level overwrites only the variables it speeds up.
// AVX512VNNI adds the 16-bit multiply-add-accumulate instruction; the blend
// routines have nothing of their own there, the resampling passes do.
enum class TBlendLevel : uint8_t { Plain, SSE2, AVX2, AVX512, AVX512VNNI };

// The highest level this processor runs (asked once per call of this function).
TBlendLevel ProcessorBlendLevel();
// The level the variables are bound to now.
TBlendLevel BoundBlendLevel();

// The merge row form bound together with a merge routine: for the MergeMem or
// CombMergeMem routine of the current binding, the MergeLine routine bound
// with it, which gives bit for bit what that routine gives pixel by pixel
// (CombMergeMem(F, B, W) being MergeMem of F with alpha W); nullptr for any
// other routine (one put in by a test).
TPixelLineOp BoundMergeLineFor(TPixelMemOp Routine) noexcept;
TPixelLineOp BoundMergeLineFor(TPixelMemWeightOp Routine) noexcept;

// Test hook: rebinds every variable and array at min(Cap, processor level),
// with MMX_ACTIVE, the weight table and Interpolator following the binding,
// then calls every level listener with the new level. Only for tests and
// benchmarks, while no other thread blends.
void BindBlendRoutinesForTesting(TBlendLevel Cap);

// Modules above this one whose own routines follow the blend routines' level
// (the stretched-drawing rows) are told of a new binding through this list:
// the engine's start-up adds them once, the test hook calls them in the
// order added. Adding the same listener twice keeps one entry.
using TBlendLevelListener = void (*)(TBlendLevel Level);
void AddBlendLevelListener(TBlendLevelListener Listener);
void ClearBlendLevelListeners();

}  // namespace picture
