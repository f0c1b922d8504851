// The stretched-drawing routines on AVX-512 (F and BW): the two passes of the
// filtered resampler and the nearest gather, sixteen pixels or four
// destination taps per vector. Everything else keeps its lower level. Same
// integer formulas as the plain forms, lane for lane.
#include "transform/stretch_packed.h"

#include <algorithm>

#if defined(__AVX512F__) && defined(__AVX512BW__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it (as maybe or surely uninitialised, depending on the
// inlining); nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "transform/stretch_period_avx512.h"
#endif

namespace picture {

#if defined(__AVX512F__) && defined(__AVX512BW__)

namespace {

using period_avx512::store_four;
using stretch_detail::VerticalSteps;
using V = __m512i;
using V8 = __m256i;
using V4 = __m128i;

inline uint32_t PackChannels(V4 Value, bool Clamp) {
    V4 v = Clamp ? _mm_srai_epi32(Value, 16) : _mm_and_si128(_mm_srli_epi32(Value, 16), _mm_set1_epi32(0xFF));
    v = _mm_packs_epi32(v, v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// A sum's paired form: (s and 31) or ((s >> 5) << 16).
inline V paired(V S) noexcept {
    return _mm512_ternarylogic_epi32(_mm512_slli_epi32(_mm512_srai_epi32(S, 5), 16), S, _mm512_set1_epi32(31), 0xF8);
}

// Rows in pairs (see the SSE2 form). The 256-bit byte interleave works within
// 128-bit halves, so one accumulator holds pixels 0, 1, 4, 5 and the other
// 2, 3, 6, 7 (one pixel's four channel sums per 128-bit lane); the stores put
// them back in order, paired or not. A row of at least 16 pixels ends with a
// step over its last 16 (the overlap is summed twice, to the same values).
template <bool Paired>
void resample_vertical_avx512(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                              int32_t* Sums) noexcept {
    auto step = [&](int32_t x) {
        V lo0 = _mm512_setzero_si512(), hi0 = lo0, lo1 = lo0, hi1 = lo0;
        for (int32_t k = 0; k < Taps; k += 2) {
            const bool pair = k + 1 < Taps;
            const TColor32* ra = Rows[k] + x;
            const TColor32* rb = pair ? Rows[k + 1] + x : ra;
            const uint32_t wa = static_cast<uint16_t>(Weights[k]);
            const uint32_t wb = pair ? static_cast<uint16_t>(Weights[k + 1]) : 0;
            const V w = _mm512_set1_epi32(static_cast<int>(wa | (wb << 16)));
            const V8 a0 = _mm256_loadu_si256(reinterpret_cast<const V8*>(ra));
            const V8 b0 = _mm256_loadu_si256(reinterpret_cast<const V8*>(rb));
            const V8 a1 = _mm256_loadu_si256(reinterpret_cast<const V8*>(ra + 8));
            const V8 b1 = _mm256_loadu_si256(reinterpret_cast<const V8*>(rb + 8));
            lo0 = _mm512_add_epi32(lo0, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpacklo_epi8(a0, b0)), w));
            hi0 = _mm512_add_epi32(hi0, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpackhi_epi8(a0, b0)), w));
            lo1 = _mm512_add_epi32(lo1, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpacklo_epi8(a1, b1)), w));
            hi1 = _mm512_add_epi32(hi1, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpackhi_epi8(a1, b1)), w));
        }
        if constexpr (Paired) lo0 = paired(lo0), hi0 = paired(hi0), lo1 = paired(lo1), hi1 = paired(hi1);
        V* out = reinterpret_cast<V*>(Sums + 4 * x);
        _mm512_storeu_si512(out, _mm512_shuffle_i32x4(lo0, hi0, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm512_storeu_si512(out + 1, _mm512_shuffle_i32x4(lo0, hi0, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm512_storeu_si512(out + 2, _mm512_shuffle_i32x4(lo1, hi1, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm512_storeu_si512(out + 3, _mm512_shuffle_i32x4(lo1, hi1, _MM_SHUFFLE(3, 2, 3, 2)));
    };
    VerticalSteps<Paired>(Rows, Weights, Taps, Count, Sums, step);
}

// acc + v * w lane by lane: 32-bit products, or on paired values one 16-bit
// multiply-add of the halves (the same product; see PairedSum).
template <bool Pairs>
inline V multiply_add(V Acc, V Value, V Weight) noexcept {
    return _mm512_add_epi32(Acc, Pairs ? _mm512_madd_epi16(Value, Weight) : _mm512_mullo_epi32(Value, Weight));
}

// One destination pixel, four taps per vector: the channel sums of four
// neighbouring source columns times their weights, each weight spread over
// its column's four lanes, then the four quarters added.
template <bool Pairs>
inline uint32_t horizontal_pixel(const int32_t* Sums, int32_t Start, const int32_t* W, int32_t Stride,
                                 bool Clamp) noexcept {
    const V spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const int32_t* src = Sums + 4 * static_cast<int64_t>(Start);
    V acc = _mm512_setzero_si512();
    for (int32_t k = 0; k < Stride; k += 4) {
        const V v = _mm512_loadu_si512(src + 4 * k);
        const V wk =
            _mm512_permutexvar_epi32(spread, _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const V4*>(W + k))));
        acc = multiply_add<Pairs>(acc, v, wk);
    }
    const V8 half = _mm256_add_epi32(_mm512_castsi512_si256(acc), _mm512_extracti64x4_epi64(acc, 1));
    return PackChannels(_mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)), Clamp);
}

