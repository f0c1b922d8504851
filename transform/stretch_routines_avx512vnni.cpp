// The vertical pass of the filtered resampler on AVX-512 with VNNI: four
// source rows per byte multiply-add-accumulate (vpdpbusd: each 32-bit lane +=
// the sum of four unsigned-by-signed byte products), half the interleaving
// work of pairing rows in 16-bit lanes. The exact 32-bit sums are the plain
// form's, lane for lane; for a group of destination rows over a few fours of
// source rows (enlarging), each four is loaded and interleaved once for the
// whole group. The repeating middles of whole-factor resizes in the paired
// horizontal pass likewise, with vpdpwssd. Everything else keeps the AVX-512
// level's forms.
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

using stretch_detail::VerticalSteps;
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

// Four rows' 16 pixels from column X, interleaved: lane (4L + m, channel c)
// of U[m] holds the four rows' bytes of pixel 4L + m's channel c. Each row's
// line four steps on is fetched first: a group's first destination row is the
// first to read it, from far caches or memory, and the hardware prefetchers
// do not follow this many rows at once. (A prefetch past a row's end never
// faults; the address is formed without a pointer past the row.)
inline void load_quad(const TColor32* const* R, int32_t X, V* U) noexcept {
    for (int j = 0; j < 4; ++j)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(R[j] + X) + 256), _MM_HINT_T0);
    const V r0 = _mm512_loadu_si512(R[0] + X), r1 = _mm512_loadu_si512(R[1] + X);
    const V r2 = _mm512_loadu_si512(R[2] + X), r3 = _mm512_loadu_si512(R[3] + X);
    const V t0 = _mm512_unpacklo_epi8(r0, r1), t1 = _mm512_unpackhi_epi8(r0, r1);
    const V t2 = _mm512_unpacklo_epi8(r2, r3), t3 = _mm512_unpackhi_epi8(r2, r3);
    U[0] = _mm512_unpacklo_epi16(t0, t2);
    U[1] = _mm512_unpackhi_epi16(t0, t2);
    U[2] = _mm512_unpacklo_epi16(t1, t3);
    U[3] = _mm512_unpackhi_epi16(t1, t3);
}

// Four weights' high and low bytes (see vertical_fours), byte j from W[j].
template <bool Split>
inline void byte_weights(const int32_t* W, uint32_t& High, uint32_t& Low) noexcept {
    High = Low = 0;
    for (int32_t j = 0; j < 4; ++j) {
        High |= static_cast<uint32_t>((W[j] >> 7) & 0xFF) << (8 * j);
        Low |= static_cast<uint32_t>(W[j] & (Split ? 0x7F : 0xFF)) << (8 * j);
    }
}

