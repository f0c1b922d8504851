// The repeating middles of whole-factor resizes in the paired horizontal pass
// of the filtered resampler, for the AVX-512 levels. Each level's file
// includes this inside its AVX-512 section and instantiates the kernels with
// its own multiply-add: MulAdd::Apply(acc, v, w) is acc plus the 16-bit
// multiply-add of v and w (vpmaddwd and an add, or vpdpwssd). Everything here
// has internal linkage, so every file's copies are compiled with its own
// instruction set and none can stand in for another's.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "transform/stretch_packed.h"

namespace picture {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per instruction set
namespace period_avx512 {

using V = __m512i;
using V4 = __m128i;
using stretch_detail::Unrolled;

// Four pixels' accumulators (one pixel's four columns of channel sums each):
// their quarters added by two rounds of block shuffles, leaving pixel p's
// channels in lane p, then packed and stored together.
inline void store_four(const V* Acc, bool Clamp, TColor32* Dst) noexcept {
    const V zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255);
    const V s01 = _mm512_add_epi32(_mm512_shuffle_i32x4(Acc[0], Acc[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm512_shuffle_i32x4(Acc[0], Acc[1], _MM_SHUFFLE(3, 2, 3, 2)));
    const V s23 = _mm512_add_epi32(_mm512_shuffle_i32x4(Acc[2], Acc[3], _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm512_shuffle_i32x4(Acc[2], Acc[3], _MM_SHUFFLE(3, 2, 3, 2)));
    const V sum = _mm512_add_epi32(_mm512_shuffle_i32x4(s01, s23, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm512_shuffle_i32x4(s01, s23, _MM_SHUFFLE(3, 1, 3, 1)));
    const V v = Clamp ? _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(sum, 16), zero), top)
                      : _mm512_and_si512(_mm512_srli_epi32(sum, 16), top);
    _mm_storeu_si128(reinterpret_cast<V4*>(Dst), _mm512_cvtepi32_epi8(v));
}

// The repeating outputs of an enlargement by a whole factor P, 32 per step:
// phase r's outputs First + P q + r, for four consecutive q, read four
// consecutive columns from the phase's start plus q, so each of the eight
// accumulators (P phases by 8 / P groups of four q) takes its sums straight
// from a load, with its tap's weight broadcast: no permutes. The phases come
// spread over one run of Span columns (the period's W), so each column
// offset is loaded once for every phase and group that uses it: Span + 4 (8 /
// P - 1) loads per step instead of one per tap, phase and group. The packs
// clamp exactly as the plain form (v >> 16 fits 16 bits) and leave each
// 128-bit lane holding four accumulators' pixels side by side; a permute puts
// them in output order where P is not 4.
template <class MulAdd, int P, int Span>
void horizontal_phases(const int32_t* Sums, const int32_t* W, int32_t Blocks, bool Clamp, TColor32* Dst) noexcept {
    constexpr int Groups = 8 / P;
    const V top = _mm512_set1_epi32(255);
    for (int32_t b = 0; b < Blocks; ++b, Dst += 32, Sums += 4 * 32 / P) {
        V acc[8];
        for (V& a : acc) a = _mm512_setzero_si512();
        // The destination's lines four steps on, for writing: an enlarged
        // picture is too large for the nearer caches, and without this the
        // stores wait for each line in turn. (A prefetch never faults; the
        // address is formed without a pointer past the row.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(Dst) + 512), _MM_HINT_ET0);
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(Dst) + 576), _MM_HINT_ET0);
        Unrolled<Span + 4 * (Groups - 1)>([&](auto t) {
            const V v = _mm512_loadu_si512(Sums + 4 * decltype(t)::value);
            Unrolled<Groups>([&](auto g) {
                constexpr int q = decltype(t)::value - 4 * decltype(g)::value;
                if constexpr (q >= 0 && q < Span)
                    for (int r = 0; r < P; ++r)
                        acc[r * Groups + g] = MulAdd::Apply(acc[r * Groups + g], v, _mm512_set1_epi32(W[8 * r + q]));
            });
        });
        for (V& a : acc)
            a = Clamp ? _mm512_srai_epi32(a, 16) : _mm512_and_si512(_mm512_srli_epi32(a, 16), top);
        // Four accumulators to one vector: lane j holds their pixel j each.
        auto pack = [](V a, V b, V c, V d) {
            return _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
        };
        V* out = reinterpret_cast<V*>(Dst);
        if constexpr (P == 1) {
            // Lane j: outputs j, 4 + j, 8 + j, 12 + j (and 16 + j ... in the second).
            const V order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            _mm512_storeu_si512(out, _mm512_permutexvar_epi32(order, pack(acc[0], acc[1], acc[2], acc[3])));
            _mm512_storeu_si512(out + 1, _mm512_permutexvar_epi32(order, pack(acc[4], acc[5], acc[6], acc[7])));
        } else if constexpr (P == 2) {
            // Lane j: outputs 2j, 2j + 1, 8 + 2j, 9 + 2j.
            const V order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
            _mm512_storeu_si512(out, _mm512_permutexvar_epi32(order, pack(acc[0], acc[4], acc[1], acc[5])));
            _mm512_storeu_si512(out + 1, _mm512_permutexvar_epi32(order, pack(acc[2], acc[6], acc[3], acc[7])));
        } else if constexpr (P == 4) {
            // Lane j: outputs 4j .. 4j + 3.
            _mm512_storeu_si512(out, pack(acc[0], acc[2], acc[4], acc[6]));
            _mm512_storeu_si512(out + 1, pack(acc[1], acc[3], acc[5], acc[7]));
        } else {
            // Lane j: outputs 8j .. 8j + 3 in the first, 8j + 4 .. 8j + 7 in
            // the second; 128-bit lanes interleaved.
            const V x = pack(acc[0], acc[1], acc[2], acc[3]), y = pack(acc[4], acc[5], acc[6], acc[7]);
            _mm512_storeu_si512(out, _mm512_permutex2var_epi64(x, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), y));
            _mm512_storeu_si512(out + 1,
                                _mm512_permutex2var_epi64(x, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), y));
        }
    }
}

