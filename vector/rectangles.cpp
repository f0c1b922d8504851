// Filled, framed and raised rectangles on TBitmap32. Rectangles include their
// left and top edges and exclude their right and bottom edges.
//
// FillRect and FillRectT take no clip test; they fill only the part of the
// rectangle that lies on the bitmap. The S forms clip to ClipRect.
#include <algorithm>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "vector/vector_internal.h"

namespace picture {

namespace {

// The part of (X1, Y1, X2, Y2) inside Bounds; false when nothing is left.
bool ClipTo(const TRect& Bounds, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
    X1 = std::max(X1, Bounds.Left);
    Y1 = std::max(Y1, Bounds.Top);
    X2 = std::min(X2, Bounds.Right);
    Y2 = std::min(Y2, Bounds.Bottom);
    return X1 < X2 && Y1 < Y2;
}

// The frame and bevel test: an empty rectangle, or one that misses ClipRect.
bool MissesClip(const TRect& Clip, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    return X1 >= X2 || Y1 >= Y2 || X1 >= Clip.Right || Y1 >= Clip.Bottom || Clip.Left >= X2 || Clip.Top >= Y2;
}

// The four edges of a frame through the line routines of one form (opaque or
// blended): the top and bottom rows whole, the sides between them, and no
// pixel twice where the frame is one pixel high or wide.
template <typename Horz, typename Vert>
void FrameEdges(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, Horz horz, Vert vert) {
    const int32_t r = X2 - 1;
    horz(X1, Y1, r);
    if (Y1 < Y2 - 1) horz(X1, Y2 - 1, r);
    if (Y1 + 1 < Y2 - 1) {
        vert(X1, Y1 + 1, Y2 - 2);
        if (X1 < r) vert(r, Y1 + 1, Y2 - 2);
    }
}

}  // namespace

void TBitmap32::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    if (ClipTo(BoundsRect(), X1, Y1, X2, Y2)) {
        const size_t count = size_t(X2 - X1), rows = size_t(Y2 - Y1);
        // An area of the last-level cache's order or more streams its stores.
        const bool stream = count * rows * sizeof(TColor32) >= vector_detail::StreamingBytes();
        if (count == size_t(Width_)) {
            // Whole rows are one contiguous block.
            vector_detail::FillArea(Bits_ + ptrdiff_t{Y1} * Width_, count * rows, Value, stream);
        } else {
            for (int32_t y = Y1; y < Y2; ++y)
                vector_detail::FillArea(Bits_ + ptrdiff_t{y} * Width_ + X1, count, Value, stream);
        }
    }
    Changed();
}

// The whole bitmap as one fill, streamed from the same size as FillRect.
void TBitmap32::Clear(TColor32 FillColor) {
    if (Empty()) return;
    FillRect(0, 0, Width_, Height_, FillColor);
}

void TBitmap32::FillRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    if (X1 >= X2 || Y1 >= Y2 || !ClipTo(ClipRect_, X1, Y1, X2, Y2)) return;
    FillRect(X1, Y1, X2, Y2, Value);
}

void TBitmap32::FillRectS(const TRect& ARect, TColor32 Value) {
    FillRectS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value);
}

void TBitmap32::FillRectT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    const uint32_t a = Value >> 24;
    if (a == 255) {
        FillRect(X1, Y1, X2, Y2, Value);
        return;
    }
    if (ClipTo(BoundsRect(), X1, Y1, X2, Y2)) {
        const vector_detail::TSolidRow row = vector_detail::CombineSolidRow(Value, a, CombineMode_);
        const int32_t count = X2 - X1;
        if (count == Width_)
            row.Run(Bits_ + Y1 * Width_, count * (Y2 - Y1));
        else
            for (int32_t y = Y1; y < Y2; ++y) row.Run(Bits_ + y * Width_ + X1, count);
    }
    EMMS();
    Changed();
}

void TBitmap32::FillRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    if (X1 >= X2 || Y1 >= Y2 || !ClipTo(ClipRect_, X1, Y1, X2, Y2)) return;
    FillRectT(X1, Y1, X2, Y2, Value);
}

void TBitmap32::FillRectTS(const TRect& ARect, TColor32 Value) {
    FillRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value);
}

void TBitmap32::FrameRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    if (MissesClip(ClipRect_, X1, Y1, X2, Y2)) return;
    FrameEdges(
        X1, Y1, X2, Y2, [&](int32_t x1, int32_t y, int32_t x2) { HorzLineS(x1, y, x2, Value); },
        [&](int32_t x, int32_t y1, int32_t y2) { VertLineS(x, y1, y2, Value); });
    Changed();
}

void TBitmap32::FrameRectS(const TRect& ARect, TColor32 Value) {
    FrameRectS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value);
}

void TBitmap32::FrameRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
    if (MissesClip(ClipRect_, X1, Y1, X2, Y2)) return;
    FrameEdges(
        X1, Y1, X2, Y2, [&](int32_t x1, int32_t y, int32_t x2) { HorzLineTS(x1, y, x2, Value); },
        [&](int32_t x, int32_t y1, int32_t y2) { VertLineTS(x, y1, y2, Value); });
    Changed();
}

void TBitmap32::FrameRectTS(const TRect& ARect, TColor32 Value) {
    FrameRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Value);
}

void TBitmap32::FrameRectTSP(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (X1 >= X2 || Y1 >= Y2 || X1 >= Width_ || Y1 >= Height_ || X2 <= 0 || Y2 <= 0) return;
    const int32_t r = X2 - 1, b = Y2 - 1;
    if (X1 == r && Y1 == b) {
        SetPixelT(X1, Y1, GetStippleColor());
    } else if (X1 == r) {
        VertLineTSP(X1, Y1, b);
    } else if (Y1 == b) {
        HorzLineTSP(X1, Y1, r);
    } else {
        // Clockwise, each side stopping one pixel short of the next corner.
        HorzLineTSP(X1, Y1, X2 - 2);
        VertLineTSP(r, Y1, Y2 - 2);
        HorzLineTSP(r, b, X1 + 1);
        VertLineTSP(X1, b, Y1 + 1);
    }
    Changed();
}

void TBitmap32::RaiseRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast) {
    if (MissesClip(ClipRect_, X1, Y1, X2, Y2)) return;
    if (Contrast != 0) {
        // Alphas in 64 bits: a contrast beyond about 4 million percent would
        // overflow 512 * c before the clamp.
        auto alpha = [](int64_t Scale, int64_t C) {
            const int64_t v = Scale * C / 100;
            return static_cast<TColor32>(v < 0 ? 0 : v > 255 ? 255 : v) << 24;
        };
        TColor32 first, second;
        if (Contrast > 0) {
            first = 0x00FFFFFF | alpha(512, Contrast);
            second = alpha(255, Contrast);
        } else {
            first = alpha(-255, Contrast);
            second = 0x00FFFFFF | alpha(-512, Contrast);
        }
        HorzLineTS(X1, Y1, X2 - 1, first);
        // The columns hold the rows between the top and bottom runs; a
        // rectangle of one or two rows has none.
        const bool columns = Y1 + 1 <= Y2 - 2;
        if (columns) VertLineTS(X1, Y1 + 1, Y2 - 2, first);
        HorzLineTS(X1, Y2 - 1, X2 - 1, second);
        if (columns) VertLineTS(X2 - 1, Y1 + 1, Y2 - 2, second);
    }
    Changed();
}

void TBitmap32::RaiseRectTS(const TRect& ARect, int32_t Contrast) {
    RaiseRectTS(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, Contrast);
}

}  // namespace picture
