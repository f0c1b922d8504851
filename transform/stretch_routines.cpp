// The plain forms of the stretched-drawing routines, the packed formula of the
// bilinear mix one pixel at a time, and the binding in layers (plain first,
// then each packed level overwrites what it implements).
#include "transform/stretch_routines.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "transform/stretch_packed.h"

namespace picture {

TAverageBlock AverageBlock = AverageBlockPlain;
TStretchLinearMix StretchLinearMix = StretchLinearMixPlain;
TAverageBlockRow AverageBlockRow = AverageBlockRowPlain;
TStretchLinearRow StretchLinearRow = StretchLinearRowPlain;
TResampleVertical ResampleVertical = ResampleVerticalPlain;
TResampleHorizontal ResampleHorizontal = ResampleHorizontalPlain;
TNearestRow NearestRow = NearestRowPlain;
TResampleVertical ResampleVerticalPairs = nullptr;
TResampleHorizontalPairs ResampleHorizontalPairs = nullptr;
TResampleVerticalRows ResampleVerticalRows = nullptr;

namespace {
TBlendLevel g_transfer_level = TBlendLevel::Plain;

// Byte c (0 blue .. 3 alpha) of a pixel.
inline uint32_t Channel(TColor32 C, int Index) { return (C >> (8 * Index)) & 0xFF; }
}  // namespace

void SpreadPhases(const int32_t* Starts, const int32_t* Weights, int32_t Taps, int32_t Stride,
                  TResamplePeriod& Period) noexcept {
    Period.Span = 0;
    const int32_t p = Period.Phases;
    if (Period.Shift != 1 || (p != 1 && p != 2 && p != 4 && p != 8) || Period.Count < p) return;
    const int32_t* starts = Starts + Period.First;
    const int32_t* weights = Weights + static_cast<int64_t>(Period.First) * Stride;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t r = 0; r < p; ++r)
        for (int32_t k = 0; k < Taps; ++k)
            if (weights[r * Stride + k] != 0) {
                lo = std::min(lo, starts[r] + k);
                hi = std::max(hi, starts[r] + k);
            }
    if (lo > hi || hi - lo >= 8) return;
    Period.Base = lo;
    Period.Span = hi - lo + 1;
    std::fill(std::begin(Period.W), std::end(Period.W), 0);
    for (int32_t r = 0; r < p; ++r)
        for (int32_t k = 0; k < Taps; ++k)
            if (weights[r * Stride + k] != 0) Period.W[8 * r + starts[r] + k - lo] = weights[r * Stride + k];
}

// Sums per channel in 32 bits; n = 2^24 div (w * h); (sum * n) >> 24. With
// sum <= 255 * w * h and n <= 2^24 / (w * h) the product stays below 2^32.
TColor32 AverageBlockPlain(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride) noexcept {
    uint32_t sum[4] = {0, 0, 0, 0};
    const auto* row = reinterpret_cast<const uint8_t*>(Src);
    for (int32_t y = 0; y < Height; ++y, row += Stride) {
        const auto* p = reinterpret_cast<const TColor32*>(row);
        for (int32_t x = 0; x < Width; ++x)
            for (int c = 0; c < 4; ++c) sum[c] += Channel(p[x], c);
    }
    const uint32_t n = (1u << 24) / (static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height));
    TColor32 result = 0;
    for (int c = 0; c < 4; ++c) result |= ((sum[c] * n) >> 24) << (8 * c);
    return result;
}

// Each weight is its upper 16 bits, capped at 255; two horizontal combines,
// then one vertical, through the bound CombineReg.
TColor32 StretchLinearMixPlain(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2) noexcept {
    const uint32_t wx = WX >= (1u << 24) ? 255 : WX >> 16;
    const uint32_t wy = WY >= (1u << 24) ? 255 : WY >> 16;
    return CombineReg(CombineReg(P1[0], P1[1], wx), CombineReg(P2[0], P2[1], wx), wy);
}

// Per channel in 16-bit lanes (wrapping): upper = ((a - b) * w + b * 256) >> 8
// from the upper pair, lower likewise from the lower pair, then the same mix of
// upper and lower with the vertical weight. The lanes hold the low 16 bits of
// each weight (both halves of w * 65537 are w).
TColor32 StretchLinearMixPacked(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2) noexcept {
    const uint16_t wx = static_cast<uint16_t>(WX);
    const uint16_t wy = static_cast<uint16_t>(WY);
    auto lerp = [](uint32_t a, uint32_t b, uint16_t w) -> uint32_t {
        const auto t = static_cast<uint16_t>(static_cast<uint16_t>((a - b) * w) + static_cast<uint16_t>(b << 8));
        return static_cast<uint32_t>(t >> 8);
    };
    TColor32 result = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t upper = lerp(Channel(P1[0], c), Channel(P1[1], c), wx);
        const uint32_t lower = lerp(Channel(P2[0], c), Channel(P2[1], c), wx);
        result |= lerp(upper, lower, wy) << (8 * c);  // at most 255: saturation never bites
    }
    return result;
}