using TPhaseKernel = void (*)(const int32_t*, const int32_t*, int32_t, bool, TColor32*) noexcept;
template <class MulAdd, int P, int... Span>
constexpr std::array<TPhaseKernel, 8> phase_kernels(std::integer_sequence<int, Span...>) {
    return {&horizontal_phases<MulAdd, P, Span + 1>...};
}
// By log2 P and span - 1.
template <class MulAdd>
constexpr std::array<std::array<TPhaseKernel, 8>, 4> kPhaseKernels = {
    phase_kernels<MulAdd, 1>(std::make_integer_sequence<int, 8>{}),
    phase_kernels<MulAdd, 2>(std::make_integer_sequence<int, 8>{}),
    phase_kernels<MulAdd, 4>(std::make_integer_sequence<int, 8>{}),
    phase_kernels<MulAdd, 8>(std::make_integer_sequence<int, 8>{})};

// The repeating outputs of a shrink by a whole factor: every output has the
// same weights, so their spread vectors stay in registers (at most 32 taps),
// and only the sums are loaded; four outputs at a time, stored by store_four.
template <class MulAdd, int32_t Stride>
void horizontal_strided(const int32_t* Sums, int32_t Start, int32_t Shift, const int32_t* W, int32_t Count,
                        bool Clamp, TColor32* Dst) noexcept {
    const V spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const V zero = _mm512_setzero_si512();
    constexpr int32_t chunks = Stride / 4;
    V w[chunks];
    for (int32_t j = 0; j < chunks; ++j)
        w[j] = _mm512_permutexvar_epi32(
            spread, _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const V4*>(W + 4 * j))));
    const int32_t* src = Sums + 4 * static_cast<int64_t>(Start);
    const int64_t step = 4 * static_cast<int64_t>(Shift);
    for (int32_t i = 0; i + 4 <= Count; i += 4, src += 4 * step) {
        V acc[4];
        for (int p = 0; p < 4; ++p) {
            acc[p] = zero;
            for (int32_t j = 0; j < chunks; ++j)
                acc[p] = MulAdd::Apply(acc[p], _mm512_loadu_si512(src + p * step + 16 * j), w[j]);
        }
        store_four(acc, Clamp, Dst + i);
    }
}

template <class MulAdd, int32_t... Chunks>
constexpr std::array<decltype(&horizontal_strided<MulAdd, 4>), 8> strided_kernels(
    std::integer_sequence<int32_t, Chunks...>) {
    return {&horizontal_strided<MulAdd, 4 * (Chunks + 1)>...};
}

// The paired horizontal pass with a known period: the period's run through
// its kernel (a shrink's with up to 32 taps, an enlargement's with its
// phases spread over up to 8 columns), the outputs before and after it, and
// every output of a row without such a period, through Edges.
template <class MulAdd>
void horizontal_pairs_periodic(const int32_t* Sums, const int32_t* Starts, const int32_t* Weights, int32_t Taps,
                               int32_t Stride, int32_t Count, bool Clamp, const TResamplePeriod& Period,
                               TResampleHorizontal Edges, TColor32* Dst) noexcept {
    const bool usable = Period.First >= 0 && Period.First + Period.Count <= Count;
    const bool shrink = usable && Period.Phases == 1 && Period.Shift >= 2 && Stride <= 32 && Period.Count >= 4;
    const bool enlarge = usable && !shrink && Period.Span > 0 && Period.Count >= 32;
    const int32_t first = shrink || enlarge ? Period.First : Count;
    const int32_t n = shrink ? Period.Count / 4 * 4 : enlarge ? Period.Count : 0;
    Edges(Sums, Starts, Weights, Taps, Stride, first, Clamp, Dst);
    if (shrink) {
        static constexpr auto kernels = strided_kernels<MulAdd>(std::make_integer_sequence<int32_t, 8>{});
        kernels[Stride / 4 - 1](Sums, Starts[first], Period.Shift, Weights + static_cast<int64_t>(first) * Stride, n,
                                Clamp, Dst + first);
    } else if (enlarge) {
        // The last, partial block into a buffer, of which only the period's
        // outputs are kept (it reads up to 32 columns past their sums).
        const TPhaseKernel kernel =
            kPhaseKernels<MulAdd>[std::countr_zero(static_cast<unsigned>(Period.Phases))][Period.Span - 1];
        const int32_t blocks = n / 32, tail = n % 32;
        kernel(Sums + 4 * static_cast<int64_t>(Period.Base), Period.W, blocks, Clamp, Dst + first);
        if (tail > 0) {
            alignas(64) TColor32 last[32];
            kernel(Sums + 4 * (static_cast<int64_t>(Period.Base) + 32 / Period.Phases * blocks), Period.W, 1, Clamp,
                   last);
            std::copy_n(last, tail, Dst + first + 32 * blocks);
        }
    }
    const int32_t rest = first + n;
    if (rest < Count)
        Edges(Sums, Starts + rest, Weights + static_cast<int64_t>(rest) * Stride, Taps, Stride, Count - rest, Clamp,
              Dst + rest);
}

}  // namespace period_avx512
}  // namespace
}  // namespace picture