// The sums of 16 pixels from their high and low accumulators, paired or
// not, stored in pixel order at Out.
template <bool Split, bool Paired>
inline void store_sums(const V* High, const V* Low, int32_t* Out) noexcept {
    V s[4];
    for (int m = 0; m < 4; ++m) {
        s[m] = Split ? _mm512_add_epi32(_mm512_slli_epi32(High[m], 7), Low[m]) : Low[m];
        if constexpr (Paired) s[m] = paired(s[m]);
    }
    const V a = _mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(1, 0, 1, 0));
    const V b = _mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(1, 0, 1, 0));
    const V c = _mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(3, 2, 3, 2));
    const V d = _mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(3, 2, 3, 2));
    V* out = reinterpret_cast<V*>(Out);
    _mm512_storeu_si512(out, _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(out + 1, _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm512_storeu_si512(out + 2, _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(out + 3, _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
}

template <bool Split, bool Paired>
void vertical_fours(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                    int32_t* Sums) noexcept {
    // Per group of four rows: the rows (past the last, the first row again,
    // with weight 0) and the weights' high and low bytes.
    const int32_t groups = (Taps + 3) / 4;
    const TColor32* rows[4 * kMaxGroups];
    uint32_t high_bytes[kMaxGroups], low_bytes[kMaxGroups];
    for (int32_t g = 0; g < groups; ++g) {
        int32_t w[4];
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t k = 4 * g + j;
            w[j] = k < Taps ? Weights[k] : 0;
            rows[k] = Rows[k < Taps ? k : 0];
        }
        byte_weights<Split>(w, high_bytes[g], low_bytes[g]);
    }
    auto step = [&](int32_t x) {
        V high[4], low[4];
        for (int m = 0; m < 4; ++m) high[m] = low[m] = _mm512_setzero_si512();
        for (int32_t g = 0; g < groups; ++g) {
            V u[4];
            load_quad(rows + 4 * g, x, u);
            const V wl = _mm512_set1_epi32(static_cast<int>(low_bytes[g]));
            for (int m = 0; m < 4; ++m) low[m] = _mm512_dpbusd_epi32(low[m], u[m], wl);
            if constexpr (Split) {
                const V wh = _mm512_set1_epi32(static_cast<int>(high_bytes[g]));
                for (int m = 0; m < 4; ++m) high[m] = _mm512_dpbusd_epi32(high[m], u[m], wh);
            }
        }
        store_sums<Split, Paired>(high, low, Sums + 4 * x);
    };
    VerticalSteps<Paired>(Rows, Weights, Taps, Count, Sums, step);
}

// Several destination rows whose source rows lie in Quads fours: per step
// each four is loaded and interleaved once, then every destination row sums
// the fours it has weights in, as vertical_fours does.
constexpr int32_t kMaxRows = 16;
constexpr int32_t kMaxQuads = 3;

template <bool Split, bool Paired, int Quads>
void vertical_rows(const TColor32* const* Rows, const int32_t* Weights, int32_t N, int32_t Count, int32_t* Sums,
                   size_t SumsStride) noexcept {
    uint32_t high_bytes[kMaxRows][Quads], low_bytes[kMaxRows][Quads];
    bool used[kMaxRows][Quads];
    for (int32_t g = 0; g < N; ++g)
        for (int q = 0; q < Quads; ++q) {
            const int32_t* w = Weights + (static_cast<size_t>(g) * Quads + q) * 4;
            byte_weights<Split>(w, high_bytes[g][q], low_bytes[g][q]);
            used[g][q] = w[0] != 0 || w[1] != 0 || w[2] != 0 || w[3] != 0;
        }
    auto step = [&](int32_t x) {
        V u[Quads][4];
        for (int q = 0; q < Quads; ++q) load_quad(Rows + 4 * q, x, u[q]);
        for (int32_t g = 0; g < N; ++g) {
            V high[4], low[4];
            for (int m = 0; m < 4; ++m) high[m] = low[m] = _mm512_setzero_si512();
            for (int q = 0; q < Quads; ++q) {
                if (!used[g][q]) continue;
                const V wl = _mm512_set1_epi32(static_cast<int>(low_bytes[g][q]));
                for (int m = 0; m < 4; ++m) low[m] = _mm512_dpbusd_epi32(low[m], u[q][m], wl);
                if constexpr (Split) {
                    const V wh = _mm512_set1_epi32(static_cast<int>(high_bytes[g][q]));
                    for (int m = 0; m < 4; ++m) high[m] = _mm512_dpbusd_epi32(high[m], u[q][m], wh);
                }
            }
            store_sums<Split, Paired>(high, low, Sums + g * SumsStride + 4 * static_cast<size_t>(x));
        }
    };
    int32_t x = 0;
    for (; x + 16 <= Count; x += 16) step(x);
    if (x < Count) step(Count - 16);
}

template <bool Split, bool Paired>
bool vertical_rows_of(const TColor32* const* Rows, int32_t Quads, const int32_t* Weights, int32_t N, int32_t Count,
                      int32_t* Sums, size_t SumsStride) noexcept {
    switch (Quads) {
        case 1: vertical_rows<Split, Paired, 1>(Rows, Weights, N, Count, Sums, SumsStride); return true;
        case 2: vertical_rows<Split, Paired, 2>(Rows, Weights, N, Count, Sums, SumsStride); return true;
        case 3: vertical_rows<Split, Paired, 3>(Rows, Weights, N, Count, Sums, SumsStride); return true;
        default: return false;
    }
}

// Rows of at least 16 pixels, up to 16 destination rows over up to 12 source
// rows, weights within -2^14 .. 2^14 - 1.
bool resample_vertical_rows_avx512vnni(const TColor32* const* Rows, int32_t Quads, const int32_t* Weights, int32_t N,
                                       int32_t Count, bool Paired, int32_t* Sums, size_t SumsStride) noexcept {
    if (Count < 16 || N < 1 || N > kMaxRows || Quads < 1 || Quads > kMaxQuads) return false;
    bool bytes = true, split = true;
    for (int32_t k = 0; k < 4 * Quads * N; ++k) {
        bytes = bytes && Weights[k] >= -128 && Weights[k] <= 127;
        split = split && Weights[k] >= -16384 && Weights[k] < 16384;
    }
    if (!split) return false;
    if (bytes)
        return Paired ? vertical_rows_of<false, true>(Rows, Quads, Weights, N, Count, Sums, SumsStride)
                      : vertical_rows_of<false, false>(Rows, Quads, Weights, N, Count, Sums, SumsStride);
    return Paired ? vertical_rows_of<true, true>(Rows, Quads, Weights, N, Count, Sums, SumsStride)
                  : vertical_rows_of<true, false>(Rows, Quads, Weights, N, Count, Sums, SumsStride);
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
    ResampleVerticalRows = resample_vertical_rows_avx512vnni;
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
