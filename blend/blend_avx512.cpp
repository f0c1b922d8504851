// The blend row forms on AVX-512 (F and BW), sixteen pixels per vector. The
// arithmetic is the AVX2 level's, lane for lane (see blend_avx2.cpp for
// LerpEvenOdd and the weights); only the width and the masked row ends differ.
// The merge rows and the single-pixel forms stay on the lower levels.
#include "blend/blend_packed.h"
#include "blend/row_walk.h"

#if defined(__AVX512F__) && defined(__AVX512BW__)
#include <immintrin.h>
#endif

namespace picture {

#if defined(__AVX512F__) && defined(__AVX512BW__)

namespace {

using V = __m512i;

inline V Load(const TColor32* P) { return _mm512_loadu_si512(P); }
inline void Store(TColor32* P, V Value) { _mm512_storeu_si512(P, Value); }
inline uint32_t CapWeight(uint32_t W) { return W > 255 ? 255 : W; }

// K(F, B, w) = B + (((F - B) * w + 128) >> 8) per channel, with W7 = w * 128
// in both 16-bit lanes of each pixel; blue/red in the even bytes, green/alpha
// in the odd bytes.
inline V LerpEvenOdd(V F, V B, V W7) {
    const V mask_even = _mm512_set1_epi32(0x00FF00FF);
    const V fe = _mm512_and_si512(F, mask_even), be = _mm512_and_si512(B, mask_even);
    const V fo = _mm512_srli_epi16(F, 8), bo = _mm512_srli_epi16(B, 8);
    const V re = _mm512_add_epi16(be, _mm512_mulhrs_epi16(_mm512_sub_epi16(fe, be), W7));
    const V ro = _mm512_add_epi16(bo, _mm512_mulhrs_epi16(_mm512_sub_epi16(fo, bo), W7));
    return _mm512_or_si512(re, _mm512_slli_epi16(ro, 8));
}

// Each pixel's alpha byte in both 16-bit lanes of its 32 bits.
inline V AlphaPairs16(V P) {
    // Byte indices 3, -1, 3, -1, 7, -1, 7, -1, ... in every 128-bit lane.
    const int a = static_cast<int>(0xFF03FF03), b = static_cast<int>(0xFF07FF07);
    const int c = static_cast<int>(0xFF0BFF0B), d = static_cast<int>(0xFF0FFF0F);
    const V shuffle = _mm512_setr_epi32(a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d);
    return _mm512_shuffle_epi8(P, shuffle);
}

inline V AlphaMask() { return _mm512_set1_epi32(static_cast<int>(0xFF000000)); }
inline bool AllTransparent(V F) { return _mm512_test_epi32_mask(F, AlphaMask()) == 0; }
inline bool AllOpaque(V F) {
    return _mm512_cmpeq_epi32_mask(_mm512_and_si512(F, AlphaMask()), AlphaMask()) == 0xFFFF;
}

// Vector operations of this level for the shared row walk.
struct RowOps {
    using V = __m512i;
    static constexpr int32_t kLanes = 16;
    static V Load(const TColor32* P) { return picture::Load(P); }
    static void Store(TColor32* P, V Value) { picture::Store(P, Value); }
    static V And(V A, V B) { return _mm512_and_si512(A, B); }
    static V Or(V A, V B) { return _mm512_or_si512(A, B); }
    static bool AllOpaque(V F) { return picture::AllOpaque(F); }
    static bool AllTransparent(V F) { return picture::AllTransparent(F); }
    template <typename StepFn>
    static void Masked(const TColor32* Src, TColor32* Dst, int32_t N, StepFn Step) {
        const auto mask = static_cast<__mmask16>((1u << N) - 1);
        const V f = _mm512_maskz_loadu_epi32(mask, Src);
        const V b = _mm512_maskz_loadu_epi32(mask, Dst);
        _mm512_mask_storeu_epi32(Dst, mask, Step(f, b));
    }
};

// BlendMem per pixel: alpha 255 stores F, otherwise K(F, B, F.a) (alpha 0
// gives B).
struct BlendStep {
    V operator()(V f, V b) const {
        const __mmask16 opaque = _mm512_cmpeq_epi32_mask(_mm512_and_si512(f, AlphaMask()), AlphaMask());
        return _mm512_mask_blend_epi32(opaque, LerpEvenOdd(f, b, _mm512_slli_epi16(AlphaPairs16(f), 7)), f);
    }
    static constexpr bool kOpaqueStoresSource = true;
};

// W = ((F.a + 1) * M) >> 8 as the high half of (F.a + 1) * (M * 256).
struct BlendExStep {
    V m256;
    V operator()(V f, V b) const {
        const V w = _mm512_mulhi_epu16(_mm512_add_epi16(AlphaPairs16(f), _mm512_set1_epi16(1)), m256);
        return LerpEvenOdd(f, b, _mm512_slli_epi16(w, 7));
    }
    static constexpr bool kOpaqueStoresSource = false;
};

void blend_line_avx512(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    WalkRow<RowOps>(Src, Dst, Count, BlendStep{});
}

void blend_line_ex_avx512(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    if (M == 0) return;  // every weight is 0
    WalkRow<RowOps>(Src, Dst, Count, BlendExStep{_mm512_set1_epi16(static_cast<short>(M << 8))});
}

}  // namespace

namespace blend_detail {
// AVX-512 speeds up the two blend rows; everything else keeps its lower level.
bool BindBlendAVX512() noexcept {
    BlendLine = blend_line_avx512;
    BlendLineEx = blend_line_ex_avx512;
    return true;
}
}  // namespace blend_detail

#else

namespace blend_detail {
bool BindBlendAVX512() noexcept { return false; }
}  // namespace blend_detail

#endif

}  // namespace picture
