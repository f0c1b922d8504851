// The packed row forms on AVX2: eight pixels per step, the same 16-bit lane
// arithmetic as the SSE2 level (see blend_sse2.cpp for the formulas). The
// unpack, shuffle and pack instructions work inside each 128-bit half, so
// pixels 0-3 and 4-7 travel exactly as four pixels do on SSE2. The last
// 1..7 pixels of a row go to the SSE2 forms, which compute the same values.
#include "blend/blend_packed.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace picture {

#if defined(__AVX2__)

namespace {

using V = __m256i;

inline V Widen(V P) { return _mm256_unpacklo_epi8(P, _mm256_setzero_si256()); }
inline V WidenHi(V P) { return _mm256_unpackhi_epi8(P, _mm256_setzero_si256()); }
inline V BroadcastAlpha16(V P16) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(P16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
inline V Spread16Lo(V V32) {
    const V v = _mm256_unpacklo_epi32(V32, V32);
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0), 0);
}
inline V Spread16Hi(V V32) {
    const V v = _mm256_unpackhi_epi32(V32, V32);
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0), 0);
}
inline V Lerp16(V F16, V B16, V W16) {
    const V diff = _mm256_mullo_epi16(_mm256_sub_epi16(F16, B16), W16);
    const V sum = _mm256_add_epi16(_mm256_add_epi16(diff, _mm256_slli_epi16(B16, 8)), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(sum, 8);
}
inline V Select(V Mask, V IfSet, V IfClear) { return _mm256_blendv_epi8(IfClear, IfSet, Mask); }
inline V AlphaOf32(V P) { return _mm256_srli_epi32(P, 24); }
inline V MulDiv255_32(V X, V Y) {
    const V p = _mm256_mullo_epi16(X, Y);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(1)), _mm256_srli_epi32(p, 8)), 8);
}
inline int AllMask(V Mask32) { return _mm256_movemask_ps(_mm256_castsi256_ps(Mask32)); }
inline V Load(const TColor32* P) { return _mm256_loadu_si256(reinterpret_cast<const V*>(P)); }
inline void Store(TColor32* P, V Value) { _mm256_storeu_si256(reinterpret_cast<V*>(P), Value); }

inline V BlendK8(V F, V B) {
    const V f_lo = Widen(F), f_hi = WidenHi(F);
    return _mm256_packus_epi16(Lerp16(f_lo, Widen(B), BroadcastAlpha16(f_lo)),
                               Lerp16(f_hi, WidenHi(B), BroadcastAlpha16(f_hi)));
}
inline V LerpK8(V F, V B, V W32) {
    return _mm256_packus_epi16(Lerp16(Widen(F), Widen(B), Spread16Lo(W32)),
                               Lerp16(WidenHi(F), WidenHi(B), Spread16Hi(W32)));
}
inline V MergeLanes16(V F16, V B16, V Fa16, V Ba16, V Inv16) {
    const V bp = _mm256_srli_epi16(_mm256_mullo_epi16(B16, Ba16), 8);
    const V fp = _mm256_srli_epi16(_mm256_mullo_epi16(F16, Fa16), 8);
    const V t = _mm256_srli_epi16(_mm256_mullo_epi16(Fa16, bp), 8);
    const V s = _mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(bp, fp), t), _mm256_setzero_si256());
    return _mm256_srli_epi16(_mm256_mullo_epi16(s, Inv16), 8);
}
inline V Merge8(V F, V B) {
    const V zero = _mm256_setzero_si256();
    const V fa = AlphaOf32(F), ba = AlphaOf32(B);
    V ra = _mm256_sub_epi32(_mm256_add_epi32(fa, ba), MulDiv255_32(fa, ba));
    ra = _mm256_max_epi32(ra, _mm256_set1_epi32(1));  // 0 only where a shortcut applies
    const V inv = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(65535.0f), _mm256_cvtepi32_ps(ra)));
    const V f_lo = Widen(F), f_hi = WidenHi(F), b_lo = Widen(B), b_hi = WidenHi(B);
    V lo = MergeLanes16(f_lo, b_lo, BroadcastAlpha16(f_lo), BroadcastAlpha16(b_lo), Spread16Lo(inv));
    V hi = MergeLanes16(f_hi, b_hi, BroadcastAlpha16(f_hi), BroadcastAlpha16(b_hi), Spread16Hi(inv));
    lo = _mm256_blend_epi16(lo, Spread16Lo(ra), 0x88);  // alpha lanes 3 and 7 of each half
    hi = _mm256_blend_epi16(hi, Spread16Hi(ra), 0x88);
    V result = _mm256_packus_epi16(lo, hi);
    const V fa0 = _mm256_cmpeq_epi32(fa, zero);
    const V take_f = _mm256_or_si256(_mm256_cmpeq_epi32(ba, zero), _mm256_cmpeq_epi32(fa, _mm256_set1_epi32(255)));
    result = Select(take_f, F, result);
    return Select(fa0, B, result);
}
inline V ScaleAlpha8(V F, V M32) {
    const V fa2 = MulDiv255_32(AlphaOf32(F), M32);
    return _mm256_or_si256(_mm256_and_si256(F, _mm256_set1_epi32(0x00FFFFFF)), _mm256_slli_epi32(fa2, 24));
}
inline uint32_t CapWeight(uint32_t W) { return W > 255 ? 255 : W; }

