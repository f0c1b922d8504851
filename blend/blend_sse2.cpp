// The packed blend forms on SSE2: every channel of a pixel in a 16-bit lane,
// four pixels per step in the row forms. Each routine computes exactly its
// packed formula; the single-pixel forms run the same lane arithmetic on one
// pixel.
//
// Interpolation mix of the packed blend and combine forms, per channel:
//   K(F, B, w) = (B.c * 256 + (F.c - B.c) * w + 128) >> 8
// computed with 16-bit wrap-around: the true value lies in 0..65408, so the
// wrap never changes the result and the final pack never saturates.
//
// Merge kernel (F over B, both alphas in 1..254 after the shortcuts):
//   Ra = F.a + B.a - (F.a * B.a) div 255,  Inv = 65535 div Ra
//   Bp = (B.c * B.a) >> 8,  Fp = (F.c * F.a) >> 8,  T = (F.a * Bp) >> 8
//   S = max(Bp + Fp - T, 0),  c = (S * Inv) >> 8   (S * Inv < 65536 always)
#include "blend/blend_packed.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace picture {

#if defined(__SSE2__)

namespace {

inline __m128i Load1(TColor32 C) { return _mm_cvtsi32_si128(static_cast<int>(C)); }
inline TColor32 Store1(__m128i V) { return static_cast<TColor32>(_mm_cvtsi128_si32(V)); }

inline __m128i Widen(__m128i V) { return _mm_unpacklo_epi8(V, _mm_setzero_si128()); }
inline __m128i WidenHi(__m128i V) { return _mm_unpackhi_epi8(V, _mm_setzero_si128()); }

// Copies the alpha lane of each pixel into its four lanes.
inline __m128i BroadcastAlpha16(__m128i P16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(P16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Spreads 32-bit per-pixel values (below $10000) over the four 16-bit lanes of
// their pixel: Lo for pixels 0 and 1, Hi for pixels 2 and 3.
inline __m128i Spread16Lo(__m128i V32) {
    const __m128i v = _mm_unpacklo_epi32(V32, V32);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
}
inline __m128i Spread16Hi(__m128i V32) {
    const __m128i v = _mm_unpackhi_epi32(V32, V32);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
}

// K on 16-bit lanes with a per-lane weight.
inline __m128i Lerp16(__m128i F16, __m128i B16, __m128i W16) {
    const __m128i diff = _mm_mullo_epi16(_mm_sub_epi16(F16, B16), W16);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(diff, _mm_slli_epi16(B16, 8)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

inline __m128i Select(__m128i Mask, __m128i IfSet, __m128i IfClear) {
    return _mm_or_si128(_mm_and_si128(Mask, IfSet), _mm_andnot_si128(Mask, IfClear));
}

inline __m128i AlphaOf32(__m128i P) { return _mm_srli_epi32(P, 24); }

// (X * Y) div 255 on 32-bit lanes holding bytes: exact for X * Y <= 65025.
inline __m128i MulDiv255_32(__m128i X, __m128i Y) {
    const __m128i p = _mm_mullo_epi16(X, Y);  // high halves are 0, low halves exact
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(p, _mm_set1_epi32(1)), _mm_srli_epi32(p, 8)), 8);
}

// K of four pixels without unpacking: blue and red stay in the low bytes of
// the 16-bit lanes (mask $00FF00FF), green and alpha are shifted down by 8.
// Per lane the sum B.c * 256 + (F.c - B.c) * w + 128 wraps at 16 bits to its
// true value (0..65408), so its high byte is K; the even lanes shift it down,
// the odd lanes keep it where it belongs. W16 holds each pixel's weight in
// both 16-bit lanes of its 32 bits.
inline __m128i LerpEvenOdd4(__m128i F, __m128i B, __m128i W16) {
    const __m128i mask_even = _mm_set1_epi32(0x00FF00FF);
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i fe = _mm_and_si128(F, mask_even), be = _mm_and_si128(B, mask_even);
    const __m128i fo = _mm_srli_epi16(F, 8), bo = _mm_srli_epi16(B, 8);
    __m128i se = _mm_add_epi16(_mm_slli_epi16(be, 8), _mm_mullo_epi16(_mm_sub_epi16(fe, be), W16));
    se = _mm_srli_epi16(_mm_add_epi16(se, bias), 8);
    __m128i so = _mm_add_epi16(_mm_andnot_si128(mask_even, B), _mm_mullo_epi16(_mm_sub_epi16(fo, bo), W16));
    so = _mm_andnot_si128(mask_even, _mm_add_epi16(so, bias));
    return _mm_or_si128(se, so);
}

// Each pixel's alpha in both 16-bit lanes of its 32 bits.
inline __m128i AlphaPairs16(__m128i P) {
    const __m128i a = _mm_srli_epi32(P, 24);
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

inline __m128i MergeLanes16(__m128i F16, __m128i B16, __m128i Fa16, __m128i Ba16, __m128i Inv16) {
    const __m128i bp = _mm_srli_epi16(_mm_mullo_epi16(B16, Ba16), 8);
    const __m128i fp = _mm_srli_epi16(_mm_mullo_epi16(F16, Fa16), 8);
    const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(Fa16, bp), 8);
    const __m128i s = _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(bp, fp), t), _mm_setzero_si128());
    return _mm_srli_epi16(_mm_mullo_epi16(s, Inv16), 8);
}

// The packed merge kernel with its shortcuts on four pixels.
inline __m128i Merge4(__m128i F, __m128i B) {
    const __m128i fa = AlphaOf32(F);
    const __m128i ba = AlphaOf32(B);
    __m128i ra = _mm_sub_epi32(_mm_add_epi32(fa, ba), MulDiv255_32(fa, ba));
    // Ra is 0 only where both alphas are 0; that pixel takes a shortcut, and
    // 1 keeps the division finite.
    const __m128i zero = _mm_setzero_si128();
    ra = _mm_or_si128(ra, _mm_and_si128(_mm_cmpeq_epi32(ra, zero), _mm_set1_epi32(1)));
    // 65535 div Ra: the single-precision quotient of two integers below 2^24
    // is never close enough to the next integer to truncate wrongly.
    const __m128i inv = _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(65535.0f), _mm_cvtepi32_ps(ra)));

    const __m128i f_lo = Widen(F), f_hi = WidenHi(F), b_lo = Widen(B), b_hi = WidenHi(B);
    __m128i lo = MergeLanes16(f_lo, b_lo, BroadcastAlpha16(f_lo), BroadcastAlpha16(b_lo), Spread16Lo(inv));
    __m128i hi = MergeLanes16(f_hi, b_hi, BroadcastAlpha16(f_hi), BroadcastAlpha16(b_hi), Spread16Hi(inv));
    const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    lo = Select(alpha_lanes, Spread16Lo(ra), lo);
    hi = Select(alpha_lanes, Spread16Hi(ra), hi);
    __m128i result = _mm_packus_epi16(lo, hi);

    const __m128i fa0 = _mm_cmpeq_epi32(fa, zero);
    const __m128i take_f = _mm_or_si128(_mm_cmpeq_epi32(ba, zero), _mm_cmpeq_epi32(fa, _mm_set1_epi32(255)));
    result = Select(take_f, F, result);
    return Select(fa0, B, result);
}

