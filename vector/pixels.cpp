// Blended and sub-pixel pixel access of TBitmap32.
//
// A sub-pixel point (X, Y) in 24.8 fixed point touches pixel (X >> 8, Y >> 8)
// and its right, lower and lower-right neighbours. The fraction f of each axis
// gives the near pixel the weight GAMMA_TABLE[255 - f] and the far one
// GAMMA_TABLE[f]. Writes lay the colour over each pixel with the combine
// routine of the bitmap's CombineMode; reads mix the 2 x 2 block with the
// bitmap module's Interpolator.
//
// The forms without a clip test never touch memory outside the bitmap: a
// pixel that lies outside is skipped on writes, and reads take the nearest
// border pixel in its place. Inside the bitmap they give exactly the mix
// described above.
#include <cmath>
#include <cstdint>
#include <limits>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"

namespace picture {

namespace {

// A 16.16 coordinate in 24.8: (V + 127) shifted right arithmetically by 8.
// The addition wraps like the 32-bit register it stands for.
inline int32_t FixedTo256(TFixed V) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(V) + 127u) >> 8;
}

// Round(V * 256) with halves to even. Values beyond the 32-bit range (and
// NaN) cannot be converted; they are pinned to the range's ends (NaN to the
// low end), far outside any bitmap.
int32_t FloatTo256(float V) noexcept {
    const float scaled = V * 256.0f;
    if (!(scaled >= -2147483648.0f)) return std::numeric_limits<int32_t>::min();
    if (scaled >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::nearbyint(scaled));
}

}  // namespace

TColor32 TBitmap32::GetPixelB(int32_t X, int32_t Y) const {
    // An empty bitmap has no border to extend.
    if (Empty()) return OuterColor;
    return Bits_[Constrain(Y, 0, Height_ - 1) * Width_ + Constrain(X, 0, Width_ - 1)];
}

void TBitmap32::SetPixelT(int32_t X, int32_t Y, TColor32 Value) {
    if (static_cast<uint32_t>(X) < static_cast<uint32_t>(Width_) &&
        static_cast<uint32_t>(Y) < static_cast<uint32_t>(Height_))
        BLEND_MEM[CombineMode_](Value, Bits_[Y * Width_ + X]);
    EMMS();
}

void TBitmap32::SetPixelT(PColor32& Ptr, TColor32 Value) {
    // The pointer walks along the caller's run; a step outside the pixel
    // memory writes nothing but still advances.
    const size_t count = static_cast<size_t>(Width_) * static_cast<size_t>(Height_);
    if (Bits_ != nullptr && Ptr >= Bits_ && Ptr < Bits_ + count) BLEND_MEM[CombineMode_](Value, *Ptr);
    ++Ptr;
    EMMS();
}

void TBitmap32::SetPixelTS(int32_t X, int32_t Y, TColor32 Value) {
    if (X >= ClipRect_.Left && X < ClipRect_.Right && Y >= ClipRect_.Top && Y < ClipRect_.Bottom) {
        BLEND_MEM[CombineMode_](Value, Bits_[Y * Width_ + X]);
        EMMS();
    }
}

// --- Spreading a colour over four pixels -------------------------------------

namespace {

// The four weights of a 24.8 point for a colour of alpha A, in the order the
// pixels are combined: (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1).
struct SpreadWeights {
    uint32_t w00, w10, w11, w01;
};

inline SpreadWeights WeightsAt(int32_t X, int32_t Y, uint32_t A) {
    const uint32_t fx = static_cast<uint32_t>(X) & 255;
    const uint32_t fy = static_cast<uint32_t>(Y) & 255;
    const uint32_t wx0 = GAMMA_TABLE[255 - fx], wx1 = GAMMA_TABLE[fx];
    const uint32_t wy0 = GAMMA_TABLE[255 - fy], wy1 = GAMMA_TABLE[fy];
    return {(A * wx0 * wy0) >> 16, (A * wx1 * wy0) >> 16, (A * wx1 * wy1) >> 16, (A * wx0 * wy1) >> 16};
}

}  // namespace

void TBitmap32::SET_T256(int32_t X, int32_t Y, TColor32 C) {
    const int32_t x = X >> 8, y = Y >> 8;
    const SpreadWeights w = WeightsAt(X, Y, C >> 24);
    const TPixelMemWeightOp combine = COMBINE_MEM[CombineMode_];
    if (x >= 0 && y >= 0 && x < Width_ - 1 && y < Height_ - 1) {
        TColor32* p = Bits_ + y * Width_ + x;
        combine(C, p[0], w.w00);
        combine(C, p[1], w.w10);
        combine(C, p[Width_ + 1], w.w11);
        combine(C, p[Width_], w.w01);
        return;
    }
    // At or beyond the bitmap's edge: only the pixels that exist.
    const bool x0 = x >= 0 && x < Width_, x1 = x >= -1 && x < Width_ - 1;
    const bool y0 = y >= 0 && y < Height_, y1 = y >= -1 && y < Height_ - 1;
    if (x0 && y0) combine(C, Bits_[y * Width_ + x], w.w00);
    if (x1 && y0) combine(C, Bits_[y * Width_ + x + 1], w.w10);
    if (x1 && y1) combine(C, Bits_[(y + 1) * Width_ + x + 1], w.w11);
    if (x0 && y1) combine(C, Bits_[(y + 1) * Width_ + x], w.w01);
}

