// Transform's bilinear row kernel with the packed interpolator's arithmetic
// inlined: per channel, on 16-bit lanes with wrap-around,
//   upper = ((p[0] - p[1]) * wx + p[1] * 256) >> 8, lower likewise a row down,
//   result = ((upper - lower) * wy + lower * 256) >> 8.
#include "transform/transform_span.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace picture::transform_detail {

#if defined(__SSE2__)

namespace {

// One sample: the 2 x 2 block at p (p[0], p[1] and the row below), weights
// from the fractions of X and Y.
inline TColor32 Sample(const TColor32* p, int32_t Stride, int32_t X, int32_t Y) {
    const __m128i zero = _mm_setzero_si128();
    // Lanes: the left pixels of both rows against the right pixels.
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + Stride)), zero);
    const __m128i left = _mm_unpacklo_epi64(top, bottom);
    const __m128i right = _mm_unpackhi_epi64(top, bottom);
    const __m128i wx = _mm_set1_epi16(static_cast<short>(GAMMA_TABLE[255 - (X & 255)]));
    const __m128i wy = _mm_set1_epi16(static_cast<short>(GAMMA_TABLE[255 - (Y & 255)]));
    const __m128i rows =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(left, right), wx), _mm_slli_epi16(right, 8)), 8);
    const __m128i lower = _mm_srli_si128(rows, 8);
    const __m128i r =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(rows, lower), wy), _mm_slli_epi16(lower, 8)), 8);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

}  // namespace

void BilinearSpanSSE2(const TSpanWalk& W) noexcept {
    auto sx = static_cast<uint32_t>(W.Sx), sy = static_cast<uint32_t>(W.Sy);
    const auto ax = static_cast<uint32_t>(W.Ax), ay = static_cast<uint32_t>(W.Ay);
    for (int32_t k = 0; k < W.Count; ++k) {
        const int32_t X = static_cast<int32_t>(sx) >> 4, Y = static_cast<int32_t>(sy) >> 4;
        W.Out[k] = Sample(W.Bits + static_cast<ptrdiff_t>(Y >> 8) * W.Stride + (X >> 8), W.Stride, X, Y);
        sx += ax;
        sy += ay;
    }
}

void BilinearGatherSSE2(const TPointGather& G) noexcept {
    for (int32_t k = 0; k < G.Count; ++k) {
        const int32_t X = G.X[k], Y = G.Y[k];
        G.Out[k] = Sample(G.Bits + static_cast<ptrdiff_t>(Y >> 8) * G.Stride + (X >> 8), G.Stride, X, Y);
    }
}

#else

void BilinearSpanSSE2(const TSpanWalk& W) noexcept { BilinearSpanPlain(W); }
void BilinearGatherSSE2(const TPointGather& G) noexcept { BilinearGatherPlain(G); }

#endif

}  // namespace picture::transform_detail
