// Pixel values, fixed-point numbers, points and rectangles, and the small
// integer, memory and gamma helpers every picture routine works with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/base/types.h"

namespace picture {

using platform::TPoint;
using platform::TRect;
using platform::TSize;
using platform::TColor;

// $AARRGGBB; in memory the bytes run blue, green, red, alpha.
using TColor32 = uint32_t;
using PColor32 = TColor32*;
using TColor32Array = TColor32[];
using PColor32Array = TColor32*;
using TArrayOfColor32 = std::vector<TColor32>;
using TPalette32 = TColor32[256];
using PPalette32 = TColor32*;

// Signed 16.16 fixed point; 1.0 is $10000.
using TFixed = int32_t;
using PFixed = TFixed*;
constexpr TFixed FixedOne = 0x10000;
constexpr TFixed FixedHalf = 0x8000;

struct TFixedPoint {
    TFixed X = 0;
    TFixed Y = 0;
    friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};
struct TFloatPoint {
    float X = 0;
    float Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};
struct TFixedRect {
    TFixed Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};
struct TFloatRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

enum TRectRounding { rrClosest, rrOutside, rrInside };

using TArrayOfByte = std::vector<uint8_t>;
using TArrayOfInteger = std::vector<int32_t>;
using TArrayOfArrayOfInteger = std::vector<TArrayOfInteger>;
using TArrayOfSingle = std::vector<float>;
using TArrayOfPoint = std::vector<TPoint>;
using TArrayOfArrayOfPoint = std::vector<TArrayOfPoint>;
using TArrayOfFloatPoint = std::vector<TFloatPoint>;
using TArrayOfArrayOfFloatPoint = std::vector<TArrayOfFloatPoint>;
using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

// --- Colour construction and decomposition ---------------------------------

// Platform colour to pixel: system colours (negative values) are looked up,
// the top byte is dropped, alpha becomes 255.
TColor32 Color32(TColor WinColor);
constexpr TColor32 Color32(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 0xFF) {
    return (TColor32{A} << 24) | (TColor32{R} << 16) | (TColor32{G} << 8) | TColor32{B};
}
inline TColor32 Color32(uint8_t Index, const TPalette32& Palette) { return Palette[Index]; }
constexpr TColor32 Gray32(uint8_t Intensity, uint8_t Alpha = 0xFF) {
    return (TColor32{Alpha} << 24) | (TColor32{Intensity} * 0x010101u);
}
// $00BBGGRR from the colour channels; alpha dropped.
constexpr TColor WinColor(TColor32 Color32) {
    return static_cast<TColor>(((Color32 >> 16) & 0xFF) | (Color32 & 0xFF00) | ((Color32 & 0xFF) << 16));
}
TArrayOfColor32 ArrayOfColor32(std::initializer_list<TColor32> Colors);
void Color32ToRGB(TColor32 Color32, uint8_t& R, uint8_t& G, uint8_t& B);
void Color32ToRGBA(TColor32 Color32, uint8_t& R, uint8_t& G, uint8_t& B, uint8_t& A);
constexpr int32_t RedComponent(TColor32 C) { return static_cast<int32_t>((C >> 16) & 0xFF); }
constexpr int32_t GreenComponent(TColor32 C) { return static_cast<int32_t>((C >> 8) & 0xFF); }
constexpr int32_t BlueComponent(TColor32 C) { return static_cast<int32_t>(C & 0xFF); }
constexpr int32_t AlphaComponent(TColor32 C) { return static_cast<int32_t>(C >> 24); }
// (61 R + 174 G + 21 B) >> 8; alpha ignored.
constexpr int32_t Intensity(TColor32 C) {
    return (61 * RedComponent(C) + 174 * GreenComponent(C) + 21 * BlueComponent(C)) >> 8;
}
TColor32 SetAlpha(TColor32 Color32, int32_t NewAlpha);
TColor32 HSLtoRGB(float H, float S, float L);
void RGBtoHSL(TColor32 RGB, float& H, float& S, float& L);
// A logical palette ($300, 256 entries) made from the colours; the caller owns it.
platform::HPALETTE WinPalette(const TPalette32& P);
// Like Color32(TColor) without the system-colour lookup.
constexpr TColor32 ColorSwap(TColor WinColor) {
    const auto v = static_cast<uint32_t>(WinColor);
    return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// --- Float to integer ---------------------------------------------------------

// The integer part of Value with a defined answer for every input: values
// beyond the 32-bit range saturate to its ends and NaN gives 0 (a plain cast
// of such a value is undefined). Every float that becomes an integer passes
// through here, after whatever rounding it needs.
int32_t SaturateToInt32(double Value) noexcept;

// --- Fixed point -------------------------------------------------------------

TFixed Fixed(float S);  // times 65536, rounded halves to even, saturated
constexpr TFixed Fixed(int32_t I) { return static_cast<TFixed>(static_cast<uint32_t>(I) << 16); }
constexpr int32_t FixedFloor(TFixed A) { return A >> 16; }
constexpr int32_t FixedCeil(TFixed A) { return static_cast<int32_t>((int64_t{A} + 0xFFFF) >> 16); }
// An exact half rounds down: 0.5 -> 0, 1.5 -> 1, -0.5 -> -1.
constexpr int32_t FixedRound(TFixed A) { return static_cast<int32_t>((int64_t{A} + 0x7FFF) >> 16); }
constexpr TFixed FixedMul(TFixed A, TFixed B) {
    return static_cast<TFixed>(static_cast<uint32_t>(static_cast<uint64_t>(int64_t{A} * int64_t{B} >> 16)));
}
// Callers guarantee B != 0 and that the quotient fits in 32 bits.
constexpr TFixed FixedDiv(TFixed A, TFixed B) {
    return static_cast<TFixed>((int64_t{A} * 65536) / int64_t{B});
}

// --- Points and rectangles ---------------------------------------------------

constexpr TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }
TPoint Point(const TFloatPoint& FP);
TPoint Point(const TFixedPoint& FXP);
constexpr TFloatPoint FloatPoint(float X, float Y) { return TFloatPoint{X, Y}; }
TFloatPoint FloatPoint(const TPoint& P);
TFloatPoint FloatPoint(const TFixedPoint& FXP);
constexpr TFixedPoint FixedPoint(int32_t X, int32_t Y) { return TFixedPoint{Fixed(X), Fixed(Y)}; }
TFixedPoint FixedPoint(float X, float Y);
TFixedPoint FixedPoint(const TPoint& P);
TFixedPoint FixedPoint(const TFloatPoint& FP);

constexpr TRect MakeRect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }
TRect MakeRect(const TFloatRect& FR, TRectRounding Rounding = rrClosest);
TRect MakeRect(const TFixedRect& FXR, TRectRounding Rounding = rrClosest);
constexpr TFixedRect FixedRect(TFixed L, TFixed T, TFixed R, TFixed B) { return TFixedRect{L, T, R, B}; }
TFixedRect FixedRect(const TRect& ARect);
TFixedRect FixedRect(const TFloatRect& FR);
constexpr TFloatRect FloatRect(float L, float T, float R, float B) { return TFloatRect{L, T, R, B}; }
TFloatRect FloatRect(const TRect& ARect);
TFloatRect FloatRect(const TFixedRect& FXR);

