// The vertical pass of the filtered resampler on AVX-512 with VNNI: the
// AVX-512 form's multiply-add and accumulation fused into one instruction
// (vpdpwssd: each 32-bit lane += the sum of its two 16-bit products), sixteen
// pixels per step. The exact 32-bit sums are the plain form's, lane for lane.
// Everything else keeps the AVX-512 level's forms.
#include "transform/stretch_packed.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it; nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

namespace picture {

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)

namespace {

using V = __m512i;
using V8 = __m256i;

// Rows in pairs, their bytes interleaved and widened to 16 bits, each pair of
// channel words multiplied by the two rows' weights and added to the sums
// (see the SSE2 form). The 256-bit interleave works within 128-bit halves, so
// one accumulator holds pixels 0, 1, 4, 5 and the other 2, 3, 6, 7; the stores
// put them back in order.
void resample_vertical_avx512vnni(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                                  int32_t* Sums) noexcept {
    int32_t x = 0;
    for (; x + 16 <= Count; x += 16) {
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
            lo0 = _mm512_dpwssd_epi32(lo0, _mm512_cvtepu8_epi16(_mm256_unpacklo_epi8(a0, b0)), w);
            hi0 = _mm512_dpwssd_epi32(hi0, _mm512_cvtepu8_epi16(_mm256_unpackhi_epi8(a0, b0)), w);
            lo1 = _mm512_dpwssd_epi32(lo1, _mm512_cvtepu8_epi16(_mm256_unpacklo_epi8(a1, b1)), w);
            hi1 = _mm512_dpwssd_epi32(hi1, _mm512_cvtepu8_epi16(_mm256_unpackhi_epi8(a1, b1)), w);
        }
        V* out = reinterpret_cast<V*>(Sums + 4 * x);
        _mm512_storeu_si512(out, _mm512_shuffle_i32x4(lo0, hi0, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm512_storeu_si512(out + 1, _mm512_shuffle_i32x4(lo0, hi0, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm512_storeu_si512(out + 2, _mm512_shuffle_i32x4(lo1, hi1, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm512_storeu_si512(out + 3, _mm512_shuffle_i32x4(lo1, hi1, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    ResampleVerticalTail(Rows, Weights, Taps, x, Count, Sums);
}

}  // namespace

namespace stretch_detail {
bool BindStretchAVX512VNNI() noexcept {
    ResampleVertical = resample_vertical_avx512vnni;
    return true;
}
}  // namespace stretch_detail

#else

namespace stretch_detail {
bool BindStretchAVX512VNNI() noexcept { return false; }
}  // namespace stretch_detail

#endif

}  // namespace picture