// With at most eight taps (enlarging), four destination pixels whose starts
// lie within three columns of each other go together (lanes: four pixels by
// four channels). Per tap k, the four columns from the group's lowest start
// (a cluster may start left of the one before it) plus k are loaded and one
// permute picks each pixel's column, another its weight from the four
// pixels' rows of the table (one vector of them at four taps, two at eight);
// no per-pixel sums across lanes are left to do. Other groups go a pixel at a
// time.
template <bool Pairs, int32_t Stride>
int32_t horizontal_groups(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                          int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    const V zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255);
    const V channel = _mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const V pixel = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    // Tap k's weight of pixel p is word Stride * p + k of the group's rows.
    V weight_at[Stride];
    for (int32_t k = 0; k < Stride; ++k)
        weight_at[k] = _mm512_add_epi32(_mm512_mullo_epi32(pixel, _mm512_set1_epi32(Stride)), _mm512_set1_epi32(k));
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const int32_t s0 = std::min(std::min(Starts[i], Starts[i + 1]), std::min(Starts[i + 2], Starts[i + 3]));
        const int32_t s1 = std::max(std::max(Starts[i], Starts[i + 1]), std::max(Starts[i + 2], Starts[i + 3]));
        if (s1 - s0 > 3) {
            for (int32_t p = i; p < i + 4; ++p)
                Dst[p] = horizontal_pixel<Pairs>(Sums, Starts[p], Weights + static_cast<int64_t>(p) * Stride, Stride,
                                                 Clamp);
            continue;
        }
        const V starts = _mm512_permutexvar_epi32(
            pixel, _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const V4*>(Starts + i))));
        const V at = _mm512_add_epi32(_mm512_slli_epi32(_mm512_sub_epi32(starts, _mm512_set1_epi32(s0)), 2), channel);
        const int32_t* src = Sums + 4 * static_cast<int64_t>(s0);
        const int32_t* w = Weights + static_cast<int64_t>(i) * Stride;
        const V w0 = _mm512_loadu_si512(w);
        const V w1 = Stride == 8 ? _mm512_loadu_si512(w + 16) : w0;
        V acc = zero;
        for (int32_t k = 0; k < Taps; ++k) {
            const V wk = Stride == 8 ? _mm512_permutex2var_epi32(w0, weight_at[k], w1)
                                     : _mm512_permutexvar_epi32(weight_at[k], w0);
            acc = multiply_add<Pairs>(acc, _mm512_permutexvar_epi32(at, _mm512_loadu_si512(src + 4 * k)), wk);
        }
        const V v = Clamp ? _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(acc, 16), zero), top)
                          : _mm512_and_si512(_mm512_srli_epi32(acc, 16), top);
        _mm_storeu_si128(reinterpret_cast<V4*>(Dst + i), _mm512_cvtepi32_epi8(v));
    }
    return i;
}

