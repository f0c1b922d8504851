// The routine variables of stretched drawing, bound at the transfer module's
// start-up step to the plain forms or to the packed forms of the level the
// blend routines are bound at (the blend test hook rebinds them too).
//
// AverageBlock and StretchLinearMix are the per-block and per-pixel routines;
// the row forms beside them do the same work for a whole destination row (or
// one pass of the filtered resampler) so that the resamplers call through a
// variable once per row, not once per pixel. Each row form gives exactly what
// its per-pixel routine of the same level gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/color32.h"
#include "blend/blend.h"

namespace picture {

// The average of a Width x Height block whose top-left pixel is at Src; rows
// Stride bytes apart: per channel (sum * (2^24 div (Width * Height))) >> 24.
using TAverageBlock = TColor32 (*)(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride);
// Bilinear mix of P1[0], P1[1] (upper row) and P2[0], P2[1] (lower row); each
// weight w in 0..256 arrives as w * 65537 and weighs the left (upper) pixel.
using TStretchLinearMix = TColor32 (*)(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2);

extern TAverageBlock AverageBlock;
extern TStretchLinearMix StretchLinearMix;

// Row forms.
//
// AverageBlockRow: one destination row of the draft resampler. Block k covers
// the columns Ends[k - 1] .. Ends[k] - 1 (Ends[-1] taken as 0) of the Height
// rows starting at Src; Dst[k] := AverageBlock of it. Scratch holds at least
// 4 * Ends[Count - 1] words.
using TAverageBlockRow = void (*)(const TColor32* Src, int32_t Stride, int32_t Height, const int32_t* Ends,
                                  int32_t Count, uint32_t* Scratch, TColor32* Dst);
// StretchLinearRow: Dst[i] := StretchLinearMix(WX[i], WY, Row1 + Pos[i], Row2 + Pos[i]).
using TStretchLinearRow = void (*)(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos,
                                   const uint32_t* WX, uint32_t WY, int32_t Count, TColor32* Dst);
// ResampleVertical: the first pass of filtered resampling. For every column x
// in 0..Count-1 and channel c (memory order blue, green, red, alpha):
// Sums[4x + c] := sum over k < Taps of channel c of Rows[k][x] * Weights[k].
using TResampleVertical = void (*)(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps,
                                   int32_t Count, int32_t* Sums);
// ResampleHorizontal: the second pass. For destination pixel i, channel value
// v = sum over k < Taps of Sums[4 (Starts[i] + k) + c] * Weights[i * Stride + k],
// 16 fraction bits; packed with the clamp (v < 0 -> 0, v >= $FF0001 -> 255,
// else v >> 16) or, without it, as (v >> 16) and $FF. Sums must hold zeros up
// to Starts[i] + Stride for every i, and be readable four columns further.
using TResampleHorizontal = void (*)(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights,
                                     int32_t Taps, int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst);
// The horizontal pass on paired values, at the levels whose multiply-adds
// take 16-bit halves: a channel sum s (|s| < 2^20) is held as the halves
// (s and 31, s >> 5), a weight w (-1024 <= w < 1024) as (w, 32 w), so one
// multiply-add of the halves gives s * w exactly (see PairedSum and
// PairedWeight). Outputs First .. First + Count - 1 of a period repeat every
// Phases outputs Shift source columns further on (Starts[i + Phases] =
// Starts[i] + Shift, the same weights): an enlargement by Phases (Shift 1) or
// a shrink by Shift (Phases 1). Phases 0 means no period is known.
//
// An enlargement's phases may also be given spread over one run of columns
// (SpreadPhases): phase r's weight for column Base + q at W[8 r + q], q < Span,
// zero where its cluster has none. Neighbouring phases share most of their
// columns, so a kernel can load each column's sums once for all of them.
// Span 0 means no spread is given. With a period, Sums must be readable 32
// columns past the last the period's outputs use.
struct TResamplePeriod {
    int32_t First = 0;
    int32_t Phases = 0;
    int32_t Shift = 1;
    int32_t Count = 0;
    int32_t Base = 0;
    int32_t Span = 0;
    int32_t W[64] = {};
};
// Fills Period's spread from the table (Starts and Weights of every output,
// as the pass takes them) for an enlargement's period (Shift 1, Phases 1, 2,
// 4 or 8) whose phases' nonzero weights lie within 8 columns; leaves Span 0
// otherwise.
void SpreadPhases(const int32_t* Starts, const int32_t* Weights, int32_t Taps, int32_t Stride,
                  TResamplePeriod& Period) noexcept;
// ResampleHorizontalPairs: ResampleHorizontal on paired Sums and Weights.
using TResampleHorizontalPairs = void (*)(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights,
                                          int32_t Taps, int32_t Stride, int32_t Count, bool Clamp,
                                          const TResamplePeriod& Period, TColor32* Dst);
// ResampleVerticalRows: the vertical pass of N destination rows at once whose
// source rows all lie in one run of 4 Quads rows, Rows[0 .. 4 Quads): row g's
// sums, at Sums + g * SumsStride, are ResampleVertical's (Paired: in their
// paired form) for those rows with the weights Weights[g * 4 Quads ...], zero
// for the rows it does not use. The rows' loads and interleaving are shared
// by all N. Returns false, having done nothing, where the routine has no form
// for the arguments; the caller then takes the pass a row at a time.
using TResampleVerticalRows = bool (*)(const TColor32* const* Rows, int32_t Quads, const int32_t* Weights, int32_t N,
                                       int32_t Count, bool Paired, int32_t* Sums, size_t SumsStride);
// NearestRow: Dst[i] := Src[Map[i]].
using TNearestRow = void (*)(const TColor32* Src, const int32_t* Map, int32_t Count, TColor32* Dst);

extern TAverageBlockRow AverageBlockRow;
extern TStretchLinearRow StretchLinearRow;
extern TResampleVertical ResampleVertical;
extern TResampleHorizontal ResampleHorizontal;
extern TNearestRow NearestRow;
// Null at the levels without paired forms. ResampleVerticalPairs is
// ResampleVertical giving every sum in its paired form.
extern TResampleVertical ResampleVerticalPairs;
extern TResampleHorizontalPairs ResampleHorizontalPairs;
// Null at the levels without it.
extern TResampleVerticalRows ResampleVerticalRows;

// Binds every variable above at Level (lowered to what was compiled in). The
// blend module's binding and its test hook call this with their level.
void BindTransferRoutines(TBlendLevel Level);
// The level the variables above are bound at.
TBlendLevel BoundTransferLevel();
// The transfer module's start-up step: binds at the blend routines' level.
void InitializeTransferModule();

// --- Plain forms, callable by name -------------------------------------------
TColor32 AverageBlockPlain(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride) noexcept;
TColor32 StretchLinearMixPlain(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2) noexcept;
// The packed formula of StretchLinearMix, one pixel at a time (the packed
// levels' single-pixel form; the row forms vectorise it).
TColor32 StretchLinearMixPacked(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2) noexcept;

void AverageBlockRowPlain(const TColor32* Src, int32_t Stride, int32_t Height, const int32_t* Ends, int32_t Count,
                          uint32_t* Scratch, TColor32* Dst) noexcept;
void StretchLinearRowPlain(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                           uint32_t WY, int32_t Count, TColor32* Dst) noexcept;
void StretchLinearRowPacked(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                            uint32_t WY, int32_t Count, TColor32* Dst) noexcept;
void ResampleVerticalPlain(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                           int32_t* Sums) noexcept;
void ResampleHorizontalPlain(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                             int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) noexcept;
void NearestRowPlain(const TColor32* Src, const int32_t* Map, int32_t Count, TColor32* Dst) noexcept;
// ResampleVerticalPlain for the columns From..Count-1 only (the packed forms'
// row ends).
void ResampleVerticalTail(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t From,
                          int32_t Count, int32_t* Sums) noexcept;

// The paired forms of a channel sum and of a horizontal weight (see
// TResampleHorizontalPairs): low 16 bits the first half, high 16 the second.
inline int32_t PairedSum(int32_t S) noexcept {
    return static_cast<int32_t>((static_cast<uint32_t>(S) & 31) | (static_cast<uint32_t>(S >> 5) << 16));
}
inline int32_t PairedWeight(int32_t W) noexcept {
    return static_cast<int32_t>((static_cast<uint32_t>(W) & 0xFFFF) | (static_cast<uint32_t>(W) << 21));
}

// One channel value of the filtered resampler packed into its byte.
inline uint32_t PackResampled(int32_t V, bool Clamp) noexcept {
    if (Clamp) {
        if (V < 0) return 0;
        if (V >= 0xFF0001) return 255;
        return static_cast<uint32_t>(V) >> 16;
    }
    return (static_cast<uint32_t>(V) >> 16) & 0xFF;
}

}  // namespace picture
