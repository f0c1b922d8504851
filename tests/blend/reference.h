// Straightforward per-channel versions of the blend formulas, one channel at a
// time, for checking the plain routines and every packed level against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "blend/blend.h"

namespace blend_ref {

using picture::TColor32;

inline uint32_t Ch(TColor32 C, int i) { return (C >> (8 * i)) & 0xFF; }  // 0 b, 1 g, 2 r, 3 a
inline uint32_t A(TColor32 C) { return C >> 24; }
inline TColor32 Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
inline TColor32 WithAlpha(TColor32 C, uint32_t a) { return (C & 0x00FFFFFF) | (a << 24); }

// --- Plain formulas ---------------------------------------------------------

// ((F.c*w + 128) >> 8) + ((B.c*(255 - w) + 128) >> 8) on the given channels.
inline TColor32 TwoTerm(TColor32 F, TColor32 B, uint32_t w, bool with_alpha) {
    TColor32 r = 0;
    for (int i = 0; i < (with_alpha ? 4 : 3); ++i) {
        const uint32_t c = ((Ch(F, i) * w + 128) >> 8) + ((Ch(B, i) * (255 - w) + 128) >> 8);
        if (c > 255) return 0xDEADBEEF;  // would carry into the next channel
        r |= c << (8 * i);
    }
    return r;
}

inline TColor32 CombineReg(TColor32 F, TColor32 B, uint32_t W) {
    return W == 0 ? B : W == 255 ? F : TwoTerm(F, B, W, true);
}
inline TColor32 CombineMem(TColor32 F, TColor32 B, uint32_t W) {
    return W == 0 ? B : W == 255 ? F : TwoTerm(F, B, W, false);
}
inline TColor32 BlendReg(TColor32 F, TColor32 B) {
    return A(F) == 255 ? F : A(F) == 0 ? B : TwoTerm(F, B, A(F), true);
}
inline TColor32 BlendMem(TColor32 F, TColor32 B) { return BlendReg(F, B); }
inline TColor32 BlendRegEx(TColor32 F, TColor32 B, uint32_t M) {
    if (A(F) == 0) return B;
    const uint32_t w = ((M + 1) * A(F)) >> 8;
    return w == 0 ? B : TwoTerm(F, B, w, false);
}

inline TColor32 MergeSteps(TColor32 F, TColor32 B) {
    const int fa = static_cast<int>(A(F)), ba = static_cast<int>(A(B));
    const int ra = fa + ba - (fa * ba) / 255;
    const int inv = 65536 / ra;
    TColor32 r = static_cast<TColor32>(ra) << 24;
    for (int i = 0; i < 3; ++i) {
        const int fc = static_cast<int>(Ch(F, i)), bc = static_cast<int>(Ch(B, i));
        const int bp = (bc * ba) >> 8;
        const int prod = fa * (fc - bp);
        // arithmetic shift: floor division by 256
        const int shifted = prod >= 0 ? prod / 256 : -((-prod + 255) / 256);
        const int x = bp + shifted;
        const int c = (x * inv) >> 8;
        if (x < 0 || c > 255) return 0xDEADBEEF;
        r |= static_cast<TColor32>(c) << (8 * i);
    }
    return r;
}
inline TColor32 MergeReg(TColor32 F, TColor32 B) {
    if (A(F) == 255) return F;
    if (A(F) == 0) return B;
    if (A(B) == 0) return F;
    return MergeSteps(F, B);
}
inline TColor32 MergeRegEx(TColor32 F, TColor32 B, uint32_t M) {
    if (A(F) == 255 && M == 255) return F;
    if (A(F) == 255 && M == 0) return B;
    if (A(F) == 0) return B;
    const uint32_t fa2 = (A(F) * M) / 255;
    const TColor32 f2 = WithAlpha(F, fa2);
    if (fa2 == 255 || A(B) == 0) return f2;
    return MergeSteps(f2, B);
}

// --- Packed formulas --------------------------------------------------------

// K(F, B, w) = (B.c*256 + (F.c - B.c)*w + 128) >> 8 on all four channels.
inline TColor32 K(TColor32 F, TColor32 B, uint32_t w) {
    TColor32 r = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = static_cast<int>(Ch(B, i)) * 256 + (static_cast<int>(Ch(F, i)) - static_cast<int>(Ch(B, i))) *
                                                              static_cast<int>(w) + 128;
        const int c = v >> 8;
        if (v < 0 || c > 255) return 0xDEADBEEF;
        r |= static_cast<TColor32>(c) << (8 * i);
    }
    return r;
}
inline TColor32 PCombineReg(TColor32 F, TColor32 B, uint32_t W) { return K(F, B, W); }
inline TColor32 PCombineMem(TColor32 F, TColor32 B, uint32_t W) { return W == 0 ? B : W == 255 ? F : K(F, B, W); }
inline TColor32 PBlendReg(TColor32 F, TColor32 B) { return K(F, B, A(F)); }
inline TColor32 PBlendMem(TColor32 F, TColor32 B) { return A(F) == 0 ? B : A(F) == 255 ? F : K(F, B, A(F)); }
inline TColor32 PBlendRegEx(TColor32 F, TColor32 B, uint32_t M) {
    const uint32_t w = ((M + 1) * A(F)) >> 8;
    return w == 0 ? B : K(F, B, w);
}
inline TColor32 PBlendLineExPixel(TColor32 F, TColor32 B, uint32_t M) {
    if (A(F) == 0) return B;
    const uint32_t w = ((A(F) + 1) * M) >> 8;
    return w == 0 ? B : K(F, B, w);
}
inline TColor32 PMergeReg(TColor32 F, TColor32 B) {
    if (A(F) == 0) return B;
    if (A(B) == 0) return F;
    if (A(F) == 255) return F;
    const uint32_t fa = A(F), ba = A(B);
    const uint32_t ra = fa + ba - (fa * ba) / 255;
    const uint32_t inv = 65535 / ra;
    TColor32 r = ra << 24;
    for (int i = 0; i < 3; ++i) {
        const int bp = static_cast<int>((Ch(B, i) * ba) >> 8);
        const int fp = static_cast<int>((Ch(F, i) * fa) >> 8);
        const int t = static_cast<int>((fa * static_cast<uint32_t>(bp)) >> 8);
        int s = bp + fp - t;
        if (s < 0) s = 0;
        const uint32_t prod = static_cast<uint32_t>(s) * inv;
        if (prod >= 65536) return 0xDEADBEEF;
        r |= (prod >> 8) << (8 * i);
    }
    return r;
}
inline TColor32 PMergeRegEx(TColor32 F, TColor32 B, uint32_t M) {
    return PMergeReg(WithAlpha(F, (A(F) * M) / 255), B);
}