// Four destination pixels at a time, each summed as horizontal_pixel does it
// (for wider clusters: shrinking), stored by store_four.
template <bool Pairs>
int32_t horizontal_fours(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Stride,
                         int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    const V spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const V zero = _mm512_setzero_si512();
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const int32_t* src[4];
        const int32_t* w[4];
        V acc[4];
        for (int p = 0; p < 4; ++p) {
            src[p] = Sums + 4 * static_cast<int64_t>(Starts[i + p]);
            w[p] = Weights + static_cast<int64_t>(i + p) * Stride;
            acc[p] = zero;
        }
        for (int32_t k = 0; k < Stride; k += 4)
            for (int p = 0; p < 4; ++p) {
                const V wk = _mm512_permutexvar_epi32(
                    spread, _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const V4*>(w[p] + k))));
                acc[p] = multiply_add<Pairs>(acc[p], _mm512_loadu_si512(src[p] + 4 * k), wk);
            }
        store_four(acc, Clamp, Dst + i);
    }
    return i;
}

template <bool Pairs>
void horizontal_any(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps, int32_t Stride,
                    int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    int32_t i = 0;
    if (Stride == 8) i = horizontal_groups<Pairs, 8>(Sums, Starts, Weights, Taps, Count, Clamp, Dst);
    if (Stride == 4) i = horizontal_groups<Pairs, 4>(Sums, Starts, Weights, Taps, Count, Clamp, Dst);
    if (Stride > 8) i = horizontal_fours<Pairs>(Sums, Starts, Weights, Stride, Count, Clamp, Dst);
    for (; i < Count; ++i)
        Dst[i] = horizontal_pixel<Pairs>(Sums, Starts[i], Weights + static_cast<int64_t>(i) * Stride, Stride, Clamp);
}

void resample_horizontal_avx512(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                                int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    horizontal_any<false>(Sums, Starts, Weights, Taps, Stride, Count, Clamp, Dst);
}

struct MaddAdd {
    static V Apply(V Acc, V Value, V Weight) noexcept { return multiply_add<true>(Acc, Value, Weight); }
};

void resample_horizontal_pairs_avx512(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights,
                                      int32_t Taps, int32_t Stride, int32_t Count, bool Clamp,
                                      const TResamplePeriod& Period, TColor32* Dst) noexcept {
    period_avx512::horizontal_pairs_periodic<MaddAdd>(Sums, Starts, Weights, Taps, Stride, Count, Clamp, Period,
                                                      horizontal_any<true>, Dst);
}

