// The stretched-drawing routines on AVX2: the two passes of the filtered
// resampler, the nearest gather and the draft block sums, eight pixels or two
// destination taps per vector. The bilinear mix and the single-block average
// keep their SSE2 forms. Same integer formulas as the plain forms, lane for lane.
#include "transform/stretch_packed.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace picture {

#if defined(__AVX2__)

namespace {

using V = __m256i;
using V4 = __m128i;

inline uint32_t PackChannels(V4 Value, bool Clamp) {
    V4 v = Clamp ? _mm_srai_epi32(Value, 16) : _mm_and_si128(_mm_srli_epi32(Value, 16), _mm_set1_epi32(0xFF));
    v = _mm_packs_epi32(v, v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// Rows in pairs, bytes of the two rows interleaved and widened to 16 bits:
// one multiply-add per pair of channel words (see the SSE2 form).
void resample_vertical_avx2(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                            int32_t* Sums) noexcept {
    int32_t x = 0;
    for (; x + 8 <= Count; x += 8) {
        V acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (int32_t k = 0; k < Taps; k += 2) {
            const bool pair = k + 1 < Taps;
            const TColor32* ra = Rows[k] + x;
            const TColor32* rb = pair ? Rows[k + 1] + x : ra;
            const uint32_t wa = static_cast<uint16_t>(Weights[k]);
            const uint32_t wb = pair ? static_cast<uint16_t>(Weights[k + 1]) : 0;
            const V w = _mm256_set1_epi32(static_cast<int>(wa | (wb << 16)));
            const V4 a0 = _mm_loadu_si128(reinterpret_cast<const V4*>(ra));
            const V4 b0 = _mm_loadu_si128(reinterpret_cast<const V4*>(rb));
            const V4 a1 = _mm_loadu_si128(reinterpret_cast<const V4*>(ra + 4));
            const V4 b1 = _mm_loadu_si128(reinterpret_cast<const V4*>(rb + 4));
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a0, b0)), w));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a0, b0)), w));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a1, b1)), w));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a1, b1)), w));
        }
        V* out = reinterpret_cast<V*>(Sums + 4 * x);
        _mm256_storeu_si256(out, acc0);
        _mm256_storeu_si256(out + 1, acc1);
        _mm256_storeu_si256(out + 2, acc2);
        _mm256_storeu_si256(out + 3, acc3);
    }
    ResampleVerticalTail(Rows, Weights, Taps, x, Count, Sums);
}

// Two taps per vector: the channel sums of two neighbouring source columns
// times their weights, each weight spread over its column's four lanes.
void resample_horizontal_avx2(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t,
                              int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) noexcept {
    const V spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t* src = Sums + 4 * static_cast<int64_t>(Starts[i]);
        const int32_t* w = Weights + static_cast<int64_t>(i) * Stride;
        V acc0 = _mm256_setzero_si256(), acc1 = acc0;
        for (int32_t k = 0; k < Stride; k += 4) {
            const V v0 = _mm256_loadu_si256(reinterpret_cast<const V*>(src + 4 * k));
            const V v1 = _mm256_loadu_si256(reinterpret_cast<const V*>(src + 4 * k + 8));
            const V w0 = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const V4*>(w + k))), spread);
            const V w1 = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const V4*>(w + k + 2))), spread);
            acc0 = _mm256_add_epi32(acc0, _mm256_mullo_epi32(v0, w0));
            acc1 = _mm256_add_epi32(acc1, _mm256_mullo_epi32(v1, w1));
        }
        const V acc = _mm256_add_epi32(acc0, acc1);
        Dst[i] = PackChannels(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)), Clamp);
    }
}

