// Internal to the vector drawing files: the row kernels that the rectangle and
// line members share and the whole-bitmap move kernels. The kernel files built
// with instruction-set flags include this header, so it holds no inline
// function bodies.
#pragma once

#include <cstdint>

#include "bitmap/bitmap32.h"
#include "bitmap/color32.h"
#include "blend/blend.h"

// x86 builds carry the SSE2 and AVX2 kernel files.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define VECTOR_X86 1
#endif

namespace picture::vector_detail {

// A solid colour laid over runs of pixels exactly as a per-pixel blend
// routine would, chosen once per call. The bound per-pixel routine decides
// the arithmetic: the plain forms and the packed forms have row kernels of
// their own, the bound merge routines run through the merge row form bound
// with them (MergeRow: the colour, its alpha replaced by the weight for the
// combine form, laid over the row by that row form), anything else (a
// routine put in by a test) is called per pixel through its pointer.
struct TSolidRow {
    enum class Kind : uint8_t { Nothing, Store, Plain, PlainColor, Packed, MergeRow, MergePacked, CallBlend,
                                CallCombine };
    Kind kind = Kind::Nothing;
    TColor32 color = 0;
    uint32_t weight = 0;
    TPixelMemOp blend = nullptr;
    TPixelMemWeightOp combine = nullptr;
    TPixelLineOp merge_line = nullptr;
    // MergePacked: the vector kernel of the bound level (nullptr: none), the
    // row form finishing what it leaves.
    int32_t (*merge_kernel)(TColor32 F, TColor32* Dst, int32_t Count) noexcept = nullptr;
    // Packed: the widest lerp kernel of the bound level.
    void (*lerp_kernel)(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept = nullptr;

    // Lays the colour over Count contiguous pixels from Dst.
    void Run(TColor32* Dst, int32_t Count) const noexcept;
};

// As BLEND_MEM[Mode](Color, pixel) on every pixel.
TSolidRow BlendSolidRow(TColor32 Color, TCombineMode Mode) noexcept;
// As COMBINE_MEM[Mode](Color, pixel, Weight) on every pixel.
TSolidRow CombineSolidRow(TColor32 Color, uint32_t Weight, TCombineMode Mode) noexcept;

// The row kernels, callable by name. Plain: the two-term mix on all four
// channels (MixFull) or on the colour channels with alpha 0 (MixColor), weight
// 1..254. Packed: K(F, B, w) = (B.c * 256 + (F.c - B.c) * w + 128) >> 8 on all
// four channels, weight 1..254.
void SolidRowMixFullPlain(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;
void SolidRowMixColorPlain(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;
void SolidRowLerpPacked(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;
void SolidRowLerpSSE2(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;  // x86 only
void SolidRowLerpAVX2(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;  // x86 only
void SolidRowLerpAVX512(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept;  // x86 only
// The packed merge kernel of F (alpha 1..254) over each pixel, in whole
// vectors from the row's start; returns how many pixels it did (x86 only).
int32_t SolidRowMergeAVX2(TColor32 F, TColor32* Dst, int32_t Count) noexcept;
int32_t SolidRowMergeAVX512(TColor32 F, TColor32* Dst, int32_t Count) noexcept;

}  // namespace picture::vector_detail

namespace picture::vector_detail {

// Whole-bitmap move kernels, callable by name, chosen per call from the bound
// blend level (so the test hook that caps the blend level caps these too).
//   Reverse copy:      Dst[i] = Src[Count - 1 - i], the ranges apart. With
//                      Stream the SIMD forms write with non-temporal stores,
//                      which bypass the caches: for moves far larger than
//                      the caches, whose pixels would only push everything
//                      else out (and cost a read of each line before its
//                      write).
//   Reverse in place:  P[i] and P[Count - 1 - i] exchanged.
//   Quarter turns of a W x H source into an H x W destination, for the
//   destination rows J0..J1 - 1 and columns I0..I1 - 1:
//     clockwise:      Dst[j * H + i] = Src[(H - 1 - i) * W + j]
//     anticlockwise:  Dst[j * H + i] = Src[i * W + (W - 1 - j)]
void ReverseCopyPlain(const TColor32* Src, TColor32* Dst, size_t Count) noexcept;
void ReverseInPlacePlain(TColor32* P, size_t Count) noexcept;
void RotateRegionPlain(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise, int32_t J0,
                       int32_t J1, int32_t I0, int32_t I1) noexcept;
void RotatePlain(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept;
void ReverseCopySSE2(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept;
void ReverseInPlaceSSE2(TColor32* P, size_t Count) noexcept;
void RotateSSE2(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept;
void ReverseCopyAVX2(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept;
void ReverseInPlaceAVX2(TColor32* P, size_t Count) noexcept;
void RotateAVX2(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept;

// Whole-area writers that do not read their destination (fills, mirrors and
// copies into another bitmap) stream their stores from this many bytes on:
// three quarters of the last-level cache, asked of the processor once at
// start-up. An area that size would push most of the cache out anyway, and
// streaming stores skip the read of each line before its write; a smaller
// area is written through the cache, where the next drawing finds it.
size_t StreamingBytes() noexcept;
// Reversed copies (mirrors into another bitmap) write with vector stores, and
// a vector store through the cache reads its line first: three memory passes
// against two. They stream from the size of one core's second-level cache,
// beyond which the destination would not stay near the core anyway.
size_t ReverseStreamingBytes() noexcept;
// Test hook: areas of Bytes or more stream, in both; 0 restores the measured sizes.
void SetStreamingBytesForTesting(size_t Bytes) noexcept;

// Whole-area fill and copy kernels:
//   fill:  Dst[i] = Value for i < Count
//   copy:  Dst[i] = Src[i] for i < Count, the ranges apart
// The cached forms write through the cache (on x86 with the string store,
// which the processor runs at its memory-fill speed); the streaming forms
// with non-temporal stores, then a store fence.
void FillCached(TColor32* Dst, size_t Count, TColor32 Value) noexcept;
void FillStreamSSE2(TColor32* Dst, size_t Count, TColor32 Value) noexcept;
void FillStreamAVX2(TColor32* Dst, size_t Count, TColor32 Value) noexcept;
void FillStreamAVX512(TColor32* Dst, size_t Count, TColor32 Value) noexcept;
void CopyStreamSSE2(const TColor32* Src, TColor32* Dst, size_t Count) noexcept;
void CopyStreamAVX2(const TColor32* Src, TColor32* Dst, size_t Count) noexcept;
void CopyStreamAVX512(const TColor32* Src, TColor32* Dst, size_t Count) noexcept;

// The forms for the bound level; Stream picks the streaming stores (where
// the level has them).
void FillArea(TColor32* Dst, size_t Count, TColor32 Value, bool Stream) noexcept;
void CopyArea(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept;

// The forms for the bound level.
void ReverseCopy(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept;
void ReverseInPlace(TColor32* P, size_t Count) noexcept;
void Rotate(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept;

}  // namespace picture::vector_detail
