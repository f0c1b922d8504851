// Sub-pixel lines (chains of sub-pixel splats) and antialiased lines between
// integer ends (Wu's method) of TBitmap32.
//
// A sub-pixel line of length n (in 1/65536 pixel) makes k = n >> 16 full
// splats one pixel length apart, then a last splat halfway between the last
// full one and the end, its alpha scaled by the fraction of a pixel left.
// A Wu line steps along its major axis with a 16-bit accumulator e whose
// wrap-around moves the minor axis; the pixel on the line gets
// GAMMA_TABLE[255 - (e >> 8)] and its partner one pixel further along the
// minor axis GAMMA_TABLE[e >> 8].
//
// Coordinates are carried in 64 bits so that no sum or difference of two
// 32-bit inputs wraps. The forms without S never touch memory outside the
// bitmap: SET_T256 skips pixels outside, and splats at negative coordinates
// are skipped.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "vector/clip_line.h"

namespace picture {
namespace {

struct TEmmsGuard {
    ~TEmmsGuard() { EMMS(); }
};

// Round(v), halves to even, in extended precision.
int64_t RoundEven(long double V) { return static_cast<int64_t>(std::nearbyint(V)); }

long double Hypot(long double A, long double B) { return std::sqrt(A * A + B * B); }

// 16.16 from a float: false when it is not finite or does not fit.
bool ToFixed(float V, TFixed& Out) {
    if (!std::isfinite(V)) return false;
    const double s = std::nearbyint(static_cast<double>(V) * 65536.0);
    if (s < -2147483648.0 || s > 2147483647.0) return false;
    Out = static_cast<TFixed>(s);
    return true;
}

// 16.16 from a float for a stored position: pinned to the 32-bit range, NaN
// to its low end.
TFixed PinnedFixed(float V) {
    const double s = static_cast<double>(V) * 65536.0;
    if (!(s >= -2147483648.0)) return INT32_MIN;
    if (s >= 2147483647.0) return INT32_MAX;
    return static_cast<TFixed>(std::nearbyint(s));
}

TColor32 WithAlpha(TColor32 C, uint32_t A) { return (C & 0x00FFFFFFu) | (A << 24); }

// The splat chain shared by the sub-pixel forms: steps 1 to 6 of the line on
// the given ends. Clipped uses SET_TS256 and arithmetic shifts; otherwise
// SET_T256, where a splat at a negative coordinate (far outside the bitmap
// in the unsigned reading of the shift) is skipped. Stippled forms fetch a
// colour per splat and release the packed state after each.
template <bool Clipped, bool Stippled>
void SplatChain(TBitmap32& B, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor32 C, bool L) {
    int64_t dx = X2 - X1, dy = Y2 - Y1;
    X1 += 127, Y1 += 127, X2 += 127, Y2 += 127;
    int64_t n = RoundEven(Hypot(static_cast<long double>(dx), static_cast<long double>(dy)));
    if (L) n += 65536;
    if (n < 256) return;

    auto splat = [&B](int64_t X, int64_t Y, int Shift, TColor32 Color) {
        if constexpr (Clipped) {
            B.SET_TS256(static_cast<int32_t>(X >> Shift), static_cast<int32_t>(Y >> Shift), Color);
        } else {
            if (X >= 0 && Y >= 0) B.SET_T256(static_cast<int32_t>(X >> Shift), static_cast<int32_t>(Y >> Shift), Color);
        }
        if constexpr (Stippled) EMMS();
    };
    auto color = [&]() { return Stippled ? B.GetStippleColor() : C; };

    const int64_t k = n >> 16;
    if (k > 0) {
        if constexpr (Stippled) {
            dx = RoundEven(static_cast<long double>(dx) / n * 65536);
            dy = RoundEven(static_cast<long double>(dy) / n * 65536);
        } else {
            const auto s = static_cast<float>(65536.0L / n);
            dx = RoundEven(static_cast<long double>(dx) * s);
            dy = RoundEven(static_cast<long double>(dy) * s);
        }
        for (int64_t i = 0; i < k; ++i) {
            splat(X1, Y1, 8, color());
            X1 += dx;
            Y1 += dy;
        }
    }
    const int64_t f = n - k * 65536;
    const TColor32 last = color();
    splat(X1 + X2 - dx, Y1 + Y2 - dy, 9, WithAlpha(last, static_cast<uint32_t>(((last >> 24) * f) >> 16)));
}

// A 16.16 clip edge one pixel further left or up, saturated.
int32_t OnePixelBefore(TFixed Edge) { return static_cast<int32_t>(std::max<int64_t>(int64_t{Edge} - 65536, INT32_MIN)); }

// Whether both ends lie far enough inside the clip for the unclipped form:
// strictly inside, two pixels short of the right and bottom edges.
bool DeepInside(const TFixedRect& R, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2) {
    auto in = [&R](int64_t X, int64_t Y) {
        return R.Left < X && X < int64_t{R.Right} - 0x20000 && R.Top < Y && Y < int64_t{R.Bottom} - 0x20000;
    };
    return in(X1, Y1) && in(X2, Y2);
}

// Wu's walk of LineA from step 3 on, for a line neither horizontal nor
// vertical, touching only pixels inside Bounds. The steps whose major
// coordinate lies outside Bounds are jumped over: after i steps the
// accumulator is (i * G) mod 65536 and the minor axis has moved
// (i * G) >> 16 times.
void WuWalk(TBitmap32& B, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor32 C, bool L, const TRect& Bounds) {
    const int64_t dx = std::llabs(X2 - X1), dy = std::llabs(Y2 - Y1);
    const int64_t sx = X2 > X1 ? 1 : -1, sy = Y2 > Y1 ? 1 : -1;
    const TPixelMemWeightOp fn = BLEND_MEM_EX[B.CombineMode()];
    TColor32* bits = B.Bits();
    const int64_t w = B.Width();
    auto inside = [&Bounds](int64_t X, int64_t Y) {
        return X >= Bounds.Left && X < Bounds.Right && Y >= Bounds.Top && Y < Bounds.Bottom;
    };
    auto plot = [&](int64_t X, int64_t Y, uint32_t W) {
        if (inside(X, Y)) fn(C, bits[Y * w + X], W);
    };
    if (inside(X1, Y1)) BLEND_MEM[B.CombineMode()](C, bits[Y1 * w + X1]);

    const bool steep = dy > dx;
    const int64_t major = steep ? dy : dx, minor = steep ? dx : dy;
    // Equal differences give G = 0 with a move on every step. A G that the
    // 16 bits truncate to 0 (a line more than 65536 times longer than it is
    // wide) never moves the minor axis instead of moving it on every step.
    const bool diagonal = dx == dy;
    const int64_t G = ((minor << 16) / major) & 0xFFFF;
    const int64_t count = major - (L ? 0 : 1);
    // The steps i in 1..count whose major coordinate lies inside Bounds.
    const int64_t m1 = steep ? Y1 : X1, sm = steep ? sy : sx;
    const int64_t lo_b = steep ? Bounds.Top : Bounds.Left, hi_b = (steep ? Bounds.Bottom : Bounds.Right) - int64_t{1};
    int64_t first = sm > 0 ? lo_b - m1 : m1 - hi_b;
    int64_t last = sm > 0 ? hi_b - m1 : m1 - lo_b;
    first = std::max<int64_t>(first, 1);
    last = std::min(last, count);
    if (first > last) return;

    int64_t e = diagonal ? 0 : ((first - 1) * G) & 0xFFFF;
    int64_t moves = diagonal ? first - 1 : ((first - 1) * G) >> 16;
    for (int64_t i = first; i <= last; ++i) {
        const int64_t old = e;
        e = (e + G) & 0xFFFF;
        if (diagonal || e < old) ++moves;
        const uint32_t wt = static_cast<uint32_t>(e >> 8);
        if (steep) {
            const int64_t x = X1 + sx * moves, y = Y1 + sy * i;
            plot(x, y, GAMMA_TABLE[255 - wt]);
            plot(x + sx, y, GAMMA_TABLE[wt]);
        } else {
            const int64_t x = X1 + sx * i, y = Y1 + sy * moves;
            plot(x, y, GAMMA_TABLE[255 - wt]);
            plot(x, y + sy, GAMMA_TABLE[wt]);
        }
    }
}

int64_t CeilDiv(int64_t N, int64_t D) { return N >= 0 ? (N + D - 1) / D : -((-N) / D); }

}  // namespace

// --- Sub-pixel lines -------------------------------------------------------------

void TBitmap32::LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
    {
        TEmmsGuard emms;
        SplatChain<false, false>(*this, X1, Y1, X2, Y2, Value, L);
    }
    Changed();
}

