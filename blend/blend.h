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

}  // namespace picture
