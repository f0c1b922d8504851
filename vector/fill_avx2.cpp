// Streaming whole-area fill and copy on AVX2: 8 pixels per non-temporal
// store, the first pixels one by one until the destination is 32-byte aligned.
#include "vector/vector_internal.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace picture::vector_detail {

void FillStreamAVX2(TColor32* Dst, size_t Count, TColor32 Value) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 31) != 0; ++i) Dst[i] = Value;
    const __m256i v = _mm256_set1_epi32(static_cast<int>(Value));
    for (; i + 8 <= Count; i += 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(Dst + i), v);
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Value;
}

void CopyStreamAVX2(const TColor32* Src, TColor32* Dst, size_t Count) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 31) != 0; ++i) Dst[i] = Src[i];
    for (; i + 8 <= Count; i += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(Dst + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + i)));
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Src[i];
}

}  // namespace picture::vector_detail
#endif
