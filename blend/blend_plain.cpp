// The plain integer blend, combine and merge routines and the colour
// operations. Two channels share each 32-bit multiplication: red and blue
// through the mask $00FF00FF, alpha and green through $FF00FF00 shifted down by
// 8; a product of a byte and a weight up to 255 plus the bias 128 stays below
// $10000, so the 16-bit lanes never carry into each other.
#include "blend/blend.h"
#include "blend/lane_scale.h"

namespace picture {
namespace {

using namespace lane_scale;

constexpr uint32_t AlphaOf(TColor32 C) { return C >> 24; }

// Full two-term mix: ((F.c*w + 128) >> 8) + ((B.c*(255 - w) + 128) >> 8) per
// channel. Each sum stays at or below 255, so the additions never carry.
inline TColor32 MixFull(TColor32 F, TColor32 B, uint32_t w) { return ScaleAll(F, w) + ScaleAll(B, 255 - w); }
// The same on the colour channels; alpha byte 0.
inline TColor32 MixColor(TColor32 F, TColor32 B, uint32_t w) {
    return ScaleColor(F, w) + ScaleColor(B, 255 - w);
}

// Weights above 255 lie outside the contract; they are taken as 255 so that
// the mixes keep their lanes apart.
inline uint32_t CapWeight(uint32_t W) { return W > 255 ? 255 : W; }

// Effective weight of the master-alpha blend forms: ((M + 1) * F.a) >> 8.
inline uint32_t ExWeight(uint32_t Fa, uint32_t M) { return ((M + 1) * Fa) >> 8; }

inline TColor32 WithAlpha(TColor32 C, uint32_t A) { return (C & 0x00FFFFFF) | (A << 24); }

// Steps 2 to 5 of the merge: F over B with 0 < F.a and B.a > 0 not required
// here; the callers take the shortcuts they own.
inline TColor32 MergeKernel(TColor32 F, TColor32 B) {
    const int32_t fa = static_cast<int32_t>(AlphaOf(F));
    const int32_t ba = static_cast<int32_t>(AlphaOf(B));
    const int32_t ra = fa + ba - (fa * ba) / 255;
    const int32_t inv_ra = 65536 / ra;
    uint32_t result = static_cast<uint32_t>(ra) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t fc = static_cast<int32_t>((F >> shift) & 0xFF);
        const int32_t bc = static_cast<int32_t>((B >> shift) & 0xFF);
        const int32_t bp = (bc * ba) >> 8;
        // Arithmetic shift of a signed product: rounds toward minus infinity.
        const int32_t x = bp + ((fa * (fc - bp)) >> 8);
        const int32_t c = (x * inv_ra) >> 8;
        result |= static_cast<uint32_t>(c) << shift;
    }
    return result;
}

}  // namespace

TColor32 CombineRegPlain(TColor32 F, TColor32 B, uint32_t W) noexcept {
    W = CapWeight(W);
    if (W == 0) return B;
    if (W == 255) return F;
    return MixFull(F, B, W);
}

void CombineMemPlain(TColor32 F, TColor32& B, uint32_t W) noexcept {
    W = CapWeight(W);
    if (W == 0) return;
    if (W == 255) {
        B = F;
        return;
    }
    B = MixColor(F, B, W);
}

TColor32 BlendRegPlain(TColor32 F, TColor32 B) noexcept {
    const uint32_t fa = AlphaOf(F);
    if (fa == 255) return F;
    if (fa == 0) return B;
    return MixFull(F, B, fa);
}

void BlendMemPlain(TColor32 F, TColor32& B) noexcept {
    const uint32_t fa = AlphaOf(F);
    if (fa == 0) return;
    if (fa == 255) {
        B = F;
        return;
    }
    B = MixFull(F, B, fa);
}

TColor32 BlendRegExPlain(TColor32 F, TColor32 B, uint32_t M) noexcept {
    const uint32_t fa = AlphaOf(F);
    if (fa == 0) return B;
    const uint32_t w = ExWeight(fa, CapWeight(M));
    if (w == 0) return B;
    return MixColor(F, B, w);
}

void BlendMemExPlain(TColor32 F, TColor32& B, uint32_t M) noexcept {
    const uint32_t fa = AlphaOf(F);
    if (fa == 0) return;
    const uint32_t w = ExWeight(fa, CapWeight(M));
    if (w == 0) return;
    B = MixColor(F, B, w);
}

