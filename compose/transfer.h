// Drawing one bitmap onto another: the block transfer, its row worker and the
// entry checks of the stretched path.
#pragma once

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"

namespace picture {

class ETransformError : public platform::Exception {
public:
    explicit ETransformError(const std::string& message) : platform::Exception(message) {}
};

void CheckTransferBitmaps(TBitmap32* Dst, TBitmap32* Src);

// Draws the part of SrcRect inside Src so that source pixel (x, y) lands on
// (x + DstX - SrcRect.Left, y + DstY - SrcRect.Top), only inside DstClip and Dst.
void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, TRect DstClip, TBitmap32* Src,
                   TRect SrcRect, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback);

// Applies the mode row by row to an already clipped, non-empty rectangle.
void TransferBlock(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, int32_t SrcX, int32_t SrcY,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback);

void StretchTransfer(TBitmap32* Dst, TRect DstRect, TRect DstClip, TBitmap32* Src, TRect SrcRect,
                     TStretchFilter StretchFilter, TDrawMode CombineOp,
                     const TPixelCombineEvent& CombineCallback);

}  // namespace picture
