// Internal to stretched drawing: the four resamplers and what they share. The
// entry checks have run: the clip is non-empty and lies inside the destination
// bitmap and the destination rectangle, the source rectangle is non-empty and
// lies inside the source bitmap, and the rectangles differ in size.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"

namespace picture {

struct TStretchJob {
    TBitmap32* Dst;
    TRect DstRect;
    TRect Clip;
    TBitmap32* Src;
    TRect SrcRect;
    TDrawMode Mode;  // dmCustom only with a callback
    const TPixelCombineEvent* Callback;

    int64_t SrcW() const { return int64_t{SrcRect.Right} - SrcRect.Left; }
    int64_t SrcH() const { return int64_t{SrcRect.Bottom} - SrcRect.Top; }
    int64_t DstW() const { return int64_t{DstRect.Right} - DstRect.Left; }
    int64_t DstH() const { return int64_t{DstRect.Bottom} - DstRect.Top; }
    int32_t ClipW() const { return Clip.Right - Clip.Left; }
    int32_t ClipH() const { return Clip.Bottom - Clip.Top; }
};

void NearestStretch(const TStretchJob& Job);
void LinearEnlarge(const TStretchJob& Job);
void FilteredResample(const TStretchJob& Job, TStretchFilter Filter);
void DraftStretch(const TStretchJob& Job);

// Applies the draw mode to one destination row of resampled colours over the
// clip's columns. With dmOpaque the resampler writes straight into the
// destination row; otherwise into a row of its own, which Commit then stores
// through BLEND_MEM_EX (chosen by the source's CombineMode, with its
// MasterAlpha) or through the callback, pixel by pixel.
class TRowOutput {
public:
    explicit TRowOutput(const TStretchJob& Job);
    // Where the resampled colours of clip row Y go (ClipW pixels).
    TColor32* Target(int32_t Y) { return opaque_ ? job_.Dst->PixelPtr(job_.Clip.Left, Y) : row_.data(); }
    void Commit(int32_t Y);

private:
    const TStretchJob& job_;
    bool opaque_;
    TPixelMemWeightOp blend_;
    uint32_t master_;
    std::vector<TColor32> row_;
};

}  // namespace picture
