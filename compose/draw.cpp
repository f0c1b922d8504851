// TBitmap32's Draw and DrawTo members: onto another bitmap through the block
// transfer or the stretched path, and to or from a platform device context.
#include "bitmap/bitmap32.h"
#include "compose/transfer.h"
#include "platform/gdi/gdi.h"

namespace picture {
namespace {
// Lets the DrawTo members return quietly on a nil or empty target, before BlockTransfer's check
// would throw ETransformError for it.
bool IsNilOrEmpty(const TBitmap32* Bitmap) { return Bitmap == nullptr || Bitmap->Empty(); }
}  // namespace

// Each Draw overload turns the call around: the source draws itself onto this bitmap through
// DrawTo, and a nil source draws nothing.
void TBitmap32::Draw(int32_t DstX, int32_t DstY, TBitmap32* Src) {
    if (Src != nullptr) Src->DrawTo(this, DstX, DstY);
}

void TBitmap32::Draw(int32_t DstX, int32_t DstY, const TRect& SrcRect, TBitmap32* Src) {
    if (Src != nullptr) Src->DrawTo(this, DstX, DstY, SrcRect);
}

void TBitmap32::Draw(const TRect& DstRect, const TRect& SrcRect, TBitmap32* Src) {
    if (Src != nullptr) Src->DrawTo(this, DstRect, SrcRect);
}

// Copies (and stretches) from a device context into this bitmap's own DC.
void TBitmap32::Draw(const TRect& DstRect, const TRect& SrcRect, platform::HDC hSrc) {
    if (Empty()) return;
    // Widths and heights come from Right minus Left, so a DstRect from 10 to 30 gives 20 pixels;
    // unequal source and destination sizes make StretchBlt scale.
    platform::StretchBlt(DC(), DstRect.Left, DstRect.Top, DstRect.Right - DstRect.Left, DstRect.Bottom - DstRect.Top,
                         hSrc, SrcRect.Left, SrcRect.Top, SrcRect.Right - SrcRect.Left, SrcRect.Bottom - SrcRect.Top,
                         platform::SRCCOPY);
    Changed();
}

// The whole bitmap, through BoundsRect, at the destination's origin.
void TBitmap32::DrawTo(TBitmap32* Dst) { DrawTo(Dst, 0, 0, BoundsRect()); }

void TBitmap32::DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY) { DrawTo(Dst, DstX, DstY, BoundsRect()); }

void TBitmap32::DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& SrcRect) {
    if (Empty() || IsNilOrEmpty(Dst)) return;
    // The draw mode and combine handler of this bitmap, the source, pick the combine; the
    // destination's ClipRect limits the pixels written.
    BlockTransfer(Dst, DstX, DstY, Dst->ClipRect(), this, SrcRect, DrawMode(), OnPixelCombine);
    Dst->Changed();
}

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect) { DrawTo(Dst, DstRect, BoundsRect()); }

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect) {
    if (Empty() || IsNilOrEmpty(Dst)) return;
    // Scales with this bitmap's StretchFilter, under the same clip and combine rules as the block
    // transfer.
    StretchTransfer(Dst, DstRect, Dst->ClipRect(), this, SrcRect, StretchFilter(), DrawMode(), OnPixelCombine);
    Dst->Changed();
}

void TBitmap32::DrawTo(platform::HDC hDst, int32_t DstX, int32_t DstY) {
    if (Empty()) return;
    // Source and destination sizes are both Width by Height, so nothing is scaled. Changed is not
    // called because this bitmap's pixels are only read.
    platform::StretchDIBits(hDst, DstX, DstY, Width(), Height(), 0, 0, Width(), Height(), Bits(), &BitmapInfo(),
                            platform::DIB_RGB_COLORS, platform::SRCCOPY);
}

void TBitmap32::DrawTo(platform::HDC hDst, const TRect& DstRect, const TRect& SrcRect) {
    if (Empty()) return;
    platform::StretchDIBits(hDst, DstRect.Left, DstRect.Top, DstRect.Right - DstRect.Left,
                            DstRect.Bottom - DstRect.Top, SrcRect.Left, SrcRect.Top, SrcRect.Right - SrcRect.Left,
                            SrcRect.Bottom - SrcRect.Top, Bits(), &BitmapInfo(), platform::DIB_RGB_COLORS,
                            platform::SRCCOPY);
}

}  // namespace picture
