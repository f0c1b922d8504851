// The stretched-drawing routines on SSE2. Every lane computes the integer
// formula of the plain form (or, for the bilinear mix, of the packed formula),
// so the results are the same bits; only the grouping of the additions
// differs, and integer sums do not care.
#include "transform/stretch_packed.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace picture {

#if defined(__SSE2__)

namespace {

using V = __m128i;

// Low 32 bits of each lane's product (SSE2 has no 32-bit multiply-low).
inline V MulLo32(V A, V B) {
    const V even = _mm_mul_epu32(A, B);
    const V odd = _mm_mul_epu32(_mm_srli_epi64(A, 32), _mm_srli_epi64(B, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four 32-bit channel values (16 fraction bits) packed into one pixel.
inline uint32_t PackChannels(V Value, bool Clamp) {
    V v;
    if (Clamp) {
        // v < 0 -> 0 and v >= $FF0001 -> 255 by the saturating packs; else v >> 16.
        v = _mm_srai_epi32(Value, 16);
    } else {
        v = _mm_and_si128(_mm_srli_epi32(Value, 16), _mm_set1_epi32(0xFF));
    }
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Rows are taken in pairs: the bytes of the two rows interleaved and widened
// to 16 bits give, per channel, (row a, row b) word pairs, and one
// multiply-add with (wa, wb) adds both products into the channel's 32-bit sum.
// An odd last row pairs with itself at weight 0.
void resample_vertical_sse2(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                            int32_t* Sums) noexcept {
    const V zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 4 <= Count; x += 4) {
        V acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int32_t k = 0; k < Taps; k += 2) {
            const bool pair = k + 1 < Taps;
            const TColor32* ra = Rows[k];
            const TColor32* rb = pair ? Rows[k + 1] : ra;
            const uint32_t wa = static_cast<uint16_t>(Weights[k]);
            const uint32_t wb = pair ? static_cast<uint16_t>(Weights[k + 1]) : 0;
            const V w = _mm_set1_epi32(static_cast<int>(wa | (wb << 16)));
            const V a = _mm_loadu_si128(reinterpret_cast<const V*>(ra + x));
            const V b = _mm_loadu_si128(reinterpret_cast<const V*>(rb + x));
            const V lo = _mm_unpacklo_epi8(a, b);  // pixels 0, 1
            const V hi = _mm_unpackhi_epi8(a, b);  // pixels 2, 3
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        V* out = reinterpret_cast<V*>(Sums + 4 * x);
        _mm_storeu_si128(out, acc0);
        _mm_storeu_si128(out + 1, acc1);
        _mm_storeu_si128(out + 2, acc2);
        _mm_storeu_si128(out + 3, acc3);
    }
    ResampleVerticalTail(Rows, Weights, Taps, x, Count, Sums);
}

void resample_horizontal_sse2(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                              int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t* src = Sums + 4 * static_cast<int64_t>(Starts[i]);
        const int32_t* w = Weights + static_cast<int64_t>(i) * Stride;
        V acc = _mm_setzero_si128();
        for (int32_t k = 0; k < Taps; ++k) {
            const V v = _mm_loadu_si128(reinterpret_cast<const V*>(src + 4 * k));
            acc = _mm_add_epi32(acc, MulLo32(v, _mm_set1_epi32(w[k])));
        }
        Dst[i] = PackChannels(acc, Clamp);
    }
}

// The packed formula of the bilinear mix in 16-bit lanes: with X = (a of the
// upper pair | a of the lower pair) and Y likewise for b, t = ((X - Y) * wx +
// Y * 256) >> 8 gives (upper | lower); the same step with wy mixes those.
inline TColor32 LinearMixPixel(const TColor32* P1, const TColor32* P2, V WX, V WY) {
    const V zero = _mm_setzero_si128();
    const V r1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(P1)), zero);  // a1 | b1
    const V r2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(P2)), zero);  // a2 | b2
    const V x = _mm_unpacklo_epi64(r1, r2);
    const V y = _mm_unpackhi_epi64(r1, r2);
    const V t = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(x, y), WX), _mm_slli_epi16(y, 8)), 8);  // upper | lower
    const V lower = _mm_unpackhi_epi64(t, t);
    const V r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(t, lower), WY), _mm_slli_epi16(lower, 8)), 8);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

