// The per-pixel use of resampled colours under the draw mode.
#include "blend/blend.h"
#include "transform/resamplers.h"

namespace picture {

TRowOutput::TRowOutput(const TStretchJob& Job)
    : job_(Job),
      opaque_(Job.Mode == dmOpaque),
      blend_(BLEND_MEM_EX[Job.Src->CombineMode()]),
      master_(Job.Src->MasterAlpha()) {
    // Only the non-opaque modes need a row of their own; with dmOpaque, Target points into the
    // destination.
    if (!opaque_) row_.resize(static_cast<size_t>(Job.ClipW()));
}

void TRowOutput::Commit(int32_t Y) {
    // The resampler has already written this row into the destination.
    if (opaque_) return;
    TColor32* d = job_.Dst->PixelPtr(job_.Clip.Left, Y);
    const int32_t n = job_.ClipW();
    if (job_.Mode == dmBlend) {
        // Each pixel is combined with the destination under the master alpha.
        for (int32_t i = 0; i < n; ++i) blend_(row_[i], d[i], master_);
    } else {
        const TPixelCombineEvent& callback = *job_.Callback;
        for (int32_t i = 0; i < n; ++i) callback(row_[i], d[i], master_);
    }
}

}  // namespace picture
