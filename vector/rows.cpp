// Solid-colour rows: the choice of kernel for a blended run or fill, and the
// plain kernels. Each kernel gives exactly the per-pixel routine it stands in
// for; the choice is made once per call from the routine that is bound.
#include "vector/vector_internal.h"

#include "blend/lane_scale.h"

namespace picture::vector_detail {

using namespace lane_scale;

void SolidRowMixFullPlain(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept {
    const uint32_t f = ScaleAll(F, W), inv = 255 - W;
    for (int32_t i = 0; i < Count; ++i) Dst[i] = f + ScaleAll(Dst[i], inv);
}

void SolidRowMixColorPlain(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept {
    const uint32_t f = ScaleColor(F, W), inv = 255 - W;
    for (int32_t i = 0; i < Count; ++i) Dst[i] = f + ScaleColor(Dst[i], inv);
}

void SolidRowLerpPacked(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept {
    // B.c * 256 + (F.c - B.c) * w + 128 equals B.c * (256 - w) + F.c * w + 128
    // and stays below 65536, so the F term is worked out once.
    uint32_t fw[4];
    for (int c = 0; c < 4; ++c) fw[c] = ((F >> (8 * c)) & 0xFF) * W + 128;
    const uint32_t inv = 256 - W;
    for (int32_t i = 0; i < Count; ++i) {
        const TColor32 b = Dst[i];
        TColor32 r = 0;
        for (int c = 0; c < 4; ++c) r |= ((((b >> (8 * c)) & 0xFF) * inv + fw[c]) >> 8) << (8 * c);
        Dst[i] = r;
    }
}

void TSolidRow::Run(TColor32* Dst, int32_t Count) const noexcept {
    if (Count <= 0) return;
    switch (kind) {
        case Kind::Nothing:
            return;
        case Kind::Store:
            FillLongword(Dst, Count, color);
            return;
        case Kind::Plain:
            SolidRowMixFullPlain(color, weight, Dst, Count);
            return;
        case Kind::PlainColor:
            SolidRowMixColorPlain(color, weight, Dst, Count);
            return;
        case Kind::Packed:
            lerp_kernel(color, weight, Dst, Count);
            return;
        case Kind::MergePacked: {
            const int32_t done = merge_kernel(color, Dst, Count);
            if (done == Count) return;
            Dst += done;
            Count -= done;
        }
            [[fallthrough]];
        case Kind::MergeRow: {
            // The row form reads its source pixels from memory: one block of
            // the colour serves every piece of the run.
            constexpr int32_t kBlock = 64;
            TColor32 source[kBlock];
            const int32_t filled = Count < kBlock ? Count : kBlock;
            for (int32_t i = 0; i < filled; ++i) source[i] = color;
            for (int32_t i = 0; i < Count; i += kBlock)
                merge_line(source, Dst + i, Count - i < kBlock ? Count - i : kBlock);
            return;
        }
        case Kind::CallBlend:
            for (int32_t i = 0; i < Count; ++i) blend(color, Dst[i]);
            return;
        case Kind::CallCombine:
            for (int32_t i = 0; i < Count; ++i) combine(color, Dst[i], weight);
            return;
    }
}

namespace {

// The packed lerp kernel of the bound level.
void ChooseLerpRow(TSolidRow& Row) noexcept {
    Row.lerp_kernel = SolidRowLerpPacked;
#ifdef VECTOR_X86
    const TBlendLevel level = BoundBlendLevel();
    Row.lerp_kernel = level >= TBlendLevel::AVX512 ? SolidRowLerpAVX512
                    : level >= TBlendLevel::AVX2   ? SolidRowLerpAVX2
                                                   : SolidRowLerpSSE2;
#endif
}

// A row of the bound merge routine with the colour C (its alpha the weight):
// the packed merge kernel's shortcuts for alpha 0 and 255 (which the plain
// merge shares) and its vector kernel where the bound level has one; the
// bound row form otherwise.
void ChooseMergeRow(TSolidRow& Row) noexcept {
    const uint32_t a = Row.color >> 24;
    Row.kind = TSolidRow::Kind::MergeRow;
    if (a == 0) {
        Row.kind = TSolidRow::Kind::Nothing;
    } else if (a == 255) {
        Row.kind = TSolidRow::Kind::Store;
    } else if (MMX_ACTIVE) {
#ifdef VECTOR_X86
        const TBlendLevel level = BoundBlendLevel();
        Row.merge_kernel = level >= TBlendLevel::AVX512 ? SolidRowMergeAVX512
                         : level >= TBlendLevel::AVX2   ? SolidRowMergeAVX2
                                                        : nullptr;
        if (Row.merge_kernel != nullptr) Row.kind = TSolidRow::Kind::MergePacked;
#endif
    }
}

}  // namespace

TSolidRow BlendSolidRow(TColor32 Color, TCombineMode Mode) noexcept {
    TSolidRow row;
    row.color = Color;
    row.blend = BLEND_MEM[Mode];
    const uint32_t a = Color >> 24;
    // Both the plain and the packed BlendMem leave B alone at alpha 0 and
    // store F at alpha 255.
    const bool plain = row.blend == BlendMemPlain;
    const bool packed = MMX_ACTIVE && row.blend == BlendMem;
    if (plain || packed) {
        row.weight = a;
        row.kind = a == 0 ? TSolidRow::Kind::Nothing
                 : a == 255 ? TSolidRow::Kind::Store
                 : plain ? TSolidRow::Kind::Plain : TSolidRow::Kind::Packed;
        if (row.kind == TSolidRow::Kind::Packed) ChooseLerpRow(row);
    } else if ((row.merge_line = BoundMergeLineFor(row.blend)) != nullptr) {
        ChooseMergeRow(row);
    } else {
        row.kind = TSolidRow::Kind::CallBlend;
    }
    return row;
}

TSolidRow CombineSolidRow(TColor32 Color, uint32_t Weight, TCombineMode Mode) noexcept {
    TSolidRow row;
    row.color = Color;
    row.weight = Weight;
    row.combine = COMBINE_MEM[Mode];
    // Both CombineMem forms take weights above 255 as 255, leave B alone at
    // weight 0 and store F at 255.
    const bool plain = row.combine == CombineMemPlain;
    const bool packed = MMX_ACTIVE && row.combine == CombineMem;
    if (plain || packed) {
        const uint32_t w = Weight > 255 ? 255 : Weight;
        row.weight = w;
        row.kind = w == 0 ? TSolidRow::Kind::Nothing
                 : w == 255 ? TSolidRow::Kind::Store
                 : plain ? TSolidRow::Kind::PlainColor : TSolidRow::Kind::Packed;
        if (row.kind == TSolidRow::Kind::Packed) ChooseLerpRow(row);
    } else if ((row.merge_line = BoundMergeLineFor(row.combine)) != nullptr) {
        // CombMergeMem(F, B, W) is MergeMem of F with the low byte of W as
        // its alpha, on every level.
        row.color = (Color & 0x00FFFFFFu) | ((Weight & 0xFFu) << 24);
        ChooseMergeRow(row);
    } else {
        row.kind = TSolidRow::Kind::CallCombine;
    }
    return row;
}

}  // namespace picture::vector_detail