// F with its alpha replaced by (F.a * M) div 255.
inline __m128i ScaleAlpha4(__m128i F, __m128i M32) {
    const __m128i fa2 = MulDiv255_32(AlphaOf32(F), M32);
    return _mm_or_si128(_mm_and_si128(F, _mm_set1_epi32(0x00FFFFFF)), _mm_slli_epi32(fa2, 24));
}

inline int AllMask(__m128i Mask32) { return _mm_movemask_ps(_mm_castsi128_ps(Mask32)); }

inline uint32_t CapWeight(uint32_t W) { return W > 255 ? 255 : W; }

// Runs Step on whole groups of four, then once more on a zero-padded copy of
// the last 1..3 pixels so that the tail gets exactly the same arithmetic.
template <typename StepFn>
inline void ForRow4(const TColor32* Src, TColor32* Dst, int32_t Count, StepFn Step) {
    int32_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        __m128i* d = reinterpret_cast<__m128i*>(Dst + i);
        Step(f, d);
    }
    const int32_t rest = Count - i;
    if (rest > 0) {
        alignas(16) TColor32 src4[4] = {0, 0, 0, 0};
        alignas(16) TColor32 dst4[4] = {0, 0, 0, 0};
        std::memcpy(src4, Src + i, static_cast<size_t>(rest) * 4);
        std::memcpy(dst4, Dst + i, static_cast<size_t>(rest) * 4);
        Step(_mm_load_si128(reinterpret_cast<const __m128i*>(src4)), reinterpret_cast<__m128i*>(dst4));
        std::memcpy(Dst + i, dst4, static_cast<size_t>(rest) * 4);
    }
}

