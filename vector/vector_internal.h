// Internal to the vector drawing files: coordinate conversions and the row
// kernels that the rectangle and line members share.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"

namespace picture::vector_detail {

// A 16.16 coordinate in 24.8: (V + 127) shifted right arithmetically by 8.
// The addition wraps like the 32-bit register it stands for.
inline int32_t FixedTo256(TFixed V) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(V) + 127u) >> 8;
}

// Round(V * 256), halves to even; out-of-range values and NaN are pinned to
// the ends of the 32-bit range.
int32_t FloatTo256(float V) noexcept;

}  // namespace picture::vector_detail