void AverageBlockRowPlain(const TColor32* Src, int32_t Stride, int32_t Height, const int32_t* Ends, int32_t Count,
                          uint32_t*, TColor32* Dst) noexcept {
    int32_t x = 0;
    for (int32_t k = 0; k < Count; ++k) {
        Dst[k] = AverageBlockPlain(Ends[k] - x, Height, Src + x, Stride);
        x = Ends[k];
    }
}

void StretchLinearRowPlain(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                           uint32_t WY, int32_t Count, TColor32* Dst) noexcept {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = StretchLinearMixPlain(WX[i], WY, Row1 + Pos[i], Row2 + Pos[i]);
}

void StretchLinearRowPacked(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                            uint32_t WY, int32_t Count, TColor32* Dst) noexcept {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = StretchLinearMixPacked(WX[i], WY, Row1 + Pos[i], Row2 + Pos[i]);
}

// Sums in unsigned 32-bit arithmetic: the wrapping result is the same bits the
// packed lanes give, whatever the order of the additions.
void ResampleVerticalPlain(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                           int32_t* Sums) noexcept {
    ResampleVerticalTail(Rows, Weights, Taps, 0, Count, Sums);
}

void ResampleVerticalTail(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t From,
                          int32_t Count, int32_t* Sums) noexcept {
    for (int32_t x = From; x < Count; ++x) {
        uint32_t s[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < Taps; ++k) {
            const TColor32 p = Rows[k][x];
            const auto w = static_cast<uint32_t>(Weights[k]);
            for (int c = 0; c < 4; ++c) s[c] += Channel(p, c) * w;
        }
        for (int c = 0; c < 4; ++c) Sums[4 * x + c] = static_cast<int32_t>(s[c]);
    }
}

void ResampleHorizontalPlain(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                             int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t* src = Sums + 4 * static_cast<int64_t>(Starts[i]);
        const int32_t* w = Weights + static_cast<int64_t>(i) * Stride;
        uint32_t v[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < Taps; ++k)
            for (int c = 0; c < 4; ++c) v[c] += static_cast<uint32_t>(src[4 * k + c]) * static_cast<uint32_t>(w[k]);
        TColor32 result = 0;
        for (int c = 0; c < 4; ++c) result |= PackResampled(static_cast<int32_t>(v[c]), Clamp) << (8 * c);
        Dst[i] = result;
    }
}

void NearestRowPlain(const TColor32* Src, const int32_t* Map, int32_t Count, TColor32* Dst) noexcept {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = Src[Map[i]];
}

void BindTransferRoutines(TBlendLevel Level) {
    AverageBlock = AverageBlockPlain;
    StretchLinearMix = StretchLinearMixPlain;
    AverageBlockRow = AverageBlockRowPlain;
    StretchLinearRow = StretchLinearRowPlain;
    ResampleVertical = ResampleVerticalPlain;
    ResampleHorizontal = ResampleHorizontalPlain;
    NearestRow = NearestRowPlain;
    ResampleVerticalPairs = nullptr;
    ResampleVerticalRows = nullptr;
    ResampleHorizontalPairs = nullptr;
    g_transfer_level = TBlendLevel::Plain;
    if (Level >= TBlendLevel::SSE2 && stretch_detail::BindStretchSSE2()) {
        g_transfer_level = TBlendLevel::SSE2;
        if (Level >= TBlendLevel::AVX2 && stretch_detail::BindStretchAVX2()) {
            g_transfer_level = TBlendLevel::AVX2;
            if (Level >= TBlendLevel::AVX512 && stretch_detail::BindStretchAVX512()) {
                g_transfer_level = TBlendLevel::AVX512;
                if (Level >= TBlendLevel::AVX512VNNI && stretch_detail::BindStretchAVX512VNNI())
                    g_transfer_level = TBlendLevel::AVX512VNNI;
            }
        }
    }
}

TBlendLevel BoundTransferLevel() { return g_transfer_level; }

void InitializeTransferModule() { BindTransferRoutines(BoundBlendLevel()); }

}  // namespace picture
