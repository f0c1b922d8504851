// The packed row forms on AVX2, eight pixels per step; the formulas are
// written out in blend_sse2.cpp. The merge kernel runs the SSE2 level's 16-bit
// lane arithmetic: unpack, shuffle and pack work inside each 128-bit half, so
// pixels 0-3 and 4-7 travel exactly as four pixels do there. The blend forms
// take a shorter route to the same values (LerpEvenOdd). The single-pixel
// forms stay on the SSE2 level.
#include "blend/blend_packed.h"
#include "blend/row_walk.h"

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
inline V Select(V Mask, V IfSet, V IfClear) { return _mm256_blendv_epi8(IfClear, IfSet, Mask); }
inline V AlphaOf32(V P) { return _mm256_srli_epi32(P, 24); }
inline V MulDiv255_32(V X, V Y) {
    const V p = _mm256_mullo_epi16(X, Y);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(1)), _mm256_srli_epi32(p, 8)), 8);
}
inline V Load(const TColor32* P) { return _mm256_loadu_si256(reinterpret_cast<const V*>(P)); }
inline void Store(TColor32* P, V Value) { _mm256_storeu_si256(reinterpret_cast<V*>(P), Value); }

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

// K(F, B, w) = B + (((F - B) * w + 128) >> 8) with an arithmetic shift: the
// same value as the lane formula, because B * 256 is a multiple of 256. The
// rounded product comes from one multiply-high-round: with w7 = w * 128,
// (d * w7 + $4000) >> 15 = ((d * w + 128) >> 8) exactly for |d| <= 255.
// Blue and red travel in the low bytes of the 16-bit lanes (mask $00FF00FF),
// green and alpha shifted down by 8, so no unpacking or packing is needed.
inline V LerpEvenOdd(V F, V B, V W7) {
    const V mask_even = _mm256_set1_epi32(0x00FF00FF);
    const V fe = _mm256_and_si256(F, mask_even), be = _mm256_and_si256(B, mask_even);
    const V fo = _mm256_srli_epi16(F, 8), bo = _mm256_srli_epi16(B, 8);
    const V re = _mm256_add_epi16(be, _mm256_mulhrs_epi16(_mm256_sub_epi16(fe, be), W7));
    const V ro = _mm256_add_epi16(bo, _mm256_mulhrs_epi16(_mm256_sub_epi16(fo, bo), W7));
    return _mm256_or_si256(re, _mm256_slli_epi16(ro, 8));
}

// Each pixel's alpha byte in both 16-bit lanes of its 32 bits.
inline V AlphaPairs16(V P) {
    const V shuffle = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                       3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(P, shuffle);
}

inline bool AllTransparent(V F) { return _mm256_testz_si256(F, _mm256_set1_epi32(static_cast<int>(0xFF000000))); }
// True when every alpha byte of F is 255 (one test instruction).
inline bool AllOpaque(V F) { return _mm256_testc_si256(F, _mm256_set1_epi32(static_cast<int>(0xFF000000))); }

// Vector operations of this level for the shared row walk.
struct RowOps {
    using V = __m256i;
    static constexpr int32_t kLanes = 8;
    static V Load(const TColor32* P) { return picture::Load(P); }
    static void Store(TColor32* P, V Value) { picture::Store(P, Value); }
    static V And(V A, V B) { return _mm256_and_si256(A, B); }
    static V Or(V A, V B) { return _mm256_or_si256(A, B); }
    static bool AllOpaque(V F) { return picture::AllOpaque(F); }
    static bool AllTransparent(V F) { return picture::AllTransparent(F); }
    template <typename StepFn>
    static void Masked(const TColor32* Src, TColor32* Dst, int32_t N, StepFn Step) {
        const V mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(N), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const V f = _mm256_maskload_epi32(reinterpret_cast<const int*>(Src), mask);
        const V b = _mm256_maskload_epi32(reinterpret_cast<const int*>(Dst), mask);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(Dst), mask, Step(f, b));
    }
};

// BlendMem per pixel: alpha 0 keeps B (K with weight 0 is B), alpha 255 stores
// F, otherwise K(F, B, F.a).
struct BlendStep {
    V operator()(V f, V b) const {
        const V opaque = _mm256_cmpeq_epi32(_mm256_srai_epi32(f, 24), _mm256_set1_epi32(-1));
        return Select(opaque, f, LerpEvenOdd(f, b, _mm256_slli_epi16(AlphaPairs16(f), 7)));
    }
    static constexpr bool kOpaqueStoresSource = true;
};

// W = ((F.a + 1) * M) >> 8, the high half of (F.a + 1) * (M * 256), at most
// 255; times 128 for the multiply. W = 0 keeps B.
struct BlendExStep {
    V m256;
    V operator()(V f, V b) const {
        const V w = _mm256_mulhi_epu16(_mm256_add_epi16(AlphaPairs16(f), _mm256_set1_epi16(1)), m256);
        return LerpEvenOdd(f, b, _mm256_slli_epi16(w, 7));
    }
    static constexpr bool kOpaqueStoresSource = false;
};

struct MergeStep {
    V operator()(V f, V b) const { return Merge8(f, b); }
    static constexpr bool kOpaqueStoresSource = true;
};

struct MergeExStep {
    V m;
    V operator()(V f, V b) const { return Merge8(ScaleAlpha8(f, m), b); }
    static constexpr bool kOpaqueStoresSource = false;
};

void blend_line_avx2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    WalkRow<RowOps>(Src, Dst, Count, BlendStep{});
}

void blend_line_ex_avx2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    if (M == 0) return;  // every weight is 0
    WalkRow<RowOps>(Src, Dst, Count, BlendExStep{_mm256_set1_epi16(static_cast<short>(M << 8))});
}

void merge_line_avx2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    WalkRow<RowOps>(Src, Dst, Count, MergeStep{});
}

void merge_line_ex_avx2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    // A source pixel of alpha 0 keeps B whatever M is, so the fast path holds.
    WalkRow<RowOps>(Src, Dst, Count, MergeExStep{_mm256_set1_epi32(static_cast<int>(CapWeight(M)))});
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
