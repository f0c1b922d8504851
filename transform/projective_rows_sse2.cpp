// The classes of projective source points on SSE2, four points per step (see
// ClassifyPointsPlain).
#include "transform/transform_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace picture::transform_detail {

// Sets bit i of Keep when point i, taken by its integer part (the coordinates carry 8 fraction
// bits), lies in Limits[0] <= x < Limits[1] and Limits[2] <= y < Limits[3], and sets bit i of
// Inner the same way for Limits[4..7]; Keep and Inner need (Count + 63) / 64 words.
void ClassifyPointsSSE2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept {
    __m128i limit[8];
    for (int k = 0; k < 8; ++k) limit[k] = _mm_set1_epi32(Limits[k]);
    // Lo <= V < Hi on every lane: not (Lo > V), and Hi > V.
    auto within = [](__m128i V, __m128i Lo, __m128i Hi) {
        return _mm_andnot_si128(_mm_cmpgt_epi32(Lo, V), _mm_cmpgt_epi32(Hi, V));
    };
    auto bits = [](__m128i Mask) {
        // Takes the sign bit of each lane, one bit per point in lane order; a true compare is all
        // ones.
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(Mask))));
    };
    const int32_t words = (Count + 63) / 64;
    // The words are cleared first, since the loops below only OR bits in.
    for (int32_t w = 0; w < words; ++w) Keep[w] = Inner[w] = 0;
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128i x = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Xs + i)), 8);
        const __m128i y = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Ys + i)), 8);
        // i is a multiple of 4 here, so the four bits never cross a word: i % 64 is at most 60.
        Keep[i / 64] |= bits(_mm_and_si128(within(x, limit[0], limit[1]), within(y, limit[2], limit[3]))) << (i % 64);
        Inner[i / 64] |= bits(_mm_and_si128(within(x, limit[4], limit[5]), within(y, limit[6], limit[7]))) << (i % 64);
    }
    // The last Count % 4 points take the same tests one by one.
    for (; i < Count; ++i) {
        const int32_t x = Xs[i] >> 8, y = Ys[i] >> 8;
        Keep[i / 64] |= uint64_t{Limits[0] <= x && x < Limits[1] && Limits[2] <= y && y < Limits[3]} << (i % 64);
        Inner[i / 64] |= uint64_t{Limits[4] <= x && x < Limits[5] && Limits[6] <= y && y < Limits[7]} << (i % 64);
    }
}

}  // namespace picture::transform_detail

#else

namespace picture::transform_detail {
void ClassifyPointsSSE2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept {
    ClassifyPointsPlain(Xs, Ys, Count, Limits, Keep, Inner);
}
}  // namespace picture::transform_detail

#endif
