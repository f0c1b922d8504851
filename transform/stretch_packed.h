// Internal to the transfer module: the per-level binding steps of the
// stretched-drawing routines.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "transform/stretch_routines.h"

namespace picture::stretch_detail {

// Overwrite the routine variables with the forms of one level. Each returns
// false (and binds nothing) when its level was not compiled in.
bool BindStretchSSE2() noexcept;
bool BindStretchAVX2() noexcept;
bool BindStretchAVX512() noexcept;
bool BindStretchAVX512VNNI() noexcept;

// A packed vertical pass over a row in steps of 16 pixels: Step(x) for x = 0,
// 16, ... A row of at least 16 pixels ends with a step over its last 16 (the
// overlap is summed twice, to the same values); a shorter one goes through
// the plain tail, paired where the pass gives paired sums.
template <bool Paired, class Step>
inline void VerticalSteps(const TColor32* const* Rows, const int32_t* Weights, int32_t Taps, int32_t Count,
                          int32_t* Sums, Step&& StepAt) {
    int32_t x = 0;
    for (; x + 16 <= Count; x += 16) StepAt(x);
    if (x == Count) return;
    if (Count >= 16) {
        StepAt(Count - 16);
        return;
    }
    ResampleVerticalTail(Rows, Weights, Taps, x, Count, Sums);
    if constexpr (Paired)
        for (int32_t i = 4 * x; i < 4 * Count; ++i) Sums[i] = PairedSum(Sums[i]);
}

// F(std::integral_constant<int, I>{}) for I = 0 .. N - 1, written out, so that
// indices into arrays of registers are constants.
template <int N, class F>
inline void Unrolled(F&& Body) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (Body(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

}  // namespace picture::stretch_detail
