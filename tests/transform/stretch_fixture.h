// Shared pieces of the stretched-drawing tests: random pictures, the binding
// levels to walk, FullEdge set for a scope, and the reference choice of
// resampler.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "blend/level_guard.h"
#include "compose/transfer.h"
#include "stretch_reference.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace stretch_test {

using namespace picture;

// Plain and every packed level the processor runs.
inline std::vector<TBlendLevel> AllLevels() {
    std::vector<TBlendLevel> levels{TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    return levels;
}

// Sets the global FullEdge for the object's lifetime and puts the saved value back on destruction,
// so one case's setting cannot leak into the next loop iteration or test.
struct FullEdgeScope {
    explicit FullEdgeScope(bool value) : saved(FullEdge) { FullEdge = value; }
    ~FullEdgeScope() { FullEdge = saved; }
    bool saved;
};

// Each pixel is one raw 32-bit draw, alpha included, so the same seeded generator always rebuilds
// the same pictures and a failing case can be rerun.
inline std::unique_ptr<TBitmap32> RandomBitmap(int32_t w, int32_t h, std::mt19937& rng) {
    auto b = std::make_unique<TBitmap32>();
    b->SetSize(w, h);
    for (int32_t i = 0; i < w * h; ++i) b->Bits()[i] = rng();
    return b;
}

// Only the size and the pixels are copied; callers hand the clip rectangle they want to the
// reference separately.
inline std::unique_ptr<TBitmap32> CopyOf(const TBitmap32& b) {
    auto c = std::make_unique<TBitmap32>();
    c->SetSize(b.Width(), b.Height());
    std::copy(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height(), c->Bits());
    return c;
}

inline std::vector<TColor32> Pixels(const TBitmap32& b) {
    return std::vector<TColor32>(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
}

// What StretchTransfer draws for rectangles of different sizes, through the
// references, with the same choice of resampler.
inline void ReferenceStretch(TBitmap32& dst, TRect dr, TRect clip, const TBitmap32& src, TRect sr, TStretchFilter f,
                             TDrawMode mode, const TPixelCombineEvent& cb) {
    // The clip is narrowed to the bitmap and to the destination rectangle first. An empty result
    // or an empty source rectangle draws nothing, and so does blending with master alpha 0.
    IntersectRect(clip, clip, dst.BoundsRect());
    IntersectRect(clip, clip, dr);
    if (IsRectEmpty(clip) || IsRectEmpty(sr)) return;
    if (mode == dmBlend && src.MasterAlpha() == 0) return;
    const stretch_ref::Job j{&dst, dr, clip, &src, sr, mode, cb, FullEdge};
    const int sw = sr.Right - sr.Left, sh = sr.Bottom - sr.Top, dw = dr.Right - dr.Left, dh = dr.Bottom - dr.Top;
    const bool packed = BoundTransferLevel() != TBlendLevel::Plain;
    switch (f) {
        case sfNearest: stretch_ref::Nearest(j); break;
        case sfDraft:
            // Draft takes the bilinear path if either axis grows, but that path reads pixel pos +
            // 1, so a source under 2 pixels on either axis goes to the linear kernel instead.
            // Shrinking on both axes uses block averages.
            if (sw < dw || sh < dh) {
                if (sw < 2 || sh < 2) stretch_ref::Filtered(j, sfLinear);
                else stretch_ref::Linear(j, packed);
            } else {
                stretch_ref::Draft(j);
            }
            break;
        case sfLinear:
            // The bilinear path needs growth on both axes and a source of at least 2 by 2; every
            // other case of sfLinear filters.
            if (dw > sw && dh > sh && sw > 1 && sh > 1) stretch_ref::Linear(j, packed);
            else stretch_ref::Filtered(j, sfLinear);
            break;
        default: stretch_ref::Filtered(j, f); break;
    }
}

// Tests pick a filter by n % 7, so this order fixes which case gets which filter.
inline constexpr TStretchFilter kFilters[] = {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};

}  // namespace stretch_test