void TBitmap32::LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
    TFixed x1, y1, x2, y2;
    if (ToFixed(X1, x1) && ToFixed(Y1, y1) && ToFixed(X2, x2) && ToFixed(Y2, y2)) LineX(x1, y1, x2, y2, Value, L);
}

void TBitmap32::LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
    const TFixed ox2 = X2, oy2 = Y2;
    const TFixedRect& r = FixedClipRect_;
    // The rectangle reaches one pixel further left and up, where a splat
    // still touches visible pixels.
    if (!ClipLine(X1, Y1, X2, Y2, OnePixelBefore(r.Left), OnePixelBefore(r.Top), r.Right, r.Bottom)) return;
    if (X2 != ox2 || Y2 != oy2) L = true;
    if (DeepInside(r, X1, Y1, X2, Y2)) {
        LineX(X1, Y1, X2, Y2, Value, L);
        return;
    }
    {
        TEmmsGuard emms;
        SplatChain<true, false>(*this, X1, Y1, X2, Y2, Value, L);
    }
    Changed();
}

void TBitmap32::LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
    TFixed x1, y1, x2, y2;
    if (ToFixed(X1, x1) && ToFixed(Y1, y1) && ToFixed(X2, x2) && ToFixed(Y2, y2)) LineXS(x1, y1, x2, y2, Value, L);
}

