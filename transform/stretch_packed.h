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

// F(std::integral_constant<int, I>{}) for I = 0 .. N - 1, written out, so that
// indices into arrays of registers are constants.
template <int N, class F>
inline void Unrolled(F&& Body) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (Body(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

}  // namespace picture::stretch_detail
