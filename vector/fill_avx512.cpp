// Streaming whole-area fill and copy on AVX-512: 16 pixels per non-temporal
// store, the first pixels one by one until the destination is 64-byte aligned.
#include "vector/vector_internal.h"

#if defined(__AVX512F__)
#include <immintrin.h>

namespace picture::vector_detail {

void FillStreamAVX512(TColor32* Dst, size_t Count, TColor32 Value) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 63) != 0; ++i) Dst[i] = Value;
    const __m512i v = _mm512_set1_epi32(static_cast<int>(Value));
    for (; i + 16 <= Count; i += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(Dst + i), v);
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Value;
}

void CopyStreamAVX512(const TColor32* Src, TColor32* Dst, size_t Count) noexcept {
    size_t i = 0;
    for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + i) & 63) != 0; ++i) Dst[i] = Src[i];
    for (; i + 16 <= Count; i += 16)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(Dst + i),
                            _mm512_loadu_si512(reinterpret_cast<const __m512i*>(Src + i)));
    _mm_sfence();
    for (; i < Count; ++i) Dst[i] = Src[i];
}

}  // namespace picture::vector_detail
#endif