// --- Single-pixel packed forms ------------------------------------------------

TColor32 LerpOne(TColor32 F, TColor32 B, uint32_t W) {
    return Store1(_mm_packus_epi16(Lerp16(Widen(Load1(F)), Widen(Load1(B)), _mm_set1_epi16(static_cast<short>(W))),
                                   _mm_setzero_si128()));
}

TColor32 CombineRegSSE2(TColor32 F, TColor32 B, uint32_t W) noexcept { return LerpOne(F, B, CapWeight(W)); }

void CombineMemSSE2(TColor32 F, TColor32& B, uint32_t W) noexcept {
    W = CapWeight(W);
    if (W == 0) return;
    B = W == 255 ? F : LerpOne(F, B, W);
}

TColor32 BlendRegSSE2(TColor32 F, TColor32 B) noexcept { return LerpOne(F, B, F >> 24); }

void BlendMemSSE2(TColor32 F, TColor32& B) noexcept {
    const uint32_t fa = F >> 24;
    if (fa == 0) return;
    B = fa == 255 ? F : LerpOne(F, B, fa);
}

TColor32 BlendRegExSSE2(TColor32 F, TColor32 B, uint32_t M) noexcept {
    const uint32_t w = ((CapWeight(M) + 1) * (F >> 24)) >> 8;
    return w == 0 ? B : LerpOne(F, B, w);
}

void BlendMemExSSE2(TColor32 F, TColor32& B, uint32_t M) noexcept {
    const uint32_t fa = F >> 24;
    if (fa == 0) return;
    const uint32_t w = ((CapWeight(M) + 1) * fa) >> 8;
    if (w == 0) return;
    B = LerpOne(F, B, w);
}

TColor32 MergeRegSSE2(TColor32 F, TColor32 B) noexcept { return Store1(Merge4(Load1(F), Load1(B))); }
void MergeMemSSE2(TColor32 F, TColor32& B) noexcept { B = MergeRegSSE2(F, B); }

TColor32 MergeRegExSSE2(TColor32 F, TColor32 B, uint32_t M) noexcept {
    const __m128i m = _mm_set1_epi32(static_cast<int>(CapWeight(M)));
    return Store1(Merge4(ScaleAlpha4(Load1(F), m), Load1(B)));
}
void MergeMemExSSE2(TColor32 F, TColor32& B, uint32_t M) noexcept { B = MergeRegExSSE2(F, B, M); }

TColor32 CombMergeRegSSE2(TColor32 F, TColor32 B, uint32_t W) noexcept {
    return MergeRegSSE2((F & 0x00FFFFFF) | ((W & 0xFF) << 24), B);
}
void CombMergeMemSSE2(TColor32 F, TColor32& B, uint32_t W) noexcept { B = CombMergeRegSSE2(F, B, W); }

// --- Colour operations ----------------------------------------------------------