TColor32 stretch_linear_mix_sse2(uint32_t WX, uint32_t WY, const TColor32* P1, const TColor32* P2) noexcept {
    return LinearMixPixel(P1, P2, _mm_set1_epi16(static_cast<short>(WX)), _mm_set1_epi16(static_cast<short>(WY)));
}

void stretch_linear_row_sse2(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                             uint32_t WY, int32_t Count, TColor32* Dst) noexcept {
    const V wy = _mm_set1_epi16(static_cast<short>(WY));
    for (int32_t i = 0; i < Count; ++i)
        Dst[i] = LinearMixPixel(Row1 + Pos[i], Row2 + Pos[i], _mm_set1_epi16(static_cast<short>(WX[i])), wy);
}

// Column sums of the block rows, then block sums, in 32-bit lanes; then
// (sum * n) >> 24 per channel. Exact for every block size, so equal to the
// plain form everywhere.
inline TColor32 FinishAverage(V Sum, uint32_t Pixels) {
    const uint32_t n = (1u << 24) / Pixels;
    V v = _mm_srli_epi32(MulLo32(Sum, _mm_set1_epi32(static_cast<int>(n))), 24);
    v = _mm_packs_epi32(v, v);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

TColor32 average_block_sse2(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride) noexcept {
    const V zero = _mm_setzero_si128();
    V sum = zero;
    const auto* row = reinterpret_cast<const uint8_t*>(Src);
    for (int32_t y = 0; y < Height; ++y, row += Stride) {
        const auto* p = reinterpret_cast<const TColor32*>(row);
        for (int32_t x = 0; x < Width; ++x) {
            const V px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p[x])), zero);
            sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(px, zero));
        }
    }
    return FinishAverage(sum, static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height));
}

void average_block_row_sse2(const TColor32* Src, int32_t Stride, int32_t Height, const int32_t* Ends, int32_t Count,
                            uint32_t* Scratch, TColor32* Dst) noexcept {
    const V zero = _mm_setzero_si128();
    const int32_t span = Ends[Count - 1];
    // Column sums over the block's rows, four pixels at a time.
    int32_t x = 0;
    for (; x + 4 <= span; x += 4) {
        V s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        const auto* row = reinterpret_cast<const uint8_t*>(Src + x);
        for (int32_t y = 0; y < Height; ++y, row += Stride) {
            const V p = _mm_loadu_si128(reinterpret_cast<const V*>(row));
            const V lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
            s0 = _mm_add_epi32(s0, _mm_unpacklo_epi16(lo, zero));
            s1 = _mm_add_epi32(s1, _mm_unpackhi_epi16(lo, zero));
            s2 = _mm_add_epi32(s2, _mm_unpacklo_epi16(hi, zero));
            s3 = _mm_add_epi32(s3, _mm_unpackhi_epi16(hi, zero));
        }
        V* out = reinterpret_cast<V*>(Scratch + 4 * x);
        _mm_storeu_si128(out, s0);
        _mm_storeu_si128(out + 1, s1);
        _mm_storeu_si128(out + 2, s2);
        _mm_storeu_si128(out + 3, s3);
    }
    for (; x < span; ++x) {
        V s = zero;
        const auto* row = reinterpret_cast<const uint8_t*>(Src + x);
        for (int32_t y = 0; y < Height; ++y, row += Stride) {
            const V px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(row)), zero);
            s = _mm_add_epi32(s, _mm_unpacklo_epi16(px, zero));
        }
        _mm_storeu_si128(reinterpret_cast<V*>(Scratch + 4 * x), s);
    }
    int32_t start = 0;
    for (int32_t k = 0; k < Count; ++k) {
        V s = zero;
        for (int32_t c = start; c < Ends[k]; ++c)
            s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const V*>(Scratch + 4 * c)));
        Dst[k] = FinishAverage(s, static_cast<uint32_t>(Ends[k] - start) * static_cast<uint32_t>(Height));
        start = Ends[k];
    }
}

}  // namespace

namespace stretch_detail {
bool BindStretchSSE2() noexcept {
    AverageBlock = average_block_sse2;
    AverageBlockRow = average_block_row_sse2;
    StretchLinearMix = stretch_linear_mix_sse2;
    StretchLinearRow = stretch_linear_row_sse2;
    ResampleVertical = resample_vertical_sse2;
    ResampleHorizontal = resample_horizontal_sse2;
    return true;
}
}  // namespace stretch_detail

#else

namespace stretch_detail {
bool BindStretchSSE2() noexcept { return false; }
}  // namespace stretch_detail

#endif

}  // namespace picture