void TBitmap32::LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
    SplatChain<false, true>(*this, X1, Y1, X2, Y2, 0, L);
    Changed();
}

void TBitmap32::LineFP(float X1, float Y1, float X2, float Y2, bool L) {
    TFixed x1, y1, x2, y2;
    if (ToFixed(X1, x1) && ToFixed(Y1, y1) && ToFixed(X2, x2) && ToFixed(Y2, y2)) LineXP(x1, y1, x2, y2, L);
}

void TBitmap32::LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
    const TFixed ox1 = X1, oy1 = Y1, ox2 = X2, oy2 = Y2;
    const TFixedRect& r = FixedClipRect_;
    // Pixel lengths of pieces cut off the line, for the stipple counter.
    auto length = [](int64_t Ax, int64_t Ay, int64_t Bx, int64_t By) {
        return Hypot(static_cast<long double>(Bx - Ax) / 65536, static_cast<long double>(By - Ay) / 65536);
    };
    if (!ClipLine(X1, Y1, X2, Y2, OnePixelBefore(r.Left), OnePixelBefore(r.Top), r.Right, r.Bottom)) {
        // Nothing visible: the pattern still moves on by the line's length.
        const long double len = length(X1, Y1, X2, Y2);
        AdvanceStippleCounter(static_cast<float>(L ? len - 1 : len));
        return;
    }
    const bool end_moved = X2 != ox2 || Y2 != oy2;
    if (end_moved) L = true;
    if (DeepInside(r, X1, Y1, X2, Y2)) {
        LineXP(X1, Y1, X2, Y2, L);
        return;
    }
    if (X1 != ox1 || Y1 != oy1) AdvanceStippleCounter(static_cast<float>(length(ox1, oy1, X1, Y1)));
    SplatChain<true, true>(*this, X1, Y1, X2, Y2, 0, L);
    // The last colour taken counts for the first pixel of the part cut off.
    if (end_moved) AdvanceStippleCounter(static_cast<float>(length(X2, Y2, ox2, oy2) - 1));
    Changed();
}

void TBitmap32::LineFSP(float X1, float Y1, float X2, float Y2, bool L) {
    TFixed x1, y1, x2, y2;
    if (ToFixed(X1, x1) && ToFixed(Y1, y1) && ToFixed(X2, x2) && ToFixed(Y2, y2)) LineXSP(x1, y1, x2, y2, L);
}

// --- Antialiased lines between integer ends ----------------------------------------

