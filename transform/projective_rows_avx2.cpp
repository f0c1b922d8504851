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

// Eight points per step: the limit tests as lane masks, gathered into bits;
// the row's last points go one by one.
void ClassifyPointsAVX2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept {
    __m256i limit[8];
    for (int k = 0; k < 8; ++k) limit[k] = _mm256_set1_epi32(Limits[k]);
    // Lo <= V < Hi on every lane: not (Lo > V), and Hi > V.
    auto within = [](__m256i V, __m256i Lo, __m256i Hi) {
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(Lo, V), _mm256_cmpgt_epi32(Hi, V));
    };
    auto bits = [](__m256i Mask) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(Mask))));
    };
    const int32_t words = (Count + 63) / 64;
    for (int32_t w = 0; w < words; ++w) Keep[w] = Inner[w] = 0;
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const __m256i x = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Xs + i)), 8);
        const __m256i y = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Ys + i)), 8);
        Keep[i / 64] |= bits(_mm256_and_si256(within(x, limit[0], limit[1]), within(y, limit[2], limit[3]))) << (i % 64);
        Inner[i / 64] |= bits(_mm256_and_si256(within(x, limit[4], limit[5]), within(y, limit[6], limit[7]))) << (i % 64);
    }
    for (; i < Count; ++i) {
        const int32_t x = Xs[i] >> 8, y = Ys[i] >> 8;
        Keep[i / 64] |= uint64_t{Limits[0] <= x && x < Limits[1] && Limits[2] <= y && y < Limits[3]} << (i % 64);
        Inner[i / 64] |= uint64_t{Limits[4] <= x && x < Limits[5] && Limits[6] <= y && y < Limits[7]} << (i % 64);
    }
}

}  // namespace picture::transform_detail

#else

namespace picture::transform_detail {
void ProjectiveRow256AVX2(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                          int32_t* Ys) noexcept {
    ProjectiveRow256Plain(M, X0, Y, Count, Xs, Ys);
}
void ClassifyPointsAVX2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept {
    ClassifyPointsPlain(Xs, Ys, Count, Limits, Keep, Inner);
}
}  // namespace picture::transform_detail

#endif
