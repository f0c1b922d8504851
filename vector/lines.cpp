// Runs and one-pixel lines between integer points on TBitmap32: horizontal
// and vertical runs (stored, blended, clipped, stippled), free lines by
// Bresenham's stepping, unclipped and clipped, and the pen.
//
// The forms without a clip test stay inside the bitmap's own bounds: pixels
// that would fall outside are skipped, everything inside is drawn exactly.
// The clipped free lines clip the segment once and then step without tests;
// their pixels inside ClipRect are exactly those of the same line unclipped.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "vector/vector_internal.h"

namespace picture {

using vector_detail::BlendSolidRow;

// --- Runs ---------------------------------------------------------------------

void TBitmap32::HorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
    if (X2 < X1 || Y < 0 || Y >= Height_) return;
    X1 = std::max(X1, 0);
    X2 = std::min(X2, Width_ - 1);
    if (X2 >= X1) FillLongword(Bits_ + Y * Width_ + X1, X2 - X1 + 1, Value);
}

void TBitmap32::HorzLineS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
    if (Y >= ClipRect_.Top && Y < ClipRect_.Bottom && TestClip(X1, X2, ClipRect_.Left, ClipRect_.Right))
        HorzLine(X1, Y, X2, Value);
}

void TBitmap32::HorzLineT(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
    if (X2 < X1) return;
    if (Y >= 0 && Y < Height_) {
        X1 = std::max(X1, 0);
        X2 = std::min(X2, Width_ - 1);
        if (X2 >= X1) BlendSolidRow(Value, CombineMode_).Run(Bits_ + Y * Width_ + X1, X2 - X1 + 1);
    }
    EMMS();
}

void TBitmap32::HorzLineTS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
    if (Y >= ClipRect_.Top && Y < ClipRect_.Bottom && TestClip(X1, X2, ClipRect_.Left, ClipRect_.Right))
        HorzLineT(X1, Y, X2, Value);
}

void TBitmap32::VertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
    if (Y2 < Y1 || X < 0 || X >= Width_) return;
    Y1 = std::max(Y1, 0);
    Y2 = std::min(Y2, Height_ - 1);
    TColor32* p = Bits_ + Y1 * Width_ + X;
    for (int32_t y = Y1; y <= Y2; ++y, p += Width_) *p = Value;
}

void TBitmap32::VertLineS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
    if (X >= ClipRect_.Left && X < ClipRect_.Right && TestClip(Y1, Y2, ClipRect_.Top, ClipRect_.Bottom))
        VertLine(X, Y1, Y2, Value);
}

void TBitmap32::VertLineT(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
    if (Y2 < Y1) return;
    if (X >= 0 && X < Width_) {
        Y1 = std::max(Y1, 0);
        Y2 = std::min(Y2, Height_ - 1);
        const TPixelMemOp blend = BLEND_MEM[CombineMode_];
        TColor32* p = Bits_ + Y1 * Width_ + X;
        for (int32_t y = Y1; y <= Y2; ++y, p += Width_) blend(Value, *p);
    }
    EMMS();
}

void TBitmap32::VertLineTS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
    if (X >= ClipRect_.Left && X < ClipRect_.Right && TestClip(Y1, Y2, ClipRect_.Top, ClipRect_.Bottom))
        VertLineT(X, Y1, Y2, Value);
}

namespace {

// The stippled run along one axis: Pos1..Pos2 on that axis, Lo..Hi (Hi
// exclusive) the clip's extent on it, Visible whether the run's row or
// column lies inside the clip. Plot(pos) blends the next stipple colour.
template <class Plot>
void StippledRun(TBitmap32& Bmp, int32_t Pos1, int32_t Pos2, int32_t Lo, int32_t Hi, bool Visible, Plot plot) {
    int64_t n = std::llabs(int64_t{Pos2} - Pos1) + 1;
    // An empty clip extent shows nothing: its clamp below would land outside it.
    if (Visible && Lo < Hi && (Pos1 >= Lo || Pos2 >= Lo) && (Pos1 < Hi || Pos2 < Hi)) {
        if (Pos1 < Lo) {
            Bmp.AdvanceStippleCounter(static_cast<float>(int64_t{Lo} - Pos1));
            Pos1 = Lo;
        } else if (Pos1 >= Hi) {
            Bmp.AdvanceStippleCounter(static_cast<float>(int64_t{Pos1} - Hi + 1));
            Pos1 = Hi - 1;
        }
        const int32_t end = Constrain(Pos2, Lo, Hi - 1);
        const int64_t rest = Pos2 < Lo ? int64_t{Lo} - Pos2 : Pos2 > Hi - 1 ? int64_t{Pos2} - (Hi - 1) : 0;
        const int32_t step = end >= Pos1 ? 1 : -1;
        for (int32_t p = Pos1;; p += step) {
            plot(p);
            if (p == end) break;
        }
        if (rest == 0) return;
        n = rest;
    }
    Bmp.AdvanceStippleCounter(static_cast<float>(n));
}

}  // namespace