// Packed bilinear mix on 16-bit lanes (weights taken modulo 2^16).
inline TColor32 PInterpolate(uint32_t wx, uint32_t wy, const TColor32* p1, const TColor32* p2) {
    auto mix = [](uint32_t a, uint32_t b, uint32_t w) -> uint32_t {
        return (((a - b) * (w & 0xFFFF) + (b << 8)) & 0xFFFF) >> 8;
    };
    TColor32 r = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t u = mix(Ch(p1[0], i), Ch(p1[1], i), wx);
        const uint32_t l = mix(Ch(p2[0], i), Ch(p2[1], i), wx);
        r |= mix(u, l, wy) << (8 * i);
    }
    return r;
}

// A pixel whose four channels all differ, derived from one byte: the lanes of
// a packed routine must not mix.
inline TColor32 Spread(uint32_t a, uint32_t v) {
    return Pack(a, v, (v + 85) & 255, (255 - v) & 255);
}

// Pixels biased towards the alpha values with shortcuts.
inline TColor32 RandomPixel(std::mt19937& rng) {
    const uint32_t v = rng();
    switch (v % 8) {
        case 0: return WithAlpha(rng(), 0);
        case 1: return WithAlpha(rng(), 255);
        default: return static_cast<TColor32>(rng());
    }
}

// --- Test helpers -------------------------------------------------------------

struct Example {
    const char* name;
    TColor32 got;
    TColor32 want;
};

inline void ExpectExamples(std::initializer_list<Example> Cases) {
    for (const auto& c : Cases) EXPECT_EQ(c.got, c.want) << c.name << std::hex << " got " << c.got;
}

// Calls Fn(F, B) for every colour pair at the alpha pairs where the merge
// kernels round most tightly; stops at the first pair Fn rejects.
template <typename Fn>
void ForMergeColourSweep(Fn fn) {
    for (uint32_t fa : {1u, 2u, 7u, 128u, 254u}) {
        for (uint32_t ba : {1u, 5u, 128u, 255u}) {
            for (uint32_t f = 0; f < 256; ++f) {
                for (uint32_t b = 0; b < 256; ++b) {
                    const TColor32 F = Spread(fa, f), B = Spread(ba, b);
                    if (!fn(F, B)) {
                        ADD_FAILURE() << std::hex << F << " over " << B;
                        return;
                    }
                }
            }
        }
    }
}

// Runs a row routine over Base copied into a sentinel-filled buffer at Offset
// and checks every pixel against PerPixel(src, base) and the sentinels on
// both sides.
template <typename Call, typename PerPixel>
void CheckRow(const char* Name, const std::vector<TColor32>& Src, const std::vector<TColor32>& Base, int Offset,
              Call call, PerPixel per_pixel) {
    constexpr TColor32 kSentinel = 0x5A5A5A5A;
    const int n = static_cast<int>(Src.size());
    std::vector<TColor32> buf(Src.size() + 16, kSentinel);
    std::copy(Base.begin(), Base.end(), buf.begin() + Offset);
    call(Src.data(), buf.data() + Offset, n);
    for (int i = 0; i < Offset; ++i) ASSERT_EQ(buf[i], kSentinel) << Name << " n=" << n;
    for (int i = n + Offset; i < n + 16; ++i) ASSERT_EQ(buf[i], kSentinel) << Name << " n=" << n;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(buf[i + Offset], per_pixel(Src[i], Base[i]))
            << Name << " n=" << n << " i=" << i << std::hex << " F=" << Src[i] << " B=" << Base[i];
}

}  // namespace blend_ref