void TBitmap32::SET_TS256(int32_t X, int32_t Y, TColor32 C) {
    if (X < ClipRect256_.Left - 256 || X >= ClipRect256_.Right || Y < ClipRect256_.Top - 256 ||
        Y >= ClipRect256_.Bottom)
        return;
    const int32_t x = X >> 8, y = Y >> 8;
    const SpreadWeights w = WeightsAt(X, Y, C >> 24);
    const TPixelMemWeightOp combine = COMBINE_MEM[CombineMode_];
    const TRect& r = ClipRect_;
    if (x >= r.Left && y >= r.Top && x < r.Right - 1 && y < r.Bottom - 1) {
        TColor32* p = Bits_ + y * Width_ + x;
        combine(C, p[0], w.w00);
        combine(C, p[1], w.w10);
        combine(C, p[Width_ + 1], w.w11);
        combine(C, p[Width_], w.w01);
        return;
    }
    // The tests above leave x in Left - 1 .. Right - 1 and y likewise, so
    // each pixel needs only the side it can fall off.
    if (x >= r.Left && y >= r.Top) combine(C, Bits_[y * Width_ + x], w.w00);
    if (x < r.Right - 1 && y >= r.Top) combine(C, Bits_[y * Width_ + x + 1], w.w10);
    if (x < r.Right - 1 && y < r.Bottom - 1) combine(C, Bits_[(y + 1) * Width_ + x + 1], w.w11);
    if (x >= r.Left && y < r.Bottom - 1) combine(C, Bits_[(y + 1) * Width_ + x], w.w01);
}

void TBitmap32::SetPixelX(TFixed X, TFixed Y, TColor32 Value) {
    SET_T256(FixedTo256(X), FixedTo256(Y), Value);
    EMMS();
}

void TBitmap32::SetPixelXS(TFixed X, TFixed Y, TColor32 Value) {
    SET_TS256(FixedTo256(X), FixedTo256(Y), Value);
    EMMS();
}

void TBitmap32::SetPixelF(float X, float Y, TColor32 Value) {
    SET_T256(FloatTo256(X), FloatTo256(Y), Value);
    EMMS();
}

void TBitmap32::SetPixelFS(float X, float Y, TColor32 Value) {
    SET_TS256(FloatTo256(X), FloatTo256(Y), Value);
    EMMS();
}

// --- Gathering a colour from four pixels -------------------------------------

TColor32 TBitmap32::GET_T256(int32_t X, int32_t Y) const {
    const int32_t x = X >> 8, y = Y >> 8;
    const uint32_t wx = GAMMA_TABLE[255 - (static_cast<uint32_t>(X) & 255)];
    const uint32_t wy = GAMMA_TABLE[255 - (static_cast<uint32_t>(Y) & 255)];
    if (x >= 0 && y >= 0 && x < Width_ - 1 && y < Height_ - 1) {
        const TColor32* p = Bits_ + y * Width_ + x;
        return Interpolator(wx, wy, p, p + Width_);
    }
    if (Empty()) return OuterColor;
    // The block reaches past the edge: mix the nearest border pixels instead
    // of reading outside the pixel memory.
    const TColor32 top[2] = {GetPixelB(x, y), GetPixelB(x + 1, y)};
    const TColor32 bottom[2] = {GetPixelB(x, y + 1), GetPixelB(x + 1, y + 1)};
    return Interpolator(wx, wy, top, bottom);
}

TColor32 TBitmap32::GET_TS256(int32_t X, int32_t Y) const {
    if (X > 0 && Y > 0 && int64_t{X} < (int64_t{Width_} - 1) * 256 && int64_t{Y} < (int64_t{Height_} - 1) * 256)
        return GET_T256(X, Y);
    return OuterColor;
}

TColor32 TBitmap32::GetPixelX(TFixed X, TFixed Y) const {
    const TColor32 result = GET_T256(FixedTo256(X), FixedTo256(Y));
    EMMS();
    return result;
}

TColor32 TBitmap32::GetPixelXS(TFixed X, TFixed Y) const {
    const TColor32 result = GET_TS256(FixedTo256(X), FixedTo256(Y));
    EMMS();
    return result;
}

TColor32 TBitmap32::GetPixelF(float X, float Y) const {
    const TColor32 result = GET_T256(FloatTo256(X), FloatTo256(Y));
    EMMS();
    return result;
}

TColor32 TBitmap32::GetPixelFS(float X, float Y) const {
    const TColor32 result = GET_TS256(FloatTo256(X), FloatTo256(Y));
    EMMS();
    return result;
}

}  // namespace picture