void TBitmap32::HorzLineTSP(int32_t X1, int32_t Y, int32_t X2) {
    if (Empty()) return;
    const TPixelMemOp blend = BLEND_MEM[CombineMode_];
    TColor32* row = Bits_ + (Y >= ClipRect_.Top && Y < ClipRect_.Bottom ? Y * Width_ : 0);
    StippledRun(*this, X1, X2, ClipRect_.Left, ClipRect_.Right, Y >= ClipRect_.Top && Y < ClipRect_.Bottom,
                [&](int32_t x) { blend(GetStippleColor(), row[x]); });
    EMMS();
}

void TBitmap32::VertLineTSP(int32_t X, int32_t Y1, int32_t Y2) {
    if (Empty()) return;
    const TPixelMemOp blend = BLEND_MEM[CombineMode_];
    TColor32* column = Bits_ + (X >= ClipRect_.Left && X < ClipRect_.Right ? X : 0);
    StippledRun(*this, Y1, Y2, ClipRect_.Top, ClipRect_.Bottom, X >= ClipRect_.Left && X < ClipRect_.Right,
                [&](int32_t y) { blend(GetStippleColor(), column[y * Width_]); });
    EMMS();
}

// --- Free lines -----------------------------------------------------------------

namespace {

int32_t Sign(int64_t V) { return V > 0 ? 1 : V < 0 ? -1 : 0; }

// Bresenham's stepping from (X1, Y1) towards (X2, Y2) for a line that is
// neither horizontal nor vertical: the pixels before the last one, then the
// last when L. Plot(x, y) receives every pixel.
template <class Plot>
void StepLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L, Plot plot) {
    const int32_t sx = Sign(int64_t{X2} - X1), sy = Sign(int64_t{Y2} - Y1);
    const int64_t dx = std::llabs(int64_t{X2} - X1), dy = std::llabs(int64_t{Y2} - Y1);
    int64_t x = X1, y = Y1;
    if (dy < dx) {
        int64_t e = dx / 2;
        for (int64_t i = 0; i < dx; ++i) {
            plot(x, y);
            e += dy;
            x += sx;
            if (e > dx) {
                y += sy;
                e -= dx;
            }
        }
    } else {
        int64_t e = dy / 2;
        for (int64_t i = 0; i < dy; ++i) {
            plot(x, y);
            e += dx;
            y += sy;
            if (e > dy) {
                x += sx;
                e -= dy;
            }
        }
    }
    if (L) plot(x, y);
}

// Whether the segment's end points (and so the whole segment) lie inside the
// bitmap; then the unclipped forms skip their per-pixel bounds test.
bool InsideBounds(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
    auto in = [&](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(W) && static_cast<uint32_t>(y) < static_cast<uint32_t>(H);
    };
    return in(X1, Y1) && in(X2, Y2);
}

