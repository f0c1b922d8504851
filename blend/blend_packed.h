// Internal to the blending module: the per-level binding steps and the row
// kernels one level borrows from another for its tails.
#pragma once

#include <cstdint>

#include "blend/blend.h"

namespace picture::blend_detail {

// Overwrite the routine variables with the packed forms of one level. Each
// returns false (and binds nothing) when its level was not compiled in.
bool BindBlendSSE2() noexcept;
bool BindBlendAVX2() noexcept;

void blend_line_sse2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept;
void blend_line_ex_sse2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept;
void merge_line_sse2(const TColor32* Src, TColor32* Dst, int32_t Count) noexcept;
void merge_line_ex_sse2(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) noexcept;

}  // namespace picture::blend_detail
