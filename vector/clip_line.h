// Clipping a segment to a rectangle, in whatever unit the caller uses (16.16
// fixed point for the sub-pixel lines).
#pragma once

#include <cstdint>

namespace picture {

// Moves the ends of (X1, Y1)-(X2, Y2) onto the rectangle MinX..MaxX x
// MinY..MaxY (both bounds inclusive): rows first, then columns, each end
// sliding along the line with a rounded multiply-divide. False when nothing
// of the segment is left (the ends may have moved by then), and at once when
// the bounds are in reverse order (MinX > MaxX or MinY > MaxY).
bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY);

}  // namespace picture
