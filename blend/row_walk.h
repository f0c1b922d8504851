// The row walk shared by the wide blend levels. Each level's file includes it
// and instantiates it with its own vector operations; the template lives in an
// anonymous namespace so that every file, built with its own instruction-set
// flags, keeps a private copy and the linker never hands one level's code to
// another.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"

namespace picture {
namespace {  // NOLINT: one copy per level on purpose

// Walks a row Ops::kLanes pixels per vector. The head up to the
// destination's vector-size boundary (so that the wide stores never split a
// cache line) and the last pixels go through Ops::Masked, whose masked loads
// and stores leave the pixels outside the row untouched and give them the
// same arithmetic. Step(f, b) handles one vector of pixels; fully transparent
// sources are skipped, and fully opaque ones stored as they are when
// StepFn::kOpaqueStoresSource says that is the step's result.
//
// Ops provides: the vector type V, kLanes, Load, Store, And, Or, AllOpaque,
// AllTransparent, and Masked(Src, Dst, n, Step) for 0 < n < kLanes pixels.
template <typename Ops, typename StepFn>
inline void WalkRow(const TColor32* Src, TColor32* Dst, int32_t Count, StepFn Step) {
    constexpr int32_t kLanes = Ops::kLanes;
    constexpr uintptr_t kBytes = static_cast<uintptr_t>(kLanes) * 4;
    if (Count <= 0) return;
    int32_t i = 0;
    const auto misalign = reinterpret_cast<uintptr_t>(Dst) & (kBytes - 1);
    if (misalign != 0 && (misalign & 3) == 0) {
        const int32_t head = static_cast<int32_t>((kBytes - misalign) / 4);
        i = head < Count ? head : Count;
        Ops::Masked(Src, Dst, i, Step);
    }
    // Two vectors per step, the fast-path tests shared by both.
    for (; i + 2 * kLanes <= Count; i += 2 * kLanes) {
        const typename Ops::V f0 = Ops::Load(Src + i), f1 = Ops::Load(Src + i + kLanes);
        if constexpr (StepFn::kOpaqueStoresSource) {
            if (Ops::AllOpaque(Ops::And(f0, f1))) {
                Ops::Store(Dst + i, f0);
                Ops::Store(Dst + i + kLanes, f1);
                continue;
            }
        }
        if (Ops::AllTransparent(Ops::Or(f0, f1))) continue;
        Ops::Store(Dst + i, Step(f0, Ops::Load(Dst + i)));
        Ops::Store(Dst + i + kLanes, Step(f1, Ops::Load(Dst + i + kLanes)));
    }
    for (; i + kLanes <= Count; i += kLanes) {
        const typename Ops::V f = Ops::Load(Src + i);
        // Fast paths: rows of a text mask or a keyed overlay are mostly fully
        // transparent or fully opaque.
        if constexpr (StepFn::kOpaqueStoresSource) {
            if (Ops::AllOpaque(f)) {
                Ops::Store(Dst + i, f);
                continue;
            }
        }
        if (Ops::AllTransparent(f)) continue;
        Ops::Store(Dst + i, Step(f, Ops::Load(Dst + i)));
    }
    if (i < Count) Ops::Masked(Src + i, Dst + i, Count - i, Step);
}

}  // namespace
}  // namespace picture