// The packed formula of the bilinear mix, four destination pixels per step:
// each pixel pair fetched with a 64-bit gather from both rows, then per
// channel in 16-bit lanes (wrapping) upper = ((a - b) * wx + b * 256) >> 8,
// lower likewise, and the same mix of upper and lower with wy. Each lane keeps
// the low 16 bits of its weight, as the single-pixel form does.
void stretch_linear_row_avx2(const TColor32* Row1, const TColor32* Row2, const int32_t* Pos, const uint32_t* WX,
                             uint32_t WY, int32_t Count, TColor32* Dst) noexcept {
    const V zero = _mm256_setzero_si256();
    const V wy = _mm256_set1_epi16(static_cast<short>(WY));
    auto mix = [](V a, V b, V w) {
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(a, b), w), _mm256_slli_epi16(b, 8)), 8);
    };
    const auto* top_base = reinterpret_cast<const long long*>(Row1);
    const auto* bottom_base = reinterpret_cast<const long long*>(Row2);
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const V4 pos = _mm_loadu_si128(reinterpret_cast<const V4*>(Pos + i));
        const V top = _mm256_i32gather_epi64(top_base, pos, 4);  // [pair 0, pair 1 | pair 2, pair 3]
        const V bottom = _mm256_i32gather_epi64(bottom_base, pos, 4);
        // Weights to 16-bit lanes: [w0 x4, w1 x4 | w2 x4, w3 x4].
        const V4 w = _mm_loadu_si128(reinterpret_cast<const V4*>(WX + i));
        const V4 twice = _mm_or_si128(_mm_and_si128(w, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(w, 16));
        const V wx = _mm256_set_m128i(_mm_unpackhi_epi32(twice, twice), _mm_unpacklo_epi32(twice, twice));
        const V t02 = _mm256_unpacklo_epi8(top, zero), t13 = _mm256_unpackhi_epi8(top, zero);
        const V b02 = _mm256_unpacklo_epi8(bottom, zero), b13 = _mm256_unpackhi_epi8(bottom, zero);
        const V upper = mix(_mm256_unpacklo_epi64(t02, t13), _mm256_unpackhi_epi64(t02, t13), wx);
        const V lower = mix(_mm256_unpacklo_epi64(b02, b13), _mm256_unpackhi_epi64(b02, b13), wx);
        const V r = mix(upper, lower, wy);  // [p0 p1 | p2 p3], every lane at most 255
        _mm_storeu_si128(reinterpret_cast<V4*>(Dst + i),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08)));
    }
    if (i < Count) StretchLinearRowPacked(Row1, Row2, Pos + i, WX + i, WY, Count - i, Dst + i);
}

void nearest_row_avx2(const TColor32* Src, const int32_t* Map, int32_t Count, TColor32* Dst) noexcept {
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const V idx = _mm256_loadu_si256(reinterpret_cast<const V*>(Map + i));
        _mm256_storeu_si256(reinterpret_cast<V*>(Dst + i),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(Src), idx, 4));
    }
    for (; i < Count; ++i) Dst[i] = Src[Map[i]];
}

inline TColor32 FinishAverage(V4 Sum, uint32_t Pixels) {
    const uint32_t n = (1u << 24) / Pixels;
    V4 v = _mm_srli_epi32(_mm_mullo_epi32(Sum, _mm_set1_epi32(static_cast<int>(n))), 24);
    v = _mm_packs_epi32(v, v);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// One block: per row, two pixels' channels widened to 32-bit lanes per step,
// then the two halves added; exact sums, so equal to the plain form.
TColor32 average_block_avx2(int32_t Width, int32_t Height, const TColor32* Src, int32_t Stride) noexcept {
    V sum2 = _mm256_setzero_si256();
    V4 sum1 = _mm_setzero_si128();
    const auto* row = reinterpret_cast<const uint8_t*>(Src);
    for (int32_t y = 0; y < Height; ++y, row += Stride) {
        int32_t x = 0;
        for (; x + 2 <= Width; x += 2)
            sum2 = _mm256_add_epi32(sum2,
                                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const V4*>(row + 4 * x))));
        if (x < Width)
            sum1 = _mm_add_epi32(sum1,
                                 _mm_cvtepu8_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(row + 4 * x))));
    }
    const V4 sum = _mm_add_epi32(sum1, _mm_add_epi32(_mm256_castsi256_si128(sum2), _mm256_extracti128_si256(sum2, 1)));
    return FinishAverage(sum, static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height));
}

