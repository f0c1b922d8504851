// The pixel store of TBitmap32: construction and destruction, resizing through
// a device-independent section and a memory device context, the clip
// rectangle, the drawing properties, pixel access, Clear and ResetAlpha, the
// canvas, and the bitmap module's start-up and shut-down.
#include "bitmap/bitmap32.h"

#include <algorithm>

#include "blend/blend.h"
#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"

namespace picture {

platform::HFONT StockFont = 0;
platform::TBitmap* MeasureBitmap = nullptr;

TBitmap32::TBitmap32() {
    BitmapInfo_.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
    BitmapInfo_.bmiHeader.biPlanes = 1;
    BitmapInfo_.bmiHeader.biBitCount = 32;
    BitmapInfo_.bmiHeader.biCompression = platform::BI_RGB;
    Font_ = std::make_unique<platform::TFont>();
    Font_->OnChange = [this](TObject* Sender) { FontChanged(Sender); };
    Font_->OwnerCriticalSection = &ObjectLock;
    SetCombineMode(cmBlend);
}

TBitmap32::~TBitmap32() {
    BeginUpdate();
    Lock();
    try {
        DeleteCanvas();
        SetSize(0, 0);
        Font_.reset();
    } catch (...) {
        // A destructor must not throw; the platform objects are gone or
        // unreachable either way.
    }
    Unlock();
}

bool TBitmap32::Empty() const { return BitmapHandle_ == 0 || Width_ == 0 || Height_ == 0; }

void TBitmap32::ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) {
    try {
        FontChanged(this);
        DeleteCanvas();
        if (DC_ != 0) platform::DeleteDC(DC_);
        DC_ = 0;
        if (BitmapHandle_ != 0) platform::DeleteObject(BitmapHandle_);
        BitmapHandle_ = 0;
        Bits_ = nullptr;
        Width = 0;
        Height = 0;
        if (NewWidth > 0 && NewHeight > 0) {
            BitmapInfo_.bmiHeader.biWidth = NewWidth;
            BitmapInfo_.bmiHeader.biHeight = -NewHeight;
            void* bits = nullptr;
            BitmapHandle_ = platform::CreateDIBSection(0, &BitmapInfo_, platform::DIB_RGB_COLORS, &bits, 0, 0);
            Bits_ = static_cast<PColor32>(bits);
            if (Bits_ == nullptr) {
                BitmapHandle_ = 0;
                throw platform::Exception("Can't allocate the DIB handle");
            }
            DC_ = platform::CreateCompatibleDC(0);
            if (DC_ == 0) {
                platform::DeleteObject(BitmapHandle_);
                BitmapHandle_ = 0;
                Bits_ = nullptr;
                throw platform::Exception("Can't create compatible DC");
            }
            if (platform::SelectObject(DC_, BitmapHandle_) == 0) {
                platform::DeleteDC(DC_);
                platform::DeleteObject(BitmapHandle_);
                DC_ = 0;
                BitmapHandle_ = 0;
                Bits_ = nullptr;
                throw platform::Exception("Can't select an object into DC");
            }
        }
        Width = NewWidth;
        Height = NewHeight;
        ResetClipRect();
    } catch (...) {
        HandleChanged();
        throw;
    }
    HandleChanged();
}

void TBitmap32::HandleChanged() {
    if (Canvas_) Canvas_->SetHandle(DC_);
    if (OnHandleChanged) OnHandleChanged(this);
}

void TBitmap32::Clear() { Clear(0xFF000000); }

// Clear(TColor32) is a whole-area fill: vector/rectangles.cpp.

void TBitmap32::ResetAlpha() { ResetAlpha(0xFF); }

void TBitmap32::ResetAlpha(uint8_t AlphaValue) {
    if (Bits_ != nullptr) {
        const TColor32 alpha = TColor32{AlphaValue} << 24;
        const size_t count = static_cast<size_t>(Width_) * static_cast<size_t>(Height_);
        for (size_t i = 0; i < count; ++i) Bits_[i] = (Bits_[i] & 0x00FFFFFFu) | alpha;
    }
    Changed();
}

