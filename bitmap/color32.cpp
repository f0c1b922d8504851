/*
 * Helpers for 32-bit colours (alpha in bits 24–31, red 16–23, green 8–15, blue 0–7), HSL
 * conversion, 16.16 fixed-point and float geometry, rectangle arithmetic, clipping, 32-bit word
 * fills and moves, and a gamma table. Every float-to-integer rounding goes through RoundEven,
 * which rounds halves to even and then passes through SaturateToInt32, so NaN or out-of-range
 * inputs still give bounded integers. The only shared state is GAMMA_TABLE, which holds zeros
 * until SetGamma fills it.
 */
#include "bitmap/color32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/gdi/gdi.h"

namespace picture {

// Maps each channel value i to 255·(i/255)^Gamma, rounded; rewritten as a whole on each SetGamma
// call.
uint8_t GAMMA_TABLE[256];

namespace {

// Round to nearest, halves to even (the processor's default rounding mode).
int32_t RoundEven(double value) { return SaturateToInt32(std::nearbyint(value)); }

}  // namespace

// NaN gives 0, values at or beyond the int32 limits clamp to them, and anything else truncates
// toward zero: 3e9 gives 2147483647, -2.7 gives -2.
int32_t SaturateToInt32(double Value) noexcept {
    if (std::isnan(Value)) return 0;
    if (Value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (Value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(Value);
}

// The platform colour keeps red in its low byte, so the red and blue bytes swap: 0x000000FF
// becomes opaque red 0xFFFF0000. A negative value names a system colour by its low byte, and that
// colour is fetched first. The result is always fully opaque.
TColor32 Color32(TColor WinColor) {
    uint32_t value = static_cast<uint32_t>(WinColor);
    if (WinColor < 0) value = platform::GetSysColor(static_cast<int>(value & 0xFF));
    return 0xFF000000u | ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

TArrayOfColor32 ArrayOfColor32(std::initializer_list<TColor32> Colors) { return TArrayOfColor32(Colors); }

void Color32ToRGB(TColor32 Color32, uint8_t& R, uint8_t& G, uint8_t& B) {
    R = static_cast<uint8_t>(Color32 >> 16);
    G = static_cast<uint8_t>(Color32 >> 8);
    B = static_cast<uint8_t>(Color32);
}

void Color32ToRGBA(TColor32 Color32, uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A) {
    Color32ToRGB(Color32, R, G, B);
    A = static_cast<uint8_t>(Color32 >> 24);
}

TColor32 SetAlpha(TColor32 Color32, int32_t NewAlpha) {
    return (Color32 & 0x00FFFFFFu) | (static_cast<TColor32>(Clamp(NewAlpha)) << 24);
}

// Grey when S is zero; otherwise m1 and m2 bound the channel values and each channel samples the
// hue a third apart. Example H=0, S=1, L=0.5: m2=1, m1=0, so red=255, green=0, blue=0.
TColor32 HSLtoRGB(float H, float S, float L) {
    if (S == 0.0f) {
        const auto v = static_cast<uint8_t>(RoundEven(L * 255.0f));
        return Color32(v, v, v, 255);
    }
    const float m2 = L <= 0.5f ? L * (1.0f + S) : L + S - L * S;
    const float m1 = 2.0f * L - m2;
    auto channel = [m1, m2](float h) -> uint8_t {
        // Wraps h into [0,1), so H outside that range and the ±1/3 offsets still land on the right
        // segment.
        h = h - std::floor(h);
        float v;
        if (6.0f * h < 1.0f)
            v = m1 + (m2 - m1) * h * 6.0f;
        else if (2.0f * h < 1.0f)
            v = m2;
        else if (3.0f * h < 2.0f)
            v = m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
        else
            v = m1;
        return static_cast<uint8_t>(RoundEven(v * 255.0f));
    };
    return Color32(channel(H + 1.0f / 3.0f), channel(H), channel(H - 1.0f / 3.0f), 255);
}

// All three outputs lie in [0,1) and alpha is ignored; a grey input yields H=S=0. Pure green gives
// L=0.5, S=1, H=(2+0)/6=1/3.
void RGBtoHSL(TColor32 RGB, float& H, float& S, float& L) {
    const float r = static_cast<float>(RedComponent(RGB)) / 255.0f;
    const float g = static_cast<float>(GreenComponent(RGB)) / 255.0f;
    const float b = static_cast<float>(BlueComponent(RGB)) / 255.0f;
    const float max = std::fmax(std::fmax(r, g), b);
    const float min = std::fmin(std::fmin(r, g), b);
    L = (max + min) / 2.0f;
    if (max == min) {
        H = 0;
        S = 0;
        return;
    }
    const float delta = max - min;
    S = L < 0.5f ? delta / (max + min) : delta / (2.0f - max - min);
    if (r == max)
        H = (g - b) / delta;
    else if (g == max)
        H = 2.0f + (b - r) / delta;
    else
        H = 4.0f + (r - g) / delta;
    H = H / 6.0f;
    // The red-is-max branch can go negative: magenta gives (0-1)/1/6 = -1/6, which wraps to 5/6.
    if (H < 0) H = H + 1.0f;
}

// Builds a 256-entry logical palette from P's red, green and blue bytes, dropping alpha. P must
// have at least 256 entries.
platform::HPALETTE WinPalette(const TPalette32& P) {
    platform::LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        palette.palPalEntry[i].peRed = static_cast<uint8_t>(P[i] >> 16);
        palette.palPalEntry[i].peGreen = static_cast<uint8_t>(P[i] >> 8);
        palette.palPalEntry[i].peBlue = static_cast<uint8_t>(P[i]);
        palette.palPalEntry[i].peFlags = 0;
    }
    return platform::CreatePalette(&palette);
}

// Converts to 16.16 fixed point: 1.5 becomes 98304. Magnitudes of 32768 or more saturate.
TFixed Fixed(float S) { return RoundEven(static_cast<double>(S) * 65536.0); }

// Halves round to even, so 2.5 gives 2 and 3.5 gives 4.
TPoint Point(const TFloatPoint& FP) { return TPoint{RoundEven(FP.X), RoundEven(FP.Y)}; }
TPoint Point(const TFixedPoint& FXP) { return TPoint{FixedRound(FXP.X), FixedRound(FXP.Y)}; }
TFloatPoint FloatPoint(const TPoint& P) { return TFloatPoint{static_cast<float>(P.X), static_cast<float>(P.Y)}; }
TFloatPoint FloatPoint(const TFixedPoint& FXP) {
    constexpr float kScale = 1.0f / 65536.0f;
    return TFloatPoint{static_cast<float>(FXP.X) * kScale, static_cast<float>(FXP.Y) * kScale};
}
TFixedPoint FixedPoint(float X, float Y) { return TFixedPoint{Fixed(X), Fixed(Y)}; }
TFixedPoint FixedPoint(const TPoint& P) { return TFixedPoint{Fixed(P.X), Fixed(P.Y)}; }
TFixedPoint FixedPoint(const TFloatPoint& FP) { return TFixedPoint{Fixed(FP.X), Fixed(FP.Y)}; }

// rrClosest rounds each edge, and rrOutside floors the left and top edges and ceils the right and
// bottom ones so the result covers FR.
TRect MakeRect(const TFloatRect& FR, TRectRounding Rounding) {
    TRect r;
    switch (Rounding) {
        case rrClosest:
            r = {RoundEven(FR.Left), RoundEven(FR.Top), RoundEven(FR.Right), RoundEven(FR.Bottom)};
            break;
        case rrOutside:
            r = {SaturateToInt32(std::floor(FR.Left)), SaturateToInt32(std::floor(FR.Top)),
                 SaturateToInt32(std::ceil(FR.Right)), SaturateToInt32(std::ceil(FR.Bottom))};
            break;
        case rrInside:
            r = {SaturateToInt32(std::ceil(FR.Left)), SaturateToInt32(std::ceil(FR.Top)),
                 SaturateToInt32(std::ceil(FR.Right)), SaturateToInt32(std::ceil(FR.Bottom))};
            // An inverted result collapses to an empty rectangle at its left or top edge.
            if (r.Right < r.Left) r.Right = r.Left;
            if (r.Bottom < r.Top) r.Bottom = r.Top;
            break;
    }
    return r;
}

// rrInside moves each edge inward to whole pixels. Left 1.2 with Right 1.8 gives Left 2 and Right
// 1, and the check below sets Right to 2, an empty width.
TRect MakeRect(const TFixedRect& FXR, TRectRounding Rounding) {
    TRect r;
    switch (Rounding) {
        case rrClosest:
            r = {FixedRound(FXR.Left), FixedRound(FXR.Top), FixedRound(FXR.Right), FixedRound(FXR.Bottom)};
            break;
        case rrOutside:
            r = {FixedFloor(FXR.Left), FixedFloor(FXR.Top), FixedCeil(FXR.Right), FixedCeil(FXR.Bottom)};
            break;
        case rrInside:
            r = {FixedCeil(FXR.Left), FixedCeil(FXR.Top), FixedFloor(FXR.Right), FixedFloor(FXR.Bottom)};
            if (r.Right < r.Left) r.Right = r.Left;
            if (r.Bottom < r.Top) r.Bottom = r.Top;
            break;
    }
    return r;
}

TFixedRect FixedRect(const TRect& ARect) {
    return TFixedRect{Fixed(ARect.Left), Fixed(ARect.Top), Fixed(ARect.Right), Fixed(ARect.Bottom)};
}
TFixedRect FixedRect(const TFloatRect& FR) {
    return TFixedRect{Fixed(FR.Left), Fixed(FR.Top), Fixed(FR.Right), Fixed(FR.Bottom)};
}
TFloatRect FloatRect(const TRect& ARect) {
    return TFloatRect{static_cast<float>(ARect.Left), static_cast<float>(ARect.Top),
                      static_cast<float>(ARect.Right), static_cast<float>(ARect.Bottom)};
}
TFloatRect FloatRect(const TFixedRect& FXR) {
    constexpr float kScale = 1.0f / 65536.0f;
    return TFloatRect{static_cast<float>(FXR.Left) * kScale, static_cast<float>(FXR.Top) * kScale,
                      static_cast<float>(FXR.Right) * kScale, static_cast<float>(FXR.Bottom) * kScale};
}

// Edges that only touch count as an intersection: (0,0,10,10) and (10,5,20,20) give (10,5,10,10)
// and true. Disjoint inputs give an all-zero Dst and false.
bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2) {
    const TRect r{std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
                  std::min(R1.Bottom, R2.Bottom)};
    const bool result = r.Right >= r.Left && r.Bottom >= r.Top;
    Dst = result ? r : TRect{};
    return result;
}

// fmax and fmin return the other operand when one is NaN, so a single NaN edge does not spread.
bool IntersectRectF(TFloatRect& Dst, const TFloatRect& R1, const TFloatRect& R2) {
    const TFloatRect r{std::fmax(R1.Left, R2.Left), std::fmax(R1.Top, R2.Top), std::fmin(R1.Right, R2.Right),
                       std::fmin(R1.Bottom, R2.Bottom)};
    const bool result = r.Right >= r.Left && r.Bottom >= r.Top;
    Dst = result ? r : TFloatRect{};
    return result;
}

// Negative deltas shrink the rectangle; nothing stops it from becoming inverted.
void InflateRect(TRect& R, int32_t Dx, int32_t Dy) {
    R.Left -= Dx;
    R.Top -= Dy;
    R.Right += Dx;
    R.Bottom += Dy;
}

void InflateRectF(TFloatRect& R, float Dx, float Dy) {
    R.Left -= Dx;
    R.Top -= Dy;
    R.Right += Dx;
    R.Bottom += Dy;
}

void OffsetRect(TRect& R, int32_t Dx, int32_t Dy) {
    R.Left += Dx;
    R.Right += Dx;
    R.Top += Dy;
    R.Bottom += Dy;
}

void OffsetRectF(TFloatRect& R, float Dx, float Dy) {
    R.Left += Dx;
    R.Right += Dx;
    R.Top += Dy;
    R.Bottom += Dy;
}

void Swap(int32_t& A, int32_t& B) {
    const int32_t t = A;
    A = B;
    B = t;
}

void TestSwap(int32_t& A, int32_t& B) {
    if (A > B) Swap(A, B);
}

// Orders A and B, then clamps them to the inclusive range 0..Size-1. With A=12, B=-3 and Size=10,
// the result is A=0, B=9 and true. With A=15, B=20, B drops to 9 and the result is false.
bool TestClip(int32_t& A, int32_t& B, int32_t Size) {
    TestSwap(A, B);
    if (A < 0) A = 0;
    if (B >= Size) B = Size - 1;
    return B >= A;
}

// Same as above, with the inclusive range Start..Stop-1.
bool TestClip(int32_t& A, int32_t& B, int32_t Start, int32_t Stop) {
    TestSwap(A, B);
    if (A < Start) A = Start;
    if (B >= Stop) B = Stop - 1;
    return B >= A;
}

// Count is in 32-bit words, not bytes. 0xFFFFFFFF takes the memset path and 0xFF00FF00 takes the
// loop.
void FillLongword(void* X, int32_t Count, uint32_t Value) noexcept {
    if (Count <= 0) return;
    // A value of four equal bytes (transparent or opaque white, transparent
    // black) is a byte fill, which the C library does fastest.
    if (Value == (Value & 0xFFu) * 0x01010101u) {
        std::memset(X, static_cast<int>(Value & 0xFFu), static_cast<size_t>(Count) * 4);
        return;
    }
    auto* p = static_cast<uint32_t*>(X);
    for (int32_t i = 0; i < Count; ++i) p[i] = Value;
}

// Count is in 32-bit words. Example: with d = s+1 and source words A,B,C,D, a Count of 3 leaves
// A,A,A,A.
void MoveLongword(const void* Source, void* Dest, int32_t Count) noexcept {
    if (Source == Dest || Count <= 0) return;
    const auto* s = static_cast<const uint32_t*>(Source);
    auto* d = static_cast<uint32_t*>(Dest);
    if (d > s && d < s + Count) {
        // Destination starts inside the source: copying word by word from the
        // lowest address repeats the words already written, and that is the
        // defined result.
        for (int32_t i = 0; i < Count; ++i) d[i] = s[i];
        return;
    }
    // Otherwise an ascending copy equals a block move.
    std::memmove(d, s, static_cast<size_t>(Count) * 4);
}

// The sign comes from XOR-ing the three signs, and the magnitudes multiply in 64 bits. The
// quotient rounds halves away from zero: (7,1,2) gives 4 and (-7,1,2) gives -4.
int32_t MulDiv(int32_t Multiplicand, int32_t Multiplier, int32_t Divisor) noexcept {
    const bool negative = ((Multiplicand ^ Multiplier ^ Divisor) < 0);
    auto magnitude = [](int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); };
    const uint32_t a = magnitude(Multiplicand);
    const uint32_t b = magnitude(Multiplier);
    const uint32_t d = magnitude(Divisor);
    const uint64_t p = static_cast<uint64_t>(a) * b;
    const uint32_t high_twice = static_cast<uint32_t>(p >> 32) << 1;
    // Returns -1 when the doubled high half of the product reaches the divisor. This always
    // happens for a zero divisor, because anything is ≥ 0.
    if (high_twice >= d) return -1;
    uint64_t q = p / d;
    const uint64_t r = p % d;
    if (d - r <= r) ++q;
    const uint32_t result = static_cast<uint32_t>(q);
    return static_cast<int32_t>(negative ? 0u - result : result);
}

// Entry 0 is forced to 0 so that pow(0, Gamma) never decides it. With Gamma 2, i=128 gives
// 255·0.50196² ≈ 64.25, which rounds to 64.
void SetGamma(float Gamma) {
    for (int i = 0; i < 256; ++i) {
        const double base = static_cast<double>(i) / 255.0;
        const double value = i == 0 ? 0.0 : 255.0 * std::pow(base, static_cast<double>(Gamma));
        GAMMA_TABLE[i] = static_cast<uint8_t>(RoundEven(value));
    }
}

}  // namespace picture
