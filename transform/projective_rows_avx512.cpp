// Projective source points on AVX-512, sixteen destination pixels per step,
// each lane running ProjectiveMap's single-precision steps in the same order
// (see projective_rows_avx2.cpp).
#include "transform/transform_span.h"

#if defined(__AVX512F__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it; nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace picture::transform_detail {

namespace {

// RoundSingle on sixteen lanes: the conversion gives INT32_MIN for NaN and
// for everything out of range; the lanes at or above 2^31 take INT32_MAX.
inline __m512i Round16(__m512 V) {
    const __mmask16 high = _mm512_cmp_ps_mask(V, _mm512_set1_ps(2147483648.0f), _CMP_GE_OQ);
    return _mm512_mask_blend_epi32(high, _mm512_cvtps_epi32(V), _mm512_set1_epi32(INT32_MAX));
}

}  // namespace

void ProjectiveRow256AVX512(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                            int32_t* Ys) noexcept {
    const auto fy = static_cast<float>(Y);
    // The y terms are the same for the whole row.
    const __m512 zy = _mm512_set1_ps(fy * M[1][2]), uy = _mm512_set1_ps(fy * M[1][0]);
    const __m512 vy = _mm512_set1_ps(fy * M[1][1]);
    const __m512 m02 = _mm512_set1_ps(M[0][2]), m00 = _mm512_set1_ps(M[0][0]), m01 = _mm512_set1_ps(M[0][1]);
    const __m512 m22 = _mm512_set1_ps(M[2][2]), m20 = _mm512_set1_ps(M[2][0]), m21 = _mm512_set1_ps(M[2][1]);
    const __m512 scale = _mm512_set1_ps(256.0f), one = _mm512_set1_ps(1.0f);
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i skip = _mm512_set1_epi32(INT32_MIN);
    int32_t i = 0;
    // Lane x values stay exact integers in 32 bits while X0 + i does.
    for (; i + 16 <= Count && int64_t{X0} + i + 16 <= INT32_MAX; i += 16) {
        const __m512 x = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(X0 + i), lanes));
        const __m512 z = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, m02), zy), m22);
        const __m512 r = _mm512_div_ps(one, z);
        const __m512 u = _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, m00), uy), m20), r);
        const __m512 v = _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, m01), vy), m21), r);
        const __mmask16 zero_z = _mm512_cmp_ps_mask(z, _mm512_setzero_ps(), _CMP_EQ_OQ);
        _mm512_storeu_si512(Xs + i, _mm512_mask_blend_epi32(zero_z, Round16(_mm512_mul_ps(u, scale)), skip));
        _mm512_storeu_si512(Ys + i, _mm512_mask_blend_epi32(zero_z, Round16(_mm512_mul_ps(v, scale)), skip));
    }
    if (i < Count) ProjectiveRow256Plain(M, X0 + i, Y, Count - i, Xs + i, Ys + i);
}

// Sixteen points per step: the eight limit tests as compare masks; the row's
// last points go through masked loads.
void ClassifyPointsAVX512(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                          uint64_t* Keep, uint64_t* Inner) noexcept {
    __m512i limit[8];
    for (int k = 0; k < 8; ++k) limit[k] = _mm512_set1_epi32(Limits[k]);
    auto within = [](__m512i V, __m512i Lo, __m512i Hi) {
        return static_cast<__mmask16>(_mm512_cmple_epi32_mask(Lo, V) & _mm512_cmplt_epi32_mask(V, Hi));
    };
    const int32_t words = (Count + 63) / 64;
    for (int32_t w = 0; w < words; ++w) Keep[w] = Inner[w] = 0;
    for (int32_t i = 0; i < Count; i += 16) {
        const __mmask16 valid = Count - i >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (Count - i)) - 1);
        const __m512i x = _mm512_srai_epi32(_mm512_maskz_loadu_epi32(valid, Xs + i), 8);
        const __m512i y = _mm512_srai_epi32(_mm512_maskz_loadu_epi32(valid, Ys + i), 8);
        const uint64_t keep = valid & within(x, limit[0], limit[1]) & within(y, limit[2], limit[3]);
        const uint64_t inner = valid & within(x, limit[4], limit[5]) & within(y, limit[6], limit[7]);
        Keep[i / 64] |= keep << (i % 64);
        Inner[i / 64] |= inner << (i % 64);
    }
}

}  // namespace picture::transform_detail

#else

namespace picture::transform_detail {
void ProjectiveRow256AVX512(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                            int32_t* Ys) noexcept {
    ProjectiveRow256Plain(M, X0, Y, Count, Xs, Ys);
}
void ClassifyPointsAVX512(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                          uint64_t* Keep, uint64_t* Inner) noexcept {
    ClassifyPointsPlain(Xs, Ys, Count, Limits, Keep, Inner);
}
}  // namespace picture::transform_detail

#endif