void BlendLinePlain(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    for (int32_t i = 0; i < Count; ++i) {
        const TColor32 f = Src[i];
        const uint32_t fa = AlphaOf(f);
        if (fa == 0) continue;
        Dst[i] = fa == 255 ? f : MixFull(f, Dst[i], fa);
    }
}

void BlendLineExPlain(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    M = CapWeight(M);
    for (int32_t i = 0; i < Count; ++i) BlendMemExPlain(Src[i], Dst[i], M);
}

TColor32 MergeRegPlain(TColor32 F, TColor32 B) noexcept {
    const uint32_t fa = AlphaOf(F);
    if (fa == 255) return F;
    if (fa == 0) return B;
    if (AlphaOf(B) == 0) return F;
    return MergeKernel(F, B);
}

void MergeMemPlain(TColor32 F, TColor32& B) noexcept { B = MergeRegPlain(F, B); }

TColor32 MergeRegExPlain(TColor32 F, TColor32 B, uint32_t M) noexcept {
    M = CapWeight(M);
    const uint32_t fa = AlphaOf(F);
    if (fa == 255) {
        if (M == 255) return F;
        if (M == 0) return B;
    }
    if (fa == 0) return B;
    const uint32_t fa2 = (fa * M) / 255;
    const TColor32 f2 = WithAlpha(F, fa2);
    if (fa2 == 255 || AlphaOf(B) == 0) return f2;
    // A scaled alpha of 0 still runs the kernel: B comes back re-quantised.
    return MergeKernel(f2, B);
}

void MergeMemExPlain(TColor32 F, TColor32& B, uint32_t M) noexcept { B = MergeRegExPlain(F, B, M); }

void MergeLinePlain(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = MergeRegPlain(Src[i], Dst[i]);
}

void MergeLineExPlain(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept {
    for (int32_t i = 0; i < Count; ++i) Dst[i] = MergeRegExPlain(Src[i], Dst[i], M);
}

TColor32 CombMergeRegPlain(TColor32 F, TColor32 B, uint32_t W) noexcept {
    return MergeRegPlain(WithAlpha(F, W & 0xFF), B);
}

void CombMergeMemPlain(TColor32 F, TColor32& B, uint32_t W) noexcept {
    B = MergeRegPlain(WithAlpha(F, W & 0xFF), B);
}

// --- Colour operations: one formula per channel, alpha included ---------------

namespace {
template <typename Op>
inline TColor32 PerChannel(TColor32 C1, TColor32 C2, Op op) {
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((C1 >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((C2 >> shift) & 0xFF);
        result |= static_cast<uint32_t>(op(a, b)) << shift;
    }
    return result;
}
}  // namespace

TColor32 ColorAddPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a + b > 255 ? 255 : a + b; });
}
TColor32 ColorSubPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a > b ? a - b : 0; });
}
// The second argument divided by the first.
TColor32 ColorDivPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) {
        if (a == 0) return 255;
        const int32_t q = (b * 256) / a;
        return q > 255 ? 255 : q;
    });
}
TColor32 ColorModulatePlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return (a * b) >> 8; });
}
TColor32 ColorMaxPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a > b ? a : b; });
}
TColor32 ColorMinPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a < b ? a : b; });
}
TColor32 ColorDifferencePlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a > b ? a - b : b - a; });
}
TColor32 ColorExclusionPlain(TColor32 C1, TColor32 C2) noexcept {
    return PerChannel(C1, C2, [](int32_t a, int32_t b) { return a + b - ((a * b) >> 7); });
}

TColor32 Lighten(TColor32 C, int32_t Amount) {
    auto channel = [Amount](TColor32 c, int shift) {
        const int64_t v = static_cast<int64_t>((c >> shift) & 0xFF) + Amount;
        return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
    };
    return (C & 0xFF000000) | channel(C, 16) | channel(C, 8) | channel(C, 0);
}

// Portable bilinear mix: weights above 255 taken as 255; weight 255 selects
// the left (upper) pixel exactly.
TColor32 InterpolatorPlain(uint32_t WX_256, uint32_t WY_256, const TColor32* C11,
                           const TColor32* C21) noexcept {
    const uint32_t wx = CapWeight(WX_256);
    const uint32_t wy = CapWeight(WY_256);
    return CombineRegPlain(CombineRegPlain(C11[0], C11[1], wx), CombineRegPlain(C21[0], C21[1], wx), wy);
}

}  // namespace picture
