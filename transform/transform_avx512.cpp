// Transform's bilinear row kernels on AVX-512 (F and BW), eight pixels per
// step: the 2 x 2 blocks are fetched as pixel pairs with 64-bit gathers, the
// gamma weights with a 32-bit gather from a widened copy of the table, and
// the packed interpolator's 16-bit lane arithmetic (see transform_sse2.cpp)
// runs on all eight at once, two pixels per 128-bit lane.
#include "transform/transform_span.h"

#include <cstddef>

#if defined(__AVX512F__) && defined(__AVX512BW__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it; nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

namespace picture::transform_detail {

#if defined(__AVX512F__) && defined(__AVX512BW__)

bool HasBilinearSpanAVX512() noexcept { return true; }

namespace {

using V = __m512i;
using V8 = __m256i;

// ((a - b) * w + b * 256) >> 8 on 16-bit lanes: at most 255, so the lanes
// narrow to bytes without saturating.
inline V Mix(V a, V b, V w) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(a, b), w), _mm512_slli_epi16(b, 8)),
                             8);
}

// Eight 32-bit weights (0..255) to 16-bit lanes, pixels 2l and 2l + 1 in
// 128-bit lane l: [w0 x4, w1 x4 | w2 x4, w3 x4 | ...].
inline V SpreadWeights(V8 w) {
    const V8 twice = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7),
                                    _mm512_castsi256_si512(twice));
}

// Eight samples at the 24.8 points in X and Y.
inline V8 Sample8(const TColor32* Bits, V8 Stride, V8 X, V8 Y, const int32_t* Gamma) {
    const V zero = _mm512_setzero_si512();
    const V8 mask = _mm256_set1_epi32(255);
    const V8 offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(Y, 8), Stride), _mm256_srai_epi32(X, 8));
    const V top = _mm512_i32gather_epi64(offset, Bits, 4);
    // The row below: the same offsets plus one stride.
    const V bottom = _mm512_i32gather_epi64(_mm256_add_epi32(offset, Stride), Bits, 4);
    const V wx = SpreadWeights(_mm256_i32gather_epi32(Gamma, _mm256_and_si256(X, mask), 4));
    const V wy = SpreadWeights(_mm256_i32gather_epi32(Gamma, _mm256_and_si256(Y, mask), 4));
    // Per 128-bit lane l: [a b] of pair 2l and of pair 2l + 1 as 16-bit
    // lanes, a the left pixel of a pair and b the right one.
    const V t02 = _mm512_unpacklo_epi8(top, zero), t13 = _mm512_unpackhi_epi8(top, zero);
    const V b02 = _mm512_unpacklo_epi8(bottom, zero), b13 = _mm512_unpackhi_epi8(bottom, zero);
    const V upper = Mix(_mm512_unpacklo_epi64(t02, t13), _mm512_unpackhi_epi64(t02, t13), wx);
    const V lower = Mix(_mm512_unpacklo_epi64(b02, b13), _mm512_unpackhi_epi64(b02, b13), wx);
    return _mm512_cvtepi16_epi8(Mix(upper, lower, wy));  // pixels 0..7 in order
}

}  // namespace

void BilinearSpanAVX512(const TSpanWalk& W) noexcept {
    const int32_t* gamma = GammaByFraction();
    const V8 lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const V8 stride = _mm256_set1_epi32(W.Stride);
    // The accumulators wrap as the plain walk's do.
    V8 sx = _mm256_add_epi32(_mm256_set1_epi32(W.Sx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(W.Ax)));
    V8 sy = _mm256_add_epi32(_mm256_set1_epi32(W.Sy), _mm256_mullo_epi32(lane, _mm256_set1_epi32(W.Ay)));
    const V8 ax8 = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(W.Ax) * 8u));
    const V8 ay8 = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(W.Ay) * 8u));
    int32_t k = 0;
    for (; k + 8 <= W.Count; k += 8) {
        const V8 r = Sample8(W.Bits, stride, _mm256_srai_epi32(sx, 4), _mm256_srai_epi32(sy, 4), gamma);
        _mm256_storeu_si256(reinterpret_cast<V8*>(W.Out + k), r);
        sx = _mm256_add_epi32(sx, ax8);
        sy = _mm256_add_epi32(sy, ay8);
    }
    if (k < W.Count) {
        TSpanWalk rest = W;
        rest.Sx = _mm256_cvtsi256_si32(sx);
        rest.Sy = _mm256_cvtsi256_si32(sy);
        rest.Count = W.Count - k;
        rest.Out = W.Out + k;
        BilinearSpanAVX2(rest);
    }
}

void BilinearGatherAVX512(const TPointGather& G) noexcept {
    const int32_t* gamma = GammaByFraction();
    const V8 stride = _mm256_set1_epi32(G.Stride);
    int32_t k = 0;
    for (; k + 8 <= G.Count; k += 8) {
        const V8 X = _mm256_loadu_si256(reinterpret_cast<const V8*>(G.X + k));
        const V8 Y = _mm256_loadu_si256(reinterpret_cast<const V8*>(G.Y + k));
        _mm256_storeu_si256(reinterpret_cast<V8*>(G.Out + k), Sample8(G.Bits, stride, X, Y, gamma));
    }
    if (k < G.Count) {
        TPointGather rest = G;
        rest.X += k;
        rest.Y += k;
        rest.Count = G.Count - k;
        rest.Out += k;
        BilinearGatherAVX2(rest);
    }
}

#else

bool HasBilinearSpanAVX512() noexcept { return false; }
void BilinearSpanAVX512(const TSpanWalk& W) noexcept { BilinearSpanAVX2(W); }
void BilinearGatherAVX512(const TPointGather& G) noexcept { BilinearGatherAVX2(G); }

#endif

}  // namespace picture::transform_detail
