// Internal to the blending module: the per-level binding steps.
#pragma once

#include <cstdint>

#include "blend/blend.h"

namespace picture::blend_detail {

// Overwrite the routine variables with the packed forms of one level. Each
// returns false (and binds nothing) when its level was not compiled in.
bool BindBlendSSE2() noexcept;
bool BindBlendAVX2() noexcept;
bool BindBlendAVX512() noexcept;

}  // namespace picture::blend_detail
