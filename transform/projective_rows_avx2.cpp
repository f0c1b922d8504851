// Projective source points on AVX2, eight destination pixels per step, each
// lane running ProjectiveMap's single-precision steps in the same order:
//   z = (x * M02 + y * M12) + M22; u = (x * M00 + y * M10) + M20, v likewise;
//   u, v times 1/z; then RoundSingle of u * 256 and v * 256.
#include "transform/transform_span.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace picture::transform_detail {

namespace {

// RoundSingle on eight lanes: the conversion gives INT32_MIN for NaN and for
// everything out of range; the lanes at or above 2^31 take INT32_MAX.
inline __m256i Round8(__m256 V) {
    const __m256i r = _mm256_cvtps_epi32(V);
    const __m256 high = _mm256_cmp_ps(V, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    return _mm256_blendv_epi8(r, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(high));
}

}  // namespace

void ProjectiveRow256AVX2(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                          int32_t* Ys) noexcept {
    const auto fy = static_cast<float>(Y);
    // The y terms are the same for the whole row.
    const __m256 zy = _mm256_set1_ps(fy * M[1][2]), uy = _mm256_set1_ps(fy * M[1][0]);
    const __m256 vy = _mm256_set1_ps(fy * M[1][1]);
    const __m256 m02 = _mm256_set1_ps(M[0][2]), m00 = _mm256_set1_ps(M[0][0]), m01 = _mm256_set1_ps(M[0][1]);
    const __m256 m22 = _mm256_set1_ps(M[2][2]), m20 = _mm256_set1_ps(M[2][0]), m21 = _mm256_set1_ps(M[2][1]);
    const __m256 scale = _mm256_set1_ps(256.0f), one = _mm256_set1_ps(1.0f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t i = 0;
    // Lane x values stay exact integers in 32 bits while X0 + i does.
    for (; i + 8 <= Count && int64_t{X0} + i + 8 <= INT32_MAX; i += 8) {
        const __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(X0 + i), lanes));
        const __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, m02), zy), m22);
        const __m256 r = _mm256_div_ps(one, z);
        const __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, m00), uy), m20), r);
        const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, m01), vy), m21), r);
        const __m256i zero_z = _mm256_castps_si256(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_EQ_OQ));
        const __m256i skip = _mm256_set1_epi32(INT32_MIN);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Xs + i),
                            _mm256_blendv_epi8(Round8(_mm256_mul_ps(u, scale)), skip, zero_z));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Ys + i),
                            _mm256_blendv_epi8(Round8(_mm256_mul_ps(v, scale)), skip, zero_z));
    }
    if (i < Count) ProjectiveRow256Plain(M, X0 + i, Y, Count - i, Xs + i, Ys + i);
}

}  // namespace picture::transform_detail

#else

namespace picture::transform_detail {
void ProjectiveRow256AVX2(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                          int32_t* Ys) noexcept {
    ProjectiveRow256Plain(M, X0, Y, Count, Xs, Ys);
}
}  // namespace picture::transform_detail

#endif
