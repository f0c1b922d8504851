// Stretched drawing: the entry checks, the same-size path (the row transfer
// over the clip) and the choice of resampler by the filter.
#include <algorithm>
#include <cstring>

#include "blend/blend.h"
#include "compose/transfer.h"
#include "transform/resamplers.h"

namespace picture {
namespace {
struct TEmmsGuard {
    ~TEmmsGuard() { EMMS(); }
};
}  // namespace

void StretchTransfer(TBitmap32* Dst, TRect DstRect, TRect DstClip, TBitmap32* Src, TRect SrcRect,
                     TStretchFilter StretchFilter, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback) {
    if (Src != nullptr && Src->Empty()) return;
    CheckTransferBitmaps(Dst, Src);

    if (IsRectEmpty(SrcRect)) return;
    if (SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > Src->Width() || SrcRect.Bottom > Src->Height())
        throw ETransformError("Source rectangle is invalid");

    TRect clip = DstClip;
    IntersectRect(clip, clip, Dst->BoundsRect());
    IntersectRect(clip, clip, DstRect);
    if (IsRectEmpty(clip)) return;

    if (CombineOp == dmCustom && !CombineCallback) CombineOp = dmOpaque;
    if (CombineOp == dmBlend && Src->MasterAlpha() == 0) return;

    TEmmsGuard emms;
    // Sizes in 64 bits: an inverted or huge destination rectangle cannot wrap.
    const int64_t src_w = int64_t{SrcRect.Right} - SrcRect.Left;
    const int64_t src_h = int64_t{SrcRect.Bottom} - SrcRect.Top;
    const int64_t dst_w = int64_t{DstRect.Right} - DstRect.Left;
    const int64_t dst_h = int64_t{DstRect.Bottom} - DstRect.Top;
    if (dst_w == src_w && dst_h == src_h) {
        const auto sx = static_cast<int32_t>(SrcRect.Left + (int64_t{clip.Left} - DstRect.Left));
        const auto sy = static_cast<int32_t>(SrcRect.Top + (int64_t{clip.Top} - DstRect.Top));
        TransferBlock(Dst, clip, Src, sx, sy, CombineOp, CombineCallback);
        return;
    }

    // A bitmap stretched onto itself reads a copy, so no pixel is read after
    // the same call has overwritten it.
    TBitmap32 copy;
    TBitmap32* source = Src;
    if (Src == Dst) {
        copy.SetSize(Src->Width(), Src->Height());
        std::memcpy(copy.Bits(), Src->Bits(), static_cast<size_t>(Src->Width()) * Src->Height() * sizeof(TColor32));
        copy.SetCombineMode(Src->CombineMode());
        copy.SetMasterAlpha(Src->MasterAlpha());
        source = &copy;
    }
    const TStretchJob job{Dst, DstRect, clip, source, SrcRect, CombineOp, &CombineCallback};
    switch (StretchFilter) {
        case sfNearest: NearestStretch(job); break;
        case sfDraft: DraftStretch(job); break;
        case sfLinear:
            if (dst_w > src_w && dst_h > src_h && src_w > 1 && src_h > 1)
                LinearEnlarge(job);
            else
                FilteredResample(job, sfLinear);
            break;
        default: FilteredResample(job, StretchFilter); break;
    }
}

}  // namespace picture