void TBitmap32::LineA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
    if (X1 == X2 || Y1 == Y2) {
        LineT(X1, Y1, X2, Y2, Value, L);
        return;
    }
    {
        TEmmsGuard emms;
        WuWalk(*this, X1, Y1, X2, Y2, Value, L, BoundsRect());
    }
    Changed();
}

void TBitmap32::LineAS(int32_t X1_, int32_t Y1_, int32_t X2_, int32_t Y2_, TColor32 Value, bool L) {
    const TRect& clip = ClipRect_;
    if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return;
    int64_t X1 = X1_, Y1 = Y1_, X2 = X2_, Y2 = Y2_;
    int64_t dx = X2 - X1, dy = Y2 - Y1;
    if (dx == 0 || dy == 0) {
        if (dx == 0 && dy > 0)
            VertLineTS(X1_, Y1_, Y2_ - 1, Value);
        else if (dx == 0 && dy < 0)
            VertLineTS(X1_, Y2_ + 1, Y1_, Value);
        else if (dx > 0)
            HorzLineTS(X1_, Y1_, X2_ - 1, Value);
        else if (dx < 0)
            HorzLineTS(X2_ + 1, Y1_, X1_, Value);
        if (L) SetPixelTS(X2_, Y2_, Value);
        Changed();
        return;
    }

    // Reject, and mirror so that the walk runs towards larger x and y.
    int64_t cx1 = clip.Left, cx2 = int64_t{clip.Right} - 1, cy1 = clip.Top, cy2 = int64_t{clip.Bottom} - 1;
    int64_t sx = 1, sy = 1;
    if (dx > 0) {
        if (X1 > cx2 || X2 < cx1) return;
    } else {
        if (X2 > cx2 || X1 < cx1) return;
        sx = -1;
        X1 = -X1, X2 = -X2, dx = -dx, cx1 = -cx1, cx2 = -cx2;
        std::swap(cx1, cx2);
    }
    if (dy > 0) {
        if (Y1 > cy2 || Y2 < cy1) return;
    } else {
        if (Y2 > cy2 || Y1 < cy1) return;
        sy = -1;
        Y1 = -Y1, Y2 = -Y2, dy = -dy, cy1 = -cy1, cy2 = -cy2;
        std::swap(cy1, cy2);
    }
    if (!L) {
        if (dx > dy)
            --X2, --dx;
        else
            --Y2, --dy;
    }
    if (dx == 0 || dy == 0) return;
    if (dx == dy) {
        LineTS(static_cast<int32_t>(sx * X1), static_cast<int32_t>(sy * Y1), static_cast<int32_t>(sx * X2),
               static_cast<int32_t>(sy * Y2), Value, L);
        return;
    }
    const bool exchanged = dx < dy;
    if (exchanged) {
        std::swap(X1, Y1), std::swap(X2, Y2), std::swap(dx, dy);
        std::swap(cx1, cy1), std::swap(cx2, cy2), std::swap(sx, sy);
    }

    // P(a, b): major coordinate a, minor b, back in screen coordinates. Every
    // pixel is checked against the clip: the partner of a step on the last
    // clip row lies one beyond it (with weight 0 when the step falls exactly
    // on a pixel) and is left alone.
    const TPixelMemWeightOp fn = BLEND_MEM_EX[CombineMode_];
    TColor32* bits = Bits_;
    const int64_t width = Width_;
    auto plot = [&](int64_t a, int64_t b, uint32_t W) {
        const int64_t x = exchanged ? sy * b : sx * a, y = exchanged ? sx * a : sy * b;
        if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom) fn(Value, bits[y * width + x], W);
    };

    TEmmsGuard emms;
    const int64_t G = (dy << 16) / dx;  // below 65536
    int64_t e = 0, a = X1, b = Y1;
    bool corner = false, settled = false;

    if (Y1 < cy1) {
        // A G of 0 never leaves the first row: the line stays above the clip.
        if (G == 0) return;
        const int64_t t = (cy1 - Y1) << 16;
        const int64_t k = CeilDiv(t, G), k0 = CeilDiv(t - 65536, G);
        // Step k enters row cy1; steps k0 .. k - 1 lie on row cy1 - 1. A
        // line that ends before step k stops the walk at its end, and only
        // its own steps have partners: the entry and the weights below come
        // from the steps themselves rather than from the step past the end.
        const int64_t first_step = X1 + k0;
        a = std::min(X1 + k, X2 + 1);
        e = (k * G) & 0xFFFF;
        if (a > cx2) {
            if (first_step > cx2) return;
            corner = true;
        }
        if (a >= cx1 || corner) {
            // The steps on row cy1 - 1 have their partners on row cy1.
            const int64_t first = std::clamp(first_step, cx1, cx2);
            int64_t back = corner ? cx2 + 1 : a;
            int64_t e2 = ((back - 1 - X1) * G) & 0xFFFF;
            while (back > first) {
                --back;
                plot(back, cy1, GAMMA_TABLE[e2 >> 8]);
                e2 = (e2 - G) & 0xFFFF;
            }
            if (corner) {
                EMMS();
                Changed();
                return;
            }
            b = cy1;
            settled = true;
        }
    }
    if (!settled && X1 < cx1) {
        const int64_t t = (cx1 - X1) * G;
        b = Y1 + (t >> 16);
        e = t & 0xFFFF;
        a = cx1;
        if (b > cy2) return;
        if (b == cy2) corner = true;
    }
    int64_t term = X2, aux = 0;
    bool tail = false;
    if (Y2 > cy2 && G != 0) {
        // The last step whose partner is still inside, and the steps after
        // it on the last clip row.
        const int64_t t = (cy2 - Y1) << 16;
        term = X1 + t / G - (t % G == 0 ? 1 : 0);
        if (term < cx2) {
            aux = std::min(X1 + CeilDiv(t + 65536, G), cx2);
            tail = true;
        }
    }
    term = std::min(term, cx2) + 1;
    if (corner && !tail) {
        // Entering through the left edge on the last clip row with nothing
        // after it: the pixels of the unclipped line inside the clip.
        WuWalk(*this, X1_, Y1_, X2_, Y2_, Value, L, clip);
        EMMS();
        Changed();
        return;
    }
    if (!corner) {
        while (a < term) {
            const uint32_t w = static_cast<uint32_t>(e >> 8);
            plot(a, b, GAMMA_TABLE[255 - w]);
            plot(a, b + 1, GAMMA_TABLE[w]);
            const int64_t old = e;
            e = (e + G) & 0xFFFF;
            if (e < old) ++b;
            ++a;
        }
        EMMS();
    }
    if (tail) {
        // The partners of these steps lie below the clip.
        while (a < aux) {
            plot(a, b, GAMMA_TABLE[255 - (e >> 8)]);
            e = (e + G) & 0xFFFF;
            ++a;
        }
        EMMS();
    }
    Changed();
}