// Blocks two columns wide (halving) and at most 128 rows high: the block sums
// fit 16-bit lanes, so four destination pixels come from one pass over eight
// source columns without a scratch row.
void average_pairs_avx2(const TColor32* Src, int32_t Stride, int32_t Height, int32_t Count, TColor32* Dst) {
    const uint32_t n = (1u << 24) / (2u * static_cast<uint32_t>(Height));
    const V nv = _mm256_set1_epi32(static_cast<int>(n));
    const V order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    int32_t k = 0;
    for (; k + 4 <= Count; k += 4) {
        V lo = _mm256_setzero_si256(), hi = lo;  // source pixels 0..3 and 4..7, 16-bit channel sums
        const auto* row = reinterpret_cast<const uint8_t*>(Src + 2 * k);
        for (int32_t y = 0; y < Height; ++y, row += Stride) {
            lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const V4*>(row))));
            hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const V4*>(row + 16))));
        }
        // Each 128-bit half holds two source columns: add them, keep the low 64 bits of both halves.
        lo = _mm256_permute4x64_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)), 0x08);
        hi = _mm256_permute4x64_epi64(_mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)), 0x08);
        const V a = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(lo)), nv), 24);
        const V b = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(hi)), nv), 24);
        // packs/packus work within 128-bit halves: bytes come out as d0 d2 | d1 d3.
        const V packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
        _mm_storeu_si128(reinterpret_cast<V4*>(Dst + k),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)));
    }
    for (; k < Count; ++k) Dst[k] = AverageBlockPlain(2, Height, Src + 2 * k, Stride);
}

// Column sums of the block rows: in 16-bit lanes while they cannot pass
// 65,535 (at most 257 rows), in 32-bit lanes otherwise; then block sums in
// 32-bit lanes. Exact either way, so equal to the plain form.
void average_block_row_avx2(const TColor32* Src, int32_t Stride, int32_t Height, const int32_t* Ends, int32_t Count,
                            uint32_t* Scratch, TColor32* Dst) noexcept {
    const int32_t span = Ends[Count - 1];
    if (Height <= 128 && span == 2 * Count) {
        int32_t k = 1;
        while (k < Count && Ends[k] - Ends[k - 1] == 2) ++k;
        if (k == Count && Ends[0] == 2) {
            average_pairs_avx2(Src, Stride, Height, Count, Dst);
            return;
        }
    }
    int32_t x = 0;
    if (Height <= 257) {
        for (; x + 8 <= span; x += 8) {
            V s0 = _mm256_setzero_si256(), s1 = s0;
            const auto* row = reinterpret_cast<const uint8_t*>(Src + x);
            for (int32_t y = 0; y < Height; ++y, row += Stride) {
                s0 = _mm256_add_epi16(s0, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const V4*>(row))));
                s1 = _mm256_add_epi16(s1, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const V4*>(row + 16))));
            }
            V* out = reinterpret_cast<V*>(Scratch + 4 * x);
            _mm256_storeu_si256(out, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(s0)));
            _mm256_storeu_si256(out + 1, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(s0, 1)));
            _mm256_storeu_si256(out + 2, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(s1)));
            _mm256_storeu_si256(out + 3, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(s1, 1)));
        }
    }
    for (; x + 2 <= span; x += 2) {
        V s = _mm256_setzero_si256();
        const auto* row = reinterpret_cast<const uint8_t*>(Src + x);
        for (int32_t y = 0; y < Height; ++y, row += Stride)
            s = _mm256_add_epi32(s, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const V4*>(row))));
        _mm256_storeu_si256(reinterpret_cast<V*>(Scratch + 4 * x), s);
    }
    for (; x < span; ++x) {
        V4 s = _mm_setzero_si128();
        const auto* row = reinterpret_cast<const uint8_t*>(Src + x);
        for (int32_t y = 0; y < Height; ++y, row += Stride)
            s = _mm_add_epi32(s, _mm_cvtepu8_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(row))));
        _mm_storeu_si128(reinterpret_cast<V4*>(Scratch + 4 * x), s);
    }
    int32_t start = 0;
    for (int32_t k = 0; k < Count; ++k) {
        V4 s = _mm_setzero_si128();
        for (int32_t c = start; c < Ends[k]; ++c)
            s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const V4*>(Scratch + 4 * c)));
        Dst[k] = FinishAverage(s, static_cast<uint32_t>(Ends[k] - start) * static_cast<uint32_t>(Height));
        start = Ends[k];
    }
}

}  // namespace

namespace stretch_detail {
bool BindStretchAVX2() noexcept {
    ResampleVertical = resample_vertical_avx2;
    ResampleHorizontal = resample_horizontal_avx2;
    NearestRow = nearest_row_avx2;
    StretchLinearRow = stretch_linear_row_avx2;
    AverageBlock = average_block_avx2;
    AverageBlockRow = average_block_row_avx2;
    return true;
}
}  // namespace stretch_detail

#else

namespace stretch_detail {
bool BindStretchAVX2() noexcept { return false; }
}  // namespace stretch_detail

#endif

}  // namespace picture
