// The packed solid-colour row kernel on SSE2, four pixels per step:
//   K(F, B, w) = (B.c * (256 - w) + F.c * w + 128) >> 8 per channel,
// which is the packed blend forms' B.c * 256 + (F.c - B.c) * w + 128 rewritten;
// the sum stays below 65536, so 16-bit lanes hold it without loss.
#include "vector/vector_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace picture::vector_detail {

void SolidRowLerpSSE2(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i f16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(F)), zero);
    // F.c * w + 128 in every lane (at most 255 * 254 + 128).
    const __m128i fw = _mm_add_epi16(_mm_mullo_epi16(f16, _mm_set1_epi16(static_cast<short>(W))), _mm_set1_epi16(128));
    const __m128i inv = _mm_set1_epi16(static_cast<short>(256 - W));
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), inv), fw), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), inv), fw), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), _mm_packus_epi16(lo, hi));
    }
    if (i < Count) SolidRowLerpPacked(F, W, Dst + i, Count - i);
}

}  // namespace picture::vector_detail
#endif
