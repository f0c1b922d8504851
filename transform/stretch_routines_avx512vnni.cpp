// The vertical pass of the filtered resampler on AVX-512 with VNNI: four
// source rows per byte multiply-add-accumulate (vpdpbusd: each 32-bit lane +=
// the sum of four unsigned-by-signed byte products), half the interleaving
// work of pairing rows in 16-bit lanes. The exact 32-bit sums are the plain
// form's, lane for lane. The repeating middles of whole-factor resizes in the
// paired horizontal pass likewise, with vpdpwssd. Everything else keeps the
// AVX-512 level's forms.
#include "transform/stretch_packed.h"

#include <cstdint>

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it; nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "transform/stretch_period_avx512.h"
#endif

namespace picture {

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)

namespace {

using V = __m512i;
TResampleVertical g_vertical_avx512 = nullptr;  // the forms the level below bound
TResampleVertical g_vertical_pairs_avx512 = nullptr;
TResampleHorizontalPairs g_horizontal_pairs_avx512 = nullptr;

// A sum's paired form: (s and 31) or ((s >> 5) << 16).
inline V paired(V S) noexcept {
    return _mm512_ternarylogic_epi32(_mm512_slli_epi32(_mm512_srai_epi32(S, 5), 16), S, _mm512_set1_epi32(31), 0xF8);
}

// Rows in fours. Two rounds of interleaving (bytes of rows 0 and 1, and of
// rows 2 and 3, then their 16-bit pairs) put the four rows' bytes of one
// pixel channel in one 32-bit lane; vpdpbusd multiplies them by four signed
// byte weights and adds the four products to the lane's sum. A weight w in
// -2^14 .. 2^14 - 1 splits exactly into 128 * (w >> 7) + (w & 127), both
// parts bytes: the two sums, the high one shifted left by 7, add up to the
// plain form's exact 32-bit sum. When every weight is a byte already (shrinking
// by more than two), one sum does. Sixteen pixels per step: accumulator m
// holds pixel 4L + m in its 128-bit lane L, and four block shuffles put the
// pixels back in order for the stores, paired or not. A row of at least 16
// pixels ends with a step over its last 16 (the overlap is summed twice, to
// the same values).
constexpr int32_t kMaxGroups = 64;  // up to 256 taps; more take the AVX-512 level's form

template <bool Split, bool Paired>
void vertical_fours(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                    int32_t* Sums) noexcept {
    // Per group of four rows: the rows (past the last, the first row again,
    // with weight 0) and the weights' high and low bytes.
    const int32_t groups = (Taps + 3) / 4;
    const TColor32* rows[4 * kMaxGroups];
    uint32_t high_bytes[kMaxGroups], low_bytes[kMaxGroups];
    for (int32_t g = 0; g < groups; ++g) {
        high_bytes[g] = low_bytes[g] = 0;
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t k = 4 * g + j;
            const int32_t w = k < Taps ? Weights[k] : 0;
            rows[k] = Rows[k < Taps ? k : 0];
            high_bytes[g] |= static_cast<uint32_t>((w >> 7) & 0xFF) << (8 * j);
            low_bytes[g] |= static_cast<uint32_t>(w & (Split ? 0x7F : 0xFF)) << (8 * j);
        }
    }
    auto step = [&](int32_t x) {
        V high[4], low[4];
        for (int m = 0; m < 4; ++m) high[m] = low[m] = _mm512_setzero_si512();
        for (int32_t g = 0; g < groups; ++g) {
            const TColor32* const* r = rows + 4 * g;
            // The rows' lines four steps on: a group's first destination row
            // is the first to read them, from far caches or memory, and the
            // hardware prefetchers do not follow this many rows at once.
            // (A prefetch past a row's end never faults.)
            for (int j = 0; j < 4; ++j)
                _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(r[j] + x) + 256), _MM_HINT_T0);
            const V r0 = _mm512_loadu_si512(r[0] + x), r1 = _mm512_loadu_si512(r[1] + x);
            const V r2 = _mm512_loadu_si512(r[2] + x), r3 = _mm512_loadu_si512(r[3] + x);
            const V t0 = _mm512_unpacklo_epi8(r0, r1), t1 = _mm512_unpackhi_epi8(r0, r1);
            const V t2 = _mm512_unpacklo_epi8(r2, r3), t3 = _mm512_unpackhi_epi8(r2, r3);
            const V u[4] = {_mm512_unpacklo_epi16(t0, t2), _mm512_unpackhi_epi16(t0, t2),
                            _mm512_unpacklo_epi16(t1, t3), _mm512_unpackhi_epi16(t1, t3)};
            const V wl = _mm512_set1_epi32(static_cast<int>(low_bytes[g]));
            for (int m = 0; m < 4; ++m) low[m] = _mm512_dpbusd_epi32(low[m], u[m], wl);
            if constexpr (Split) {
                const V wh = _mm512_set1_epi32(static_cast<int>(high_bytes[g]));
                for (int m = 0; m < 4; ++m) high[m] = _mm512_dpbusd_epi32(high[m], u[m], wh);
            }
        }
        V s[4];
        for (int m = 0; m < 4; ++m) {
            s[m] = Split ? _mm512_add_epi32(_mm512_slli_epi32(high[m], 7), low[m]) : low[m];
            if constexpr (Paired) s[m] = paired(s[m]);
        }
        const V a = _mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(1, 0, 1, 0));
        const V b = _mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(1, 0, 1, 0));
        const V c = _mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(3, 2, 3, 2));
        const V d = _mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(3, 2, 3, 2));
        V* out = reinterpret_cast<V*>(Sums + 4 * x);
        _mm512_storeu_si512(out, _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm512_storeu_si512(out + 1, _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm512_storeu_si512(out + 2, _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm512_storeu_si512(out + 3, _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    int32_t x = 0;
    for (; x + 16 <= Count; x += 16) step(x);
    if (x == Count) return;
    if (Count >= 16) {
        step(Count - 16);
        return;
    }
    ResampleVerticalTail(Rows, Weights, Taps, x, Count, Sums);
    if constexpr (Paired)
        for (int32_t i = 4 * x; i < 4 * Count; ++i) Sums[i] = PairedSum(Sums[i]);
}

// Weights outside -2^14 .. 2^14 - 1 (only from extreme shrinking) and more
// than 256 taps take the AVX-512 level's form.
template <bool Paired>
void resample_vertical_avx512vnni(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                                  int32_t* Sums) noexcept {
    bool bytes = true, split = Taps <= 4 * kMaxGroups;
    for (int32_t k = 0; k < Taps; ++k) {
        bytes = bytes && Weights[k] >= -128 && Weights[k] <= 127;
        split = split && Weights[k] >= -16384 && Weights[k] < 16384;
    }
    if (!split)
        (Paired ? g_vertical_pairs_avx512 : g_vertical_avx512)(Rows, Weights, Taps, Count, Sums);
    else if (bytes)
        vertical_fours<false, Paired>(Rows, Weights, Taps, Count, Sums);
    else
        vertical_fours<true, Paired>(Rows, Weights, Taps, Count, Sums);
}

struct DotAdd {
    static V Apply(V Acc, V Value, V Weight) noexcept { return _mm512_dpwssd_epi32(Acc, Value, Weight); }
};

// The outputs outside a period, through the AVX-512 level's paired pass.
void horizontal_edges(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                      int32_t Stride, int32_t Count, bool Clamp, TColor32* Dst) {
    g_horizontal_pairs_avx512(Sums, Starts, Weights, Taps, Stride, Count, Clamp, {}, Dst);
}

// The periods' kernels with vpdpwssd adding each 16-bit multiply-add straight
// into its accumulator: one instruction per tap and accumulator instead of two.
void resample_horizontal_pairs_avx512vnni(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights,
                                          int32_t Taps, int32_t Stride, int32_t Count, bool Clamp,
                                          const TResamplePeriod& Period, TColor32* Dst) noexcept {
    period_avx512::horizontal_pairs_periodic<DotAdd>(Sums, Starts, Weights, Taps, Stride, Count, Clamp, Period,
                                                     horizontal_edges, Dst);
}

}  // namespace

namespace stretch_detail {
bool BindStretchAVX512VNNI() noexcept {
    g_vertical_avx512 = ResampleVertical;
    g_vertical_pairs_avx512 = ResampleVerticalPairs;
    ResampleVertical = resample_vertical_avx512vnni<false>;
    ResampleVerticalPairs = resample_vertical_avx512vnni<true>;
    g_horizontal_pairs_avx512 = ResampleHorizontalPairs;
    ResampleHorizontalPairs = resample_horizontal_pairs_avx512vnni;
    return true;
}
}  // namespace stretch_detail

#else

namespace stretch_detail {
bool BindStretchAVX512VNNI() noexcept { return false; }
}  // namespace stretch_detail

#endif

}  // namespace picture