TColor32 ColorAddSSE2(TColor32 C1, TColor32 C2) noexcept { return Store1(_mm_adds_epu8(Load1(C1), Load1(C2))); }
TColor32 ColorSubSSE2(TColor32 C1, TColor32 C2) noexcept { return Store1(_mm_subs_epu8(Load1(C1), Load1(C2))); }
TColor32 ColorModulateSSE2(TColor32 C1, TColor32 C2) noexcept {
    const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(Widen(Load1(C1)), Widen(Load1(C2))), 8);
    return Store1(_mm_packus_epi16(p, p));
}
TColor32 ColorMaxSSE2(TColor32 C1, TColor32 C2) noexcept { return Store1(_mm_max_epu8(Load1(C1), Load1(C2))); }
TColor32 ColorMinSSE2(TColor32 C1, TColor32 C2) noexcept { return Store1(_mm_min_epu8(Load1(C1), Load1(C2))); }
TColor32 ColorDifferenceSSE2(TColor32 C1, TColor32 C2) noexcept {
    const __m128i a = Load1(C1), b = Load1(C2);
    return Store1(_mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
}
// (C1.c + C2.c) minus ((C1.c * C2.c) >> 7) with unsigned saturation.
TColor32 ColorExclusionSSE2(TColor32 C1, TColor32 C2) noexcept {
    const __m128i a = Widen(Load1(C1)), b = Widen(Load1(C2));
    const __m128i r = _mm_subs_epu16(_mm_add_epi16(a, b), _mm_srli_epi16(_mm_mullo_epi16(a, b), 7));
    return Store1(_mm_packus_epi16(r, r));
}

// --- Row forms ------------------------------------------------------------------

// Per pixel as BlendMem: alpha 0 keeps B (K with weight 0 is exactly B),
// alpha 255 stores F, otherwise K(F, B, F.a).
void blend_line_sse2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    ForRow4(Src, Dst, Count, [](__m128i f, __m128i* d) {
        const __m128i a = AlphaOf32(f);
        const __m128i opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
        const int opaque_bits = AllMask(opaque);
        if (opaque_bits == 0xF) {
            _mm_storeu_si128(d, f);
            return;
        }
        if (AllMask(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xF) return;
        const __m128i b = _mm_loadu_si128(d);
        _mm_storeu_si128(d, Select(opaque, f, LerpEvenOdd4(f, b, AlphaPairs16(f))));
    });
}

// Per pixel: W = ((F.a + 1) * M) >> 8; W = 0 keeps B, otherwise K(F, B, W).
void blend_line_ex_sse2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    if (M == 0) return;  // every weight is 0
    // ((F.a + 1) * M) >> 8 is the high half of (F.a + 1) * (M * 256).
    const __m128i m256 = _mm_set1_epi16(static_cast<short>(M << 8));
    ForRow4(Src, Dst, Count, [m256](__m128i f, __m128i* d) {
        if (AllMask(_mm_cmpeq_epi32(AlphaOf32(f), _mm_setzero_si128())) == 0xF) return;
        const __m128i w = _mm_mulhi_epu16(_mm_add_epi16(AlphaPairs16(f), _mm_set1_epi16(1)), m256);
        _mm_storeu_si128(d, LerpEvenOdd4(f, _mm_loadu_si128(d), w));
    });
}

void merge_line_sse2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    ForRow4(Src, Dst, Count, [](__m128i f, __m128i* d) {
        const __m128i a = AlphaOf32(f);
        if (AllMask(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xF) {
            _mm_storeu_si128(d, f);
            return;
        }
        if (AllMask(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xF) return;
        _mm_storeu_si128(d, Merge4(f, _mm_loadu_si128(d)));
    });
}

void merge_line_ex_sse2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    const __m128i m = _mm_set1_epi32(static_cast<int>(CapWeight(M)));
    ForRow4(Src, Dst, Count, [m](__m128i f, __m128i* d) {
        const __m128i f2 = ScaleAlpha4(f, m);
        if (AllMask(_mm_cmpeq_epi32(AlphaOf32(f2), _mm_setzero_si128())) == 0xF) return;
        _mm_storeu_si128(d, Merge4(f2, _mm_loadu_si128(d)));
    });
}

}  // namespace

