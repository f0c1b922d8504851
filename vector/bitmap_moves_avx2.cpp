// Row reversal on AVX2: eight pixels per cross-lane permutation.
#include "vector/vector_internal.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace picture::vector_detail {

namespace {

inline __m256i Load(const TColor32* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
inline void Store(TColor32* P, __m256i V) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V); }
inline __m256i Reverse8(__m256i V) { return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

}  // namespace

void ReverseCopyAVX2(const TColor32* Src, TColor32* Dst, size_t Count) noexcept {
    size_t i = 0;
    for (; i + 8 <= Count; i += 8) Store(Dst + i, Reverse8(Load(Src + Count - 8 - i)));
    ReverseCopyPlain(Src, Dst + i, Count - i);
}

void ReverseInPlaceAVX2(TColor32* P, size_t Count) noexcept {
    size_t i = 0, j = Count;
    for (; i + 16 <= j; i += 8, j -= 8) {
        const __m256i a = Load(P + i), b = Load(P + j - 8);
        Store(P + i, Reverse8(b));
        Store(P + j - 8, Reverse8(a));
    }
    ReverseInPlacePlain(P + i, j - i);
}

}  // namespace picture::vector_detail
#endif