// The packed formula of the bilinear mix, eight destination pixels per step
// (see the AVX2 form); two pixels per 128-bit lane, narrowed to bytes at the
// end (every lane is at most 255).
void stretch_linear_row_avx512(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                               uint32_t WY, int32_t Count, TColor32* Dst) noexcept {
    const V zero = _mm512_setzero_si512();
    const V wy = _mm512_set1_epi16(static_cast<short>(WY));
    const V spread = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    auto mix = [](V a, V b, V w) {
        return _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(a, b), w), _mm512_slli_epi16(b, 8)), 8);
    };
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const V8 pos = _mm256_loadu_si256(reinterpret_cast<const V8*>(Pos + i));
        const V top = _mm512_i32gather_epi64(pos, Row1, 4);
        const V bottom = _mm512_i32gather_epi64(pos, Row2, 4);
        const V8 w = _mm256_loadu_si256(reinterpret_cast<const V8*>(WX + i));
        const V8 twice = _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(w, 16));
        const V wx = _mm512_permutexvar_epi32(spread, _mm512_castsi256_si512(twice));
        const V t02 = _mm512_unpacklo_epi8(top, zero), t13 = _mm512_unpackhi_epi8(top, zero);
        const V b02 = _mm512_unpacklo_epi8(bottom, zero), b13 = _mm512_unpackhi_epi8(bottom, zero);
        const V upper = mix(_mm512_unpacklo_epi64(t02, t13), _mm512_unpackhi_epi64(t02, t13), wx);
        const V lower = mix(_mm512_unpacklo_epi64(b02, b13), _mm512_unpackhi_epi64(b02, b13), wx);
        _mm256_storeu_si256(reinterpret_cast<V8*>(Dst + i), _mm512_cvtepi16_epi8(mix(upper, lower, wy)));
    }
    if (i < Count) StretchLinearRowPacked(Row1, Row2, Pos + i, WX + i, WY, Count - i, Dst + i);
}

// One block: per row, four pixels' channels widened to 32-bit lanes per
// step, the rest one by one, then the four quarters added; exact sums, so
// equal to the plain form.
TColor32 average_block_avx512(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride) noexcept {
    V sum4 = _mm512_setzero_si512();
    V4 sum1 = _mm_setzero_si128();
    const auto* row = reinterpret_cast<const uint8_t*>(Src);
    for (int32_t y = 0; y < Height; ++y, row += Stride) {
        int32_t x = 0;
        for (; x + 4 <= Width; x += 4)
            sum4 = _mm512_add_epi32(sum4,
                                    _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const V4*>(row + 4 * x))));
        for (; x < Width; ++x)
            sum1 = _mm_add_epi32(sum1,
                                 _mm_cvtepu8_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(row + 4 * x))));
    }
    const V8 half = _mm256_add_epi32(_mm512_castsi512_si256(sum4), _mm512_extracti64x4_epi64(sum4, 1));
    V4 sum = _mm_add_epi32(sum1, _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
    // (sum * (2^24 div pixels)) >> 24 per channel, as the plain form.
    const uint32_t n = (1u << 24) / (static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height));
    sum = _mm_srli_epi32(_mm_mullo_epi32(sum, _mm_set1_epi32(static_cast<int>(n))), 24);
    sum = _mm_packs_epi32(sum, sum);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

void nearest_row_avx512(const TColor32* Src, const int32_t* Map, int32_t Count, TColor32* Dst) noexcept {
    int32_t i = 0;
    for (; i + 16 <= Count; i += 16) {
        const V idx = _mm512_loadu_si512(Map + i);
        _mm512_storeu_si512(Dst + i, _mm512_i32gather_epi32(idx, Src, 4));
    }
    if (i < Count) {
        const __mmask16 m = static_cast<__mmask16>((1u << (Count - i)) - 1);
        const V idx = _mm512_maskz_loadu_epi32(m, Map + i);
        _mm512_mask_storeu_epi32(Dst + i, m, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, idx, Src, 4));
    }
}

}  // namespace

namespace stretch_detail {
bool BindStretchAVX512() noexcept {
    ResampleVertical = resample_vertical_avx512<false>;
    ResampleHorizontal = resample_horizontal_avx512;
    ResampleVerticalPairs = resample_vertical_avx512<true>;
    ResampleHorizontalPairs = resample_horizontal_pairs_avx512;
    NearestRow = nearest_row_avx512;
    StretchLinearRow = stretch_linear_row_avx512;
    AverageBlock = average_block_avx512;
    return true;
}
}  // namespace stretch_detail

#else

namespace stretch_detail {
bool BindStretchAVX512() noexcept { return false; }
}  // namespace stretch_detail

#endif

}  // namespace picture
