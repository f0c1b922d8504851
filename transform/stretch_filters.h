// The resampling filters of stretched drawing (kernel and half-width per
// TStretchFilter), the FullEdge switch, and the rounding words and ratio the
// coordinate mappings share.
#pragma once

#include <cmath>
#include <cstdint>

#include "bitmap/bitmap32.h"

namespace picture {

// How destination positions map to source positions along an axis: true maps
// pixel centres onto pixel centres, false maps the first and last destination
// pixels exactly onto the first and last source pixels. True from start-up.
extern bool FullEdge;

// The kernel K(x) of a filter, evaluated in single precision.
float FilterKernel(TStretchFilter Filter, float X) noexcept;
// The half-width of a filter's kernel (1, 2 or 3).
int32_t FilterHalfWidth(TStretchFilter Filter) noexcept;
// Whether the kernel has negative lobes, so that resampled channels need the clamp.
constexpr bool FilterNeedsClamp(TStretchFilter Filter) { return Filter == sfLanczos || Filter == sfMitchell; }

// Coordinate arithmetic: every ratio is formed in extended precision and
// stored as a single float; the products and sums that use it run in extended
// precision again. Round is to nearest with halves to even.
using TMapFloat = long double;

inline float MappingRatio(int64_t Num, int64_t Den) noexcept {
    return static_cast<float>(static_cast<TMapFloat>(Num) / static_cast<TMapFloat>(Den));
}
// llrint rounds in the current mode, as nearbyint does (halves to even in the
// default one), without nearbyint's save and restore of the exception state,
// which made it a tenth of a Lanczos shrink's time.
inline int64_t RoundHalfEven(TMapFloat V) noexcept { return static_cast<int64_t>(std::llrint(V)); }
inline int64_t TruncToInt(TMapFloat V) noexcept { return static_cast<int64_t>(std::trunc(V)); }
inline int64_t FloorToInt(TMapFloat V) noexcept { return static_cast<int64_t>(std::floor(V)); }
inline int64_t CeilToInt(TMapFloat V) noexcept { return static_cast<int64_t>(std::ceil(V)); }

}  // namespace picture
