// The packed merge kernel for a solid colour on AVX-512 (F and BW), sixteen pixels per step.
// With F fixed, its alpha Fa (1..254) and Fp = (F.c * Fa) >> 8 are worked
// out once; per background pixel B:
//   B.a = 0:  F
//   else:     Ra = Fa + B.a - (Fa * B.a) div 255,  Inv = 65535 div Ra
//             Bp = (B.c * B.a) >> 8,  T = (Fa * Bp) >> 8
//             c = (max(Bp + Fp - T, 0) * Inv) >> 8 for blue, green, red; alpha Ra
// Blue and red sit in the even 16-bit lanes of each pixel, green and alpha in
// the odd ones; every product fits 16 bits (S * Inv < 65536), so the lanes
// hold them exactly. The alpha lane's colour result is thrown away.
#include "vector/vector_internal.h"

#if defined(__AVX512F__) && defined(__AVX512BW__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector and
// then warn about it; nothing here reads such a lane.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace picture::vector_detail {

// The packed lerp, sixteen pixels per step, with no byte unpacking: blue and
// red are the even 16-bit lanes (pixel & $00FF00FF), green and alpha the odd
// ones (pixel >> 8 per lane). Per lane v = B.c * (256 - w) + (F.c * w + 128),
// below 65536; the even results are v >> 8, the odd ones v & $FF00 in place.
// The row's last pixels go through masked loads and stores.
void SolidRowLerpAVX512(TColor32 F, uint32_t W, TColor32* Dst, int32_t Count) noexcept {
    using V = __m512i;
    const V low_bytes = _mm512_set1_epi32(0x00FF00FF);
    const V f = _mm512_set1_epi32(static_cast<int>(F));
    const V w = _mm512_set1_epi16(static_cast<short>(W));
    const V bias = _mm512_set1_epi16(128);
    const V fw_even = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(f, low_bytes), w), bias);
    const V fw_odd = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(f, 8), w), bias);
    const V inv = _mm512_set1_epi16(static_cast<short>(256 - W));
    auto lerp = [&](V b) {
        const V even = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(b, low_bytes), inv), fw_even);
        const V odd = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(b, 8), inv), fw_odd);
        // even bytes from even >> 8, odd bytes from odd
        return _mm512_ternarylogic_epi32(odd, _mm512_srli_epi16(even, 8), low_bytes, 0xD8);
    };
    int32_t i = 0;
    for (; i + 16 <= Count; i += 16) {
        V* p = reinterpret_cast<V*>(Dst + i);
        _mm512_storeu_si512(p, lerp(_mm512_loadu_si512(p)));
    }
    if (i < Count) {
        const __mmask16 m = static_cast<__mmask16>((1u << (Count - i)) - 1);
        _mm512_mask_storeu_epi32(Dst + i, m, lerp(_mm512_maskz_loadu_epi32(m, Dst + i)));
    }
}

int32_t SolidRowMergeAVX512(TColor32 F, TColor32* Dst, int32_t Count) noexcept {
    using V = __m512i;
    const int fa = static_cast<int>(F >> 24);
    const V zero = _mm512_setzero_si512();
    const V fa16 = _mm512_set1_epi16(static_cast<short>(fa));
    const V fa32 = _mm512_set1_epi32(fa);
    const V f = _mm512_set1_epi32(static_cast<int>(F));
    const V low_bytes = _mm512_set1_epi32(0x00FF00FF);
    const V fp_e = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_and_si512(f, low_bytes), fa16), 8);
    const V fp_o = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(f, 8), fa16), 8);
    const V colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512 numerator = _mm512_set1_ps(65535.0f);
    auto channels = [&](V B16, V Ba16, V Fp, V Inv16) {
        const V bp = _mm512_srli_epi16(_mm512_mullo_epi16(B16, Ba16), 8);
        const V t = _mm512_srli_epi16(_mm512_mullo_epi16(fa16, bp), 8);
        const V s = _mm512_max_epi16(_mm512_sub_epi16(_mm512_add_epi16(bp, Fp), t), zero);
        return _mm512_srli_epi16(_mm512_mullo_epi16(s, Inv16), 8);
    };
    int32_t i = 0;
    for (; i + 16 <= Count; i += 16) {
        V* p = reinterpret_cast<V*>(Dst + i);
        const V b = _mm512_loadu_si512(p);
        const V ba = _mm512_srli_epi32(b, 24);
        const V ba16 = _mm512_or_si512(ba, _mm512_slli_epi32(ba, 16));
        // (Fa * B.a) div 255 = (p + 1 + (p >> 8)) >> 8 for p <= 65025.
        const V prod = _mm512_mullo_epi16(fa32, ba);
        const V div = _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(prod, _mm512_set1_epi32(1)),
                                                         _mm512_srli_epi32(prod, 8)), 8);
        const V ra = _mm512_sub_epi32(_mm512_add_epi32(fa32, ba), div);
        // 65535 div Ra: the single-precision quotient of integers this small
        // never lies close enough below an integer to truncate wrongly.
        const V inv = _mm512_cvttps_epi32(_mm512_div_ps(numerator, _mm512_cvtepi32_ps(ra)));
        const V inv16 = _mm512_or_si512(inv, _mm512_slli_epi32(inv, 16));
        const V ce = channels(_mm512_and_si512(b, low_bytes), ba16, fp_e, inv16);
        const V co = channels(_mm512_srli_epi16(b, 8), ba16, fp_o, inv16);
        V r = _mm512_and_si512(_mm512_or_si512(ce, _mm512_slli_epi16(co, 8)), colour);
        r = _mm512_or_si512(r, _mm512_slli_epi32(ra, 24));
        r = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(ba, zero), r, f);
        _mm512_storeu_si512(p, r);
    }
    return i;
}

}  // namespace picture::vector_detail
#endif