void blend_line_avx2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    int32_t i = 0;
    const V v255 = _mm256_set1_epi32(255);
    for (; i + 8 <= Count; i += 8) {
        const V f = Load(Src + i);
        const V a = AlphaOf32(f);
        const V opaque = _mm256_cmpeq_epi32(a, v255);
        if (AllMask(opaque) == 0xFF) {
            Store(Dst + i, f);
            continue;
        }
        if (AllMask(_mm256_cmpeq_epi32(a, _mm256_setzero_si256())) == 0xFF) continue;
        Store(Dst + i, Select(opaque, f, BlendK8(f, Load(Dst + i))));
    }
    if (i < Count) blend_detail::blend_line_sse2(Src + i, Dst + i, Count - i);
}

void blend_line_ex_avx2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    if (M == 0) return;
    const V m = _mm256_set1_epi32(static_cast<int>(M));
    const V one = _mm256_set1_epi32(1);
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const V f = Load(Src + i);
        const V a = AlphaOf32(f);
        if (AllMask(_mm256_cmpeq_epi32(a, _mm256_setzero_si256())) == 0xFF) continue;
        const V w = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(a, one), m), 8);
        Store(Dst + i, LerpK8(f, Load(Dst + i), w));
    }
    if (i < Count) blend_detail::blend_line_ex_sse2(Src + i, Dst + i, Count - i, M);
}

void merge_line_avx2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const V f = Load(Src + i);
        const V a = AlphaOf32(f);
        if (AllMask(_mm256_cmpeq_epi32(a, _mm256_set1_epi32(255))) == 0xFF) {
            Store(Dst + i, f);
            continue;
        }
        if (AllMask(_mm256_cmpeq_epi32(a, _mm256_setzero_si256())) == 0xFF) continue;
        Store(Dst + i, Merge8(f, Load(Dst + i)));
    }
    if (i < Count) blend_detail::merge_line_sse2(Src + i, Dst + i, Count - i);
}

void merge_line_ex_avx2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    const V m = _mm256_set1_epi32(static_cast<int>(M));
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        const V f2 = ScaleAlpha8(Load(Src + i), m);
        if (AllMask(_mm256_cmpeq_epi32(AlphaOf32(f2), _mm256_setzero_si256())) == 0xFF) continue;
        Store(Dst + i, Merge8(f2, Load(Dst + i)));
    }
    if (i < Count) blend_detail::merge_line_ex_sse2(Src + i, Dst + i, Count - i, M);
}

}  // namespace

namespace blend_detail {
// AVX2 speeds up only the row forms; the single-pixel forms stay on SSE2.
bool BindBlendAVX2() noexcept {
    BlendLine = blend_line_avx2;
    BlendLineEx = blend_line_ex_avx2;
    MergeLine = merge_line_avx2;
    MergeLineEx = merge_line_ex_avx2;
    return true;
}
}  // namespace blend_detail

#else

namespace blend_detail {
bool BindBlendAVX2() noexcept { return false; }
}  // namespace blend_detail

#endif

}  // namespace picture