// Dst may be the same object as R1 or R2. True when the result is not
// inverted (touching rectangles give true with an empty result); false sets
// Dst to (0, 0, 0, 0).
bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2);
bool IntersectRectF(TFloatRect& Dst, const TFloatRect& R1, const TFloatRect& R2);
constexpr bool EqualRect(const TRect& R1, const TRect& R2) { return R1 == R2; }
void InflateRect(TRect& R, int32_t Dx, int32_t Dy);
void InflateRectF(TFloatRect& R, float Dx, float Dy);
void OffsetRect(TRect& R, int32_t Dx, int32_t Dy);
void OffsetRectF(TFloatRect& R, float Dx, float Dy);
constexpr bool IsRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
constexpr bool IsRectEmptyF(const TFloatRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
constexpr bool PtInRect(const TRect& R, const TPoint& P) {
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

// --- Integer and memory helpers ------------------------------------------

constexpr int32_t Clamp(int32_t Value) { return Value < 0 ? 0 : Value > 255 ? 255 : Value; }
constexpr int32_t Constrain(int32_t Value, int32_t Lo, int32_t Hi) {
    return Value < Lo ? Lo : Value > Hi ? Hi : Value;
}
constexpr int32_t SwapConstrain(int32_t Value, int32_t Bound1, int32_t Bound2) {
    return Bound1 <= Bound2 ? Constrain(Value, Bound1, Bound2) : Constrain(Value, Bound2, Bound1);
}
void Swap(int32_t& A, int32_t& B);
void TestSwap(int32_t& A, int32_t& B);
bool TestClip(int32_t& A, int32_t& B, int32_t Size);
bool TestClip(int32_t& A, int32_t& B, int32_t Start, int32_t Stop);

constexpr int32_t SAR_4(int32_t Value) { return Value >> 4; }
constexpr int32_t SAR_8(int32_t Value) { return Value >> 8; }
constexpr int32_t SAR_9(int32_t Value) { return Value >> 9; }
constexpr int32_t SAR_12(int32_t Value) { return Value >> 12; }
constexpr int32_t SAR_13(int32_t Value) { return Value >> 13; }
constexpr int32_t SAR_14(int32_t Value) { return Value >> 14; }
constexpr int32_t SAR_16(int32_t Value) { return Value >> 16; }

// Stores Value into Count 32-bit words; a Count <= 0 writes nothing.
void FillLongword(void* X, int32_t Count, uint32_t Value) noexcept;
// Copies Count words in ascending address order (overlap included); nothing
// when Source == Dest or Count <= 0.
void MoveLongword(const void* Source, void* Dest, int32_t Count) noexcept;
// A*B/Divisor rounded to nearest, halves away from zero; -1 on overflow or a
// zero divisor.
int32_t MulDiv(int32_t Multiplicand, int32_t Multiplier, int32_t Divisor) noexcept;

// --- Gamma -------------------------------------------------------------------

extern uint8_t GAMMA_TABLE[256];
void SetGamma(float Gamma);

}  // namespace picture
