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
// Floor and ceiling through the nearest double and a correction by one:
// std::floor and std::ceil on extended precision change the x87 rounding
// mode twice per call, which took a tenth of a table's time. The double's
// floor (ceiling) is at most one above (below) the exact one, and the
// comparison in extended precision is exact; past 2^52 the library's.
inline int64_t FloorToInt(TMapFloat V) noexcept {
    if (!(std::fabs(V) < 0x1p52L)) return static_cast<int64_t>(std::floor(V));
    double f = std::floor(static_cast<double>(V));
    if (TMapFloat(f) > V) f -= 1;
    return static_cast<int64_t>(f);
}
inline int64_t CeilToInt(TMapFloat V) noexcept {
    if (!(std::fabs(V) < 0x1p52L)) return static_cast<int64_t>(std::ceil(V));
    double f = std::ceil(static_cast<double>(V));
    if (TMapFloat(f) < V) f += 1;
    return static_cast<int64_t>(f);
}

}  // namespace picture