// A free line clipped to the inclusive bounds cx1..cx2, cy1..cy2 (all four
// directions are mirrored onto a walk towards larger x and y), then stepped
// without tests. Plot(index) receives the pixel index Y * Width + X of every
// pixel. False when the line was dropped: nothing drawn, nothing to signal.
//
// Products of coordinate differences can reach 2^65, so they are taken in
// 128 bits; every other quantity fits in 64.
template <class Plot>
bool ClippedLine(int32_t Width, const TRect& Clip, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, bool L,
                 Plot plot) {
    using Wide = __int128;
    int64_t cx1 = Clip.Left, cx2 = int64_t{Clip.Right} - 1, cy1 = Clip.Top, cy2 = int64_t{Clip.Bottom} - 1;
    // No pixel lies inside an empty clip.
    if (cx1 > cx2 || cy1 > cy2) return false;
    int64_t dx = X2 - X1, dy = Y2 - Y1;
    int32_t sx = 1, sy = 1;
    if (dx > 0) {
        if (X1 > cx2 || X2 < cx1) return false;
    } else {
        if (X2 > cx2 || X1 < cx1) return false;
        sx = -1;
        X1 = -X1, X2 = -X2, dx = -dx, cx1 = -cx1, cx2 = -cx2;
        std::swap(cx1, cx2);
    }
    if (dy > 0) {
        if (Y1 > cy2 || Y2 < cy1) return false;
    } else {
        if (Y2 > cy2 || Y1 < cy1) return false;
        sy = -1;
        Y1 = -Y1, Y2 = -Y2, dy = -dy, cy1 = -cy1, cy2 = -cy2;
        std::swap(cy1, cy2);
    }
    // Without the last point the major axis ends one pixel earlier; the slope
    // is that of the shortened line.
    if (!L) {
        if (dx > dy) {
            --X2, --dx;
        } else {
            --Y2, --dy;
        }
    }
    if (dx == 0 || dy == 0) return false;
    const bool exchanged = dx < dy;
    if (exchanged) {
        std::swap(X1, Y1), std::swap(X2, Y2), std::swap(dx, dy);
        std::swap(cx1, cy1), std::swap(cx2, cy2), std::swap(sx, sy);
    }
    const int64_t dx2 = 2 * dx, dy2 = 2 * dy;
    int64_t xd = X1, yd = Y1, e = dy2 - dx, term = X2;
    bool settled = false;
    if (Y1 < cy1) {
        // Enter at the first row of the clip: the line's first pixel on row
        // cy1 is column xd, or xd + 1 when the division left a remainder.
        const Wide t = Wide(cy1 - Y1) * dx2 - dx;
        xd = X1 + static_cast<int64_t>(t / dy2);
        const int64_t r = static_cast<int64_t>(t % dy2);
        if (xd > cx2) return false;
        // That pixel must lie at or right of the clip's left edge; when it
        // lies left of it the line enters through the left edge instead.
        if (xd + (r > 0 ? 1 : 0) >= cx1) {
            yd = cy1;
            e = dy2 - dx2 - r;
            if (r > 0) {
                ++xd;
                e += dy2;
            }
            settled = true;
        }
    }
    if (!settled && X1 < cx1) {
        // Enter at the clip's left edge.
        const Wide t = Wide(cx1 - X1) * dy2;
        yd = Y1 + static_cast<int64_t>(t / dx2);
        const int64_t r = static_cast<int64_t>(t % dx2);
        if (yd > cy2 || (yd == cy2 && r >= dx)) return false;
        xd = cx1;
        e += r;
        if (r >= dx) {
            ++yd;
            e -= dx2;
        }
    }
    if (Y2 > cy2) {
        // Leave after the last pixel on the clip's last row.
        const Wide t = Wide(cy2 - Y1) * dx2 + dx;
        term = X1 + static_cast<int64_t>(t / dy2);
        if (t % dy2 == 0) --term;
    }
    term = std::min(term, cx2) + 1;
    int64_t count = term - xd;
    if (count <= 0) return true;

    // Back to screen directions: the walk runs along x (or y when exchanged),
    // sx per step on the major axis, sy on the minor one.
    const int64_t px = sx * xd, py = sy * yd;
    int64_t index, major, minor;
    if (exchanged) {
        index = px * Width + py;
        major = int64_t{sx} * Width;
        minor = sy;
    } else {
        index = py * Width + px;
        major = sx;
        minor = int64_t{sy} * Width;
    }
    const int64_t diagonal_step = dx2 - dy2;
    for (; count > 0; --count) {
        plot(index);
        index += major;
        if (e >= 0) {
            index += minor;
            e -= diagonal_step;
        } else {
            e += dy2;
        }
    }
    return true;
}

}  // namespace

void TBitmap32::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
    const int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
    auto last = [&] {
        if (L && static_cast<uint32_t>(X2) < static_cast<uint32_t>(Width_) &&
            static_cast<uint32_t>(Y2) < static_cast<uint32_t>(Height_))
            SetPixel(X2, Y2, Value);
    };
    if (dx == 0) {
        if (dy > 0)
            VertLine(X1, Y1, Y2 - 1, Value);
        else if (dy < 0)
            VertLine(X1, Y2 + 1, Y1, Value);
        last();
    } else if (dy == 0) {
        if (dx > 0)
            HorzLine(X1, Y1, X2 - 1, Value);
        else
            HorzLine(X2 + 1, Y1, X1, Value);
        last();
    } else if (InsideBounds(X1, Y1, X2, Y2, Width_, Height_)) {
        TColor32* bits = Bits_;
        const int32_t w = Width_;
        StepLine(X1, Y1, X2, Y2, L, [=](int64_t x, int64_t y) { bits[y * w + x] = Value; });
    } else {
        TColor32* bits = Bits_;
        const int64_t w = Width_, h = Height_;
        StepLine(X1, Y1, X2, Y2, L, [=](int64_t x, int64_t y) {
            if (x >= 0 && x < w && y >= 0 && y < h) bits[y * w + x] = Value;
        });
    }
    Changed();
}