platform::TCanvas* TBitmap32::GetCanvas() {
    if (!Canvas_) {
        Canvas_ = std::make_unique<platform::TCanvas>();
        Canvas_->SetHandle(DC_);
        Canvas_->OnChange = [this](TObject* Sender) { CanvasChanged(Sender); };
    }
    return Canvas_.get();
}

void TBitmap32::DeleteCanvas() {
    if (Canvas_) {
        Canvas_->SetHandle(0);
        Canvas_.reset();
    }
}

void TBitmap32::CanvasChanged(TObject*) { Changed(); }

TColor32 TBitmap32::GetPixelS(int32_t X, int32_t Y) const {
    if (X >= ClipRect_.Left && X < ClipRect_.Right && Y >= ClipRect_.Top && Y < ClipRect_.Bottom)
        return Bits_[Y * Width_ + X];
    return OuterColor;
}

void TBitmap32::SetPixelS(int32_t X, int32_t Y, TColor32 Value) {
    if (X >= ClipRect_.Left && X < ClipRect_.Right && Y >= ClipRect_.Top && Y < ClipRect_.Bottom)
        Bits_[Y * Width_ + X] = Value;
}

void TBitmap32::SetClipRect(const TRect& Value) {
    // Right and bottom first, so that the result is never inverted.
    ClipRect_.Right = Constrain(Value.Right, 0, Width_);
    ClipRect_.Bottom = Constrain(Value.Bottom, 0, Height_);
    ClipRect_.Left = Constrain(Value.Left, 0, ClipRect_.Right);
    ClipRect_.Top = Constrain(Value.Top, 0, ClipRect_.Bottom);
    UpdateClipRects();
}

void TBitmap32::ResetClipRect() {
    ClipRect_ = TRect{0, 0, Width_, Height_};
    UpdateClipRects();
}

namespace {

// V * 2^Shift, saturated to 32 bits: on a bitmap wider or taller than the
// fixed-point forms reach (32767 pixels in 16.16, 8388607 in 24.8) the far
// edges stay beyond every coordinate those forms can hold, instead of
// wrapping round to negative values.
int32_t ShiftSaturated(int32_t V, int Shift) {
    const int64_t s = int64_t{V} * (int64_t{1} << Shift);
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace

void TBitmap32::UpdateClipRects() {
    const TRect& c = ClipRect_;
    FixedClipRect_ = TFixedRect{ShiftSaturated(c.Left, 16), ShiftSaturated(c.Top, 16), ShiftSaturated(c.Right, 16),
                                ShiftSaturated(c.Bottom, 16)};
    ClipRect256_ = TRect{ShiftSaturated(c.Left, 8), ShiftSaturated(c.Top, 8), ShiftSaturated(c.Right, 8),
                         ShiftSaturated(c.Bottom, 8)};
    Clipping_ = !EqualRect(ClipRect_, BoundsRect());
}

void TBitmap32::SetDrawMode(TDrawMode Value) {
    if (DrawMode_ != Value) {
        DrawMode_ = Value;
        Changed();
    }
}

void TBitmap32::SetCombineMode(TCombineMode Value) {
    // Signals every time, also when the value stays the same.
    CombineMode_ = Value;
    Changed();
}

void TBitmap32::SetMasterAlpha(uint32_t Value) {
    if (MasterAlpha_ != Value) {
        MasterAlpha_ = Value;
        Changed();
    }
}

void TBitmap32::SetStretchFilter(TStretchFilter Value) {
    if (StretchFilter_ != Value) {
        StretchFilter_ = Value;
        Changed();
    }
}

void InitializeBitmapModule() {
    InitializeLockCountGuard();
    BindInterpolator();
    SetGamma(0.7f);
    StockFont = platform::GetStockObject(platform::SYSTEM_FONT);
    MeasureBitmap = new platform::TBitmap;
    MeasureBitmap->SetWidth(8);
    MeasureBitmap->SetHeight(8);
    // Its canvas is made now, not on first use: threads that measure or
    // render text at once only ever read the pointer, then take its lock.
    MeasureBitmap->Canvas();
}

void FinalizeBitmapModule() {
    delete MeasureBitmap;
    MeasureBitmap = nullptr;
    FinalizeLockCountGuard();
}

}  // namespace picture