namespace blend_detail {

bool BindBlendSSE2() noexcept {
    CombineReg = CombineRegSSE2;
    CombineMem = CombineMemSSE2;
    BlendReg = BlendRegSSE2;
    BlendMem = BlendMemSSE2;
    BlendRegEx = BlendRegExSSE2;
    BlendMemEx = BlendMemExSSE2;
    BlendLine = blend_line_sse2;
    BlendLineEx = blend_line_ex_sse2;
    CombMergeReg = CombMergeRegSSE2;
    CombMergeMem = CombMergeMemSSE2;
    MergeReg = MergeRegSSE2;
    MergeMem = MergeMemSSE2;
    MergeRegEx = MergeRegExSSE2;
    MergeMemEx = MergeMemExSSE2;
    MergeLine = merge_line_sse2;
    MergeLineEx = merge_line_ex_sse2;
    ColorAdd = ColorAddSSE2;
    ColorSub = ColorSubSSE2;
    // ColorDiv keeps its plain routine: there is no packed form.
    ColorModulate = ColorModulateSSE2;
    ColorMax = ColorMaxSSE2;
    ColorMin = ColorMinSSE2;
    ColorDifference = ColorDifferenceSSE2;
    ColorExclusion = ColorExclusionSSE2;
    return true;
}

}  // namespace blend_detail

// Packed bilinear mix on 16-bit lanes, weights unclamped (low 16 bits):
//   upper = ((p1[0] - p1[1]) * wx + p1[1] * 256) >> 8, lower likewise from p2,
//   result = ((upper - lower) * wy + lower * 256) >> 8, packed with saturation.
TColor32 InterpolatorPacked(uint32_t WX_256, uint32_t WY_256, const TColor32* C11,
                            const TColor32* C21) noexcept {
    const __m128i wx = _mm_set1_epi16(static_cast<short>(WX_256 & 0xFFFF));
    const __m128i wy = _mm_set1_epi16(static_cast<short>(WY_256 & 0xFFFF));
    auto mix = [](__m128i a, __m128i b, __m128i w) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(a, b), w), _mm_slli_epi16(b, 8)), 8);
    };
    const __m128i upper = mix(Widen(Load1(C11[0])), Widen(Load1(C11[1])), wx);
    const __m128i lower = mix(Widen(Load1(C21[0])), Widen(Load1(C21[1])), wx);
    const __m128i r = mix(upper, lower, wy);
    return Store1(_mm_packus_epi16(r, r));
}

#else  // no SSE2: the packed level is not built

namespace blend_detail {
bool BindBlendSSE2() noexcept { return false; }
}  // namespace blend_detail

// The same 16-bit lane arithmetic, one channel at a time.
TColor32 InterpolatorPacked(uint32_t WX_256, uint32_t WY_256, const TColor32* C11,
                            const TColor32* C21) noexcept {
    const uint16_t wx = static_cast<uint16_t>(WX_256), wy = static_cast<uint16_t>(WY_256);
    auto mix = [](uint16_t a, uint16_t b, uint16_t w) {
        return static_cast<uint16_t>(static_cast<uint16_t>((a - b) * w + (b << 8)) >> 8);
    };
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [shift](TColor32 c) { return static_cast<uint16_t>((c >> shift) & 0xFF); };
        const uint16_t u = mix(ch(C11[0]), ch(C11[1]), wx);
        const uint16_t l = mix(ch(C21[0]), ch(C21[1]), wx);
        const uint16_t r = mix(u, l, wy);
        result |= static_cast<TColor32>(r > 255 ? 255 : r) << shift;
    }
    return result;
}

#endif

}  // namespace picture