void TBitmap32::LineT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
    const int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
    if (dx == 0 || dy == 0) {
        if (dx == 0 && dy > 0)
            VertLineT(X1, Y1, Y2 - 1, Value);
        else if (dx == 0 && dy < 0)
            VertLineT(X1, Y2 + 1, Y1, Value);
        else if (dx > 0)
            HorzLineT(X1, Y1, X2 - 1, Value);
        else if (dx < 0)
            HorzLineT(X2 + 1, Y1, X1, Value);
        if (L) SetPixelT(X2, Y2, Value);
    } else {
        const TPixelMemOp blend = BLEND_MEM[CombineMode_];
        TColor32* bits = Bits_;
        if (InsideBounds(X1, Y1, X2, Y2, Width_, Height_)) {
            const int32_t w = Width_;
            StepLine(X1, Y1, X2, Y2, L, [=](int64_t x, int64_t y) { blend(Value, bits[y * w + x]); });
        } else {
            const int64_t w = Width_, h = Height_;
            StepLine(X1, Y1, X2, Y2, L, [=](int64_t x, int64_t y) {
                if (x >= 0 && x < w && y >= 0 && y < h) blend(Value, bits[y * w + x]);
            });
        }
    }
    EMMS();
    Changed();
}

void TBitmap32::LineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
    const int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
    if (dx == 0) {
        if (dy > 0)
            VertLineS(X1, Y1, Y2 - 1, Value);
        else if (dy < 0)
            VertLineS(X1, Y2 + 1, Y1, Value);
        if (L) SetPixelS(X2, Y2, Value);
        Changed();
        return;
    }
    if (dy == 0) {
        if (dx > 0)
            HorzLineS(X1, Y1, X2 - 1, Value);
        else
            HorzLineS(X2 + 1, Y1, X1, Value);
        if (L) SetPixelS(X2, Y2, Value);
        Changed();
        return;
    }
    // A one-pixel diagonal step without its last point is its first point
    // (shortening it would leave no line at all).
    if (!L && std::llabs(dx) == 1 && std::llabs(dy) == 1) {
        if (PtInRect(ClipRect_, TPoint{X1, Y1})) {
            SetPixel(X1, Y1, Value);
            Changed();
        }
        return;
    }
    TColor32* bits = Bits_;
    if (ClippedLine(Width_, ClipRect_, X1, Y1, X2, Y2, L, [=](int64_t i) { bits[i] = Value; })) Changed();
}

void TBitmap32::LineTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
    const int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
    if (dx == 0 || dy == 0) {
        if (dx == 0 && dy > 0)
            VertLineTS(X1, Y1, Y2 - 1, Value);
        else if (dx == 0 && dy < 0)
            VertLineTS(X1, Y2 + 1, Y1, Value);
        else if (dx > 0)
            HorzLineTS(X1, Y1, X2 - 1, Value);
        else if (dx < 0)
            HorzLineTS(X2 + 1, Y1, X1, Value);
        if (L) SetPixelTS(X2, Y2, Value);
        EMMS();
        Changed();
        return;
    }
    if (!L && std::llabs(dx) == 1 && std::llabs(dy) == 1) {
        if (PtInRect(ClipRect_, TPoint{X1, Y1})) {
            SetPixelTS(X1, Y1, Value);
            Changed();
        }
        return;
    }
    const TPixelMemOp blend = BLEND_MEM[CombineMode_];
    TColor32* bits = Bits_;
    const bool drawn = ClippedLine(Width_, ClipRect_, X1, Y1, X2, Y2, L, [=](int64_t i) { blend(Value, bits[i]); });
    EMMS();
    if (drawn) Changed();
}

// --- Pen ----------------------------------------------------------------------

void TBitmap32::MoveTo(int32_t X, int32_t Y) { PenPos = TPoint{X, Y}; }

void TBitmap32::LineToS(int32_t X, int32_t Y) {
    LineS(PenPos.X, PenPos.Y, X, Y, PenColor, false);
    PenPos = TPoint{X, Y};
}

void TBitmap32::LineToTS(int32_t X, int32_t Y) {
    LineTS(PenPos.X, PenPos.Y, X, Y, PenColor, false);
    PenPos = TPoint{X, Y};
}

}  // namespace picture
