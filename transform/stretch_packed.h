// Internal to the transfer module: the per-level binding steps of the
// stretched-drawing routines.
#pragma once

#include "transform/stretch_routines.h"

namespace picture::stretch_detail {

// Overwrite the routine variables with the forms of one level. Each returns
// false (and binds nothing) when its level was not compiled in.
bool BindStretchSSE2() noexcept;
bool BindStretchAVX2() noexcept;
bool BindStretchAVX512() noexcept;
bool BindStretchAVX512VNNI() noexcept;

}  // namespace picture::stretch_detail
