// Segment clipping with outcodes: bit 0 left of MinX, bit 1 right of MaxX,
// bit 2 above MinY, bit 3 below MaxY.
#include "vector/clip_line.h"

#include <algorithm>

namespace picture {
namespace {

int Code(int64_t X, int64_t Y, int64_t MinX, int64_t MinY, int64_t MaxX, int64_t MaxY) {
    return (X < MinX ? 1 : 0) | (X > MaxX ? 2 : 0) | (Y < MinY ? 4 : 0) | (Y > MaxY ? 8 : 0);
}
int XCode(int64_t X, int64_t MinX, int64_t MaxX) { return (X < MinX ? 1 : 0) | (X > MaxX ? 2 : 0); }

// A * B / D rounded to nearest, halves away from zero, exactly. The
// differences of two 32-bit coordinates need 33 bits, so the product is
// taken in 128 bits; the quotient always lies between the segment's ends.
int64_t MulDivRounded(int64_t A, int64_t B, int64_t D) {
    __int128 p = static_cast<__int128>(A) * B;
    if (D < 0) p = -p, D = -D;
    const bool negative = p < 0;
    if (negative) p = -p;
    __int128 q = p / D;
    const __int128 r = p % D;
    if (D - r <= r) ++q;
    return static_cast<int64_t>(negative ? -q : q);
}

}  // namespace

bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY) {
    // Bounds in reverse order make an empty rectangle: nothing is inside.
    if (MinX > MaxX || MinY > MaxY) return false;
    int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
    int c1 = Code(x1, y1, MinX, MinY, MaxX, MaxY);
    int c2 = Code(x2, y2, MinX, MinY, MaxX, MaxY);
    if (c1 & c2) return false;
    if ((c1 | c2) == 0) return true;
    auto store = [&] {
        X1 = static_cast<int32_t>(x1), Y1 = static_cast<int32_t>(y1);
        X2 = static_cast<int32_t>(x2), Y2 = static_cast<int32_t>(y2);
    };
    // Rows first. The moved coordinates lie between the ends, so they fit
    // back into 32 bits.
    if (c1 & 12) {
        const int64_t y = (c1 & 8) ? MaxY : MinY;
        x1 += MulDivRounded(y - y1, x2 - x1, y2 - y1);
        y1 = y;
        c1 = XCode(x1, MinX, MaxX);
    }
    if (c2 & 12) {
        const int64_t y = (c2 & 8) ? MaxY : MinY;
        x2 += MulDivRounded(y - y2, x2 - x1, y2 - y1);
        y2 = y;
        c2 = XCode(x2, MinX, MaxX);
    }
    if (c1 & c2) {
        store();
        return false;
    }
    if ((c1 | c2) == 0) {
        store();
        return true;
    }
    // Then columns.
    if (c1 != 0) {
        const int64_t x = c1 == 1 ? MinX : MaxX;
        y1 += MulDivRounded(x - x1, y2 - y1, x2 - x1);
        x1 = x;
    }
    if (c2 != 0) {
        const int64_t x = c2 == 1 ? MinX : MaxX;
        y2 += MulDivRounded(x - x2, y2 - y1, x2 - x1);
        x2 = x;
    }
    store();
    return true;
}

}  // namespace picture
