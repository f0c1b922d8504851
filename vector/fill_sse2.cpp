// Streaming whole-area fill and copy on SSE2: 4 pixels per non-temporal
// store, the first pixels one by one until the destination is 16-byte aligned.
#include "vector/vector_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace picture::vector_detail {

void FillStreamSSE2(TColor32* Dst, size_t Count, TColor32 Value) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 15) != 0; ++i) Dst[i] = Value;
    const __m128i v = _mm_set1_epi32(static_cast<int>(Value));
    for (; i + 4 <= Count; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + i), v);
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Value;
}

void CopyStreamSSE2(const TColor32* Src, TColor32* Dst, size_t Count) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 15) != 0; ++i) Dst[i] = Src[i];
    for (; i + 4 <= Count; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i)));
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Src[i];
}

}  // namespace picture::vector_detail
#endif
