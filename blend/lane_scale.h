// Scaling a 32-bit colour by a weight in plain integer code, two channels per
// 32-bit multiplication: red and blue through the mask $00FF00FF, alpha and
// green through $FF00FF00 shifted down by 8. A product of a byte and a weight
// up to 255 plus the bias 128 stays below $10000, so the 16-bit lanes never
// carry into each other. For files built at the baseline instruction set.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"

namespace picture::lane_scale {

constexpr uint32_t kMaskRB = 0x00FF00FF;
constexpr uint32_t kMaskAG = 0xFF00FF00;
constexpr uint32_t kMaskG = 0x0000FF00;
constexpr uint32_t kBias2 = 0x00800080;  // 128 in both 16-bit lanes

// (X.c * w + 128) >> 8 for all four channels.
inline uint32_t ScaleAll(TColor32 X, uint32_t w) {
    const uint32_t rb = (((X & kMaskRB) * w + kBias2) & kMaskAG) >> 8;
    const uint32_t ag = (((X >> 8) & kMaskRB) * w + kBias2) & kMaskAG;
    return rb | ag;
}

// (X.c * w + 128) >> 8 for red, green and blue; alpha byte 0.
inline uint32_t ScaleColor(TColor32 X, uint32_t w) {
    const uint32_t rb = (((X & kMaskRB) * w + kBias2) & kMaskAG) >> 8;
    const uint32_t g = (((X & kMaskG) * w + (128u << 8)) >> 8) & kMaskG;
    return rb | g;
}

}  // namespace picture::lane_scale
