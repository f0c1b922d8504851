// Transform's bilinear row kernels, four pixels per step: the 2 x 2 blocks are
// fetched as pixel pairs with 64-bit gathers, the gamma weights with a 32-bit
// gather from a widened copy of the table, and the packed interpolator's
// 16-bit lane arithmetic (see transform_sse2.cpp) runs on all four at once.
#include "transform/transform_span.h"

#include <cstddef>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace picture::transform_detail {

#if defined(__AVX2__)

bool HasBilinearSpanAVX2() noexcept { return true; }

namespace {

// ((a - b) * w + b * 256) >> 8 on 16-bit lanes.
inline __m256i Mix(__m256i a, __m256i b, __m256i w) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(a, b), w), _mm256_slli_epi16(b, 8)),
                             8);
}

// Four 32-bit weights (0..255) to 16-bit lanes: [w0 x4, w1 x4 | w2 x4, w3 x4].
inline __m256i SpreadWeights(__m128i w) {
    const __m128i twice = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    return _mm256_set_m128i(_mm_unpackhi_epi32(twice, twice), _mm_unpacklo_epi32(twice, twice));
}

// Four samples at the 24.8 points in X and Y.
inline __m128i Sample4(const TColor32* Bits, __m128i Stride, __m128i X, __m128i Y, const int32_t* Gamma) {
    const __m256i zero = _mm256_setzero_si256();
    const __m128i mask = _mm_set1_epi32(255);
    const __m128i offset = _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(Y, 8), Stride), _mm_srai_epi32(X, 8));
    const auto* top_base = reinterpret_cast<const long long*>(Bits);
    const __m256i top = _mm256_i32gather_epi64(top_base, offset, 4);
    // The row below: the same offsets plus one stride.
    const __m256i bottom = _mm256_i32gather_epi64(top_base, _mm_add_epi32(offset, Stride), 4);
    const __m256i wx = SpreadWeights(_mm_i32gather_epi32(Gamma, _mm_and_si128(X, mask), 4));
    const __m256i wy = SpreadWeights(_mm_i32gather_epi32(Gamma, _mm_and_si128(Y, mask), 4));
    // [a0 b0 | a2 b2] and [a1 b1 | a3 b3] as 16-bit lanes, a the left pixel
    // of a pair and b the right one.
    const __m256i t02 = _mm256_unpacklo_epi8(top, zero), t13 = _mm256_unpackhi_epi8(top, zero);
    const __m256i b02 = _mm256_unpacklo_epi8(bottom, zero), b13 = _mm256_unpackhi_epi8(bottom, zero);
    const __m256i upper = Mix(_mm256_unpacklo_epi64(t02, t13), _mm256_unpackhi_epi64(t02, t13), wx);
    const __m256i lower = Mix(_mm256_unpacklo_epi64(b02, b13), _mm256_unpackhi_epi64(b02, b13), wx);
    const __m256i r = Mix(upper, lower, wy);  // [p0 p1 | p2 p3]
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08));
}

}  // namespace

void BilinearSpanAVX2(const TSpanWalk& W) noexcept {
    const int32_t* gamma = GammaByFraction();
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i stride = _mm_set1_epi32(W.Stride);
    __m128i sx = _mm_add_epi32(_mm_set1_epi32(W.Sx), _mm_mullo_epi32(lane, _mm_set1_epi32(W.Ax)));
    __m128i sy = _mm_add_epi32(_mm_set1_epi32(W.Sy), _mm_mullo_epi32(lane, _mm_set1_epi32(W.Ay)));
    const __m128i ax4 = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(W.Ax) * 4u));
    const __m128i ay4 = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(W.Ay) * 4u));
    int32_t k = 0;
    for (; k + 4 <= W.Count; k += 4) {
        const __m128i r = Sample4(W.Bits, stride, _mm_srai_epi32(sx, 4), _mm_srai_epi32(sy, 4), gamma);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(W.Out + k), r);
        sx = _mm_add_epi32(sx, ax4);
        sy = _mm_add_epi32(sy, ay4);
    }
    if (k < W.Count) {
        TSpanWalk rest = W;
        rest.Sx = _mm_cvtsi128_si32(sx);
        rest.Sy = _mm_cvtsi128_si32(sy);
        rest.Count = W.Count - k;
        rest.Out = W.Out + k;
        BilinearSpanSSE2(rest);
    }
}

void BilinearGatherAVX2(const TPointGather& G) noexcept {
    const int32_t* gamma = GammaByFraction();
    const __m128i stride = _mm_set1_epi32(G.Stride);
    int32_t k = 0;
    for (; k + 4 <= G.Count; k += 4) {
        const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(G.X + k));
        const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(G.Y + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(G.Out + k), Sample4(G.Bits, stride, X, Y, gamma));
    }
    if (k < G.Count) {
        TPointGather rest = G;
        rest.X += k;
        rest.Y += k;
        rest.Count = G.Count - k;
        rest.Out += k;
        BilinearGatherSSE2(rest);
    }
}

#else

bool HasBilinearSpanAVX2() noexcept { return false; }
void BilinearSpanAVX2(const TSpanWalk& W) noexcept { BilinearSpanSSE2(W); }
void BilinearGatherAVX2(const TPointGather& G) noexcept { BilinearGatherSSE2(G); }

#endif

}  // namespace picture::transform_detail