// --- Pen -------------------------------------------------------------------------

void TBitmap32::MoveToX(TFixed X, TFixed Y) { FixedPenPos = TFixedPoint{X, Y}; }

void TBitmap32::MoveToF(float X, float Y) { FixedPenPos = TFixedPoint{PinnedFixed(X), PinnedFixed(Y)}; }

void TBitmap32::LineToXS(TFixed X, TFixed Y) {
    LineXS(FixedPenPos.X, FixedPenPos.Y, X, Y, PenColor, false);
    FixedPenPos = TFixedPoint{X, Y};
}

void TBitmap32::LineToFS(float X, float Y) {
    TFixed x, y;
    if (ToFixed(X, x) && ToFixed(Y, y)) LineToXS(x, y);
}

void TBitmap32::LineToXSP(TFixed X, TFixed Y) {
    LineXSP(FixedPenPos.X, FixedPenPos.Y, X, Y, false);
    FixedPenPos = TFixedPoint{X, Y};
}

void TBitmap32::LineToFSP(float X, float Y) {
    TFixed x, y;
    if (ToFixed(X, x) && ToFixed(Y, y)) LineToXSP(x, y);
}

void TBitmap32::LineToAS(int32_t X, int32_t Y) {
    LineAS(PenPos.X, PenPos.Y, X, Y, PenColor, false);
    PenPos = TPoint{X, Y};
}

}  // namespace picture
