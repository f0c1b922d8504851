// Stretched drawing: the entry checks and the same-size path, which hands the
// clipped rectangle to the row transfer.
#include <algorithm>

#include "blend/blend.h"
#include "compose/transfer.h"

namespace picture {
namespace {
struct TEmmsGuard {
    ~TEmmsGuard() { EMMS(); }
};
}  // namespace

void StretchTransfer(TBitmap32* Dst, TRect DstRect, TRect DstClip, TBitmap32* Src, TRect SrcRect,
                     TStretchFilter StretchFilter, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback) {
    (void)StretchFilter;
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
    throw ETransformError("Stretched drawing between rectangles of different sizes is not available");
}

}  // namespace picture
