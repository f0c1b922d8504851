// TImage32: the image view's logic, free of any toolkit. The view owns one
// TBitmap32, follows its change and resize notifications, and composes a
// 32-bit buffer of its own client size that a toolkit widget copies to the
// screen unchanged. Shown top-left aligned at its Scale (1 by default: unscaled).
#pragma once

#include <cstdint>
#include <functional>

#include "bitmap/bitmap32.h"
#include "platform/base/types.h"

namespace app {

class TImage32 {
public:
    TImage32(int32_t left, int32_t top, int32_t width, int32_t height);
    ~TImage32();
    TImage32(const TImage32&) = delete;
    TImage32& operator=(const TImage32&) = delete;

    // The view's bitmap, owned for the whole life of the view.
    picture::TBitmap32* Bitmap() { return &bitmap_; }
    const picture::TBitmap32* Bitmap() const { return &bitmap_; }

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Moving or resizing the view makes its buffer stale.
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

    // With AutoSize the view takes its bitmap's size on every resize of a
    // non-empty bitmap; an emptied bitmap leaves the view's size alone.
    bool AutoSize() const { return auto_size_; }
    void SetAutoSize(bool value);
    // The zoom factor the bitmap is shown at. At 1 (the default) the bitmap
    // is shown pixel for pixel; at any other value it is stretched to
    // Round(Width * Scale) x Round(Height * Scale) (at least 1 x 1) through the
    // bitmap's own stretched drawing (its StretchFilter and draw mode), and
    // with AutoSize the view takes that size, so a scroll area around it
    // scrolls over the scaled picture. Values that are not finite or not above
    // 0 are ignored.
    float Scale() const { return scale_; }
    void SetScale(float value);
    // The size the bitmap covers in the view at the current Scale (0 x 0 for
    // an empty bitmap).
    int32_t ScaledWidth() const;
    int32_t ScaledHeight() const;

    // The view's colour (a window-library colour, system colours allowed);
    // fills the parts of the view the bitmap does not cover.
    platform::TColor Color() const { return color_; }
    void SetColor(platform::TColor value);

    // While an update bracket is open, bitmap changes neither mark the buffer
    // stale nor ask for a repaint.
    void BeginUpdate() { ++update_count_; }
    void EndUpdate();

    // The composed picture, recomposed first when it is stale. Its size is the
    // view's client size.
    const picture::TBitmap32& Buffer();
    // The composed picture of part of the view only (Area clipped to the view's
    // client rectangle; its pixel (0, 0) is the view's (Area.Left, Area.Top)):
    // the same pixels Buffer() has there, without composing the rest, so that
    // a zoomed-in view paints what is exposed and nothing more.
    const picture::TBitmap32& Buffer(const platform::TRect& Area);
    bool BufferStale() const { return stale_; }
    // How often the buffer has been composed, for diagnostics and tests.
    int ComposeCount() const { return compose_count_; }

    // A picture shown in place of the bitmap while it is set and its size is
    // the view's scaled size (ScaledWidth x ScaledHeight), pixel for pixel:
    // a preview the full-size bitmap has not caught up with yet. The view
    // does not own it; null goes back to the bitmap.
    void SetPreview(picture::TBitmap32* preview);
    bool Previewing() const { return preview_ != nullptr; }

    // Asks the toolkit for a repaint (set by the widget).
    std::function<void()> OnInvalidate;
    // Tells the toolkit that the view's position or size changed.
    std::function<void()> OnBoundsChanged;

private:
    void BitmapChanged();
    void BitmapResized();
    void Invalidate();
    void Compose(const platform::TRect& Area);

    picture::TBitmap32 bitmap_;
    picture::TBitmap32 buffer_;
    picture::TBitmap32* preview_ = nullptr;
    int32_t left_;
    int32_t top_;
    int32_t width_;
    int32_t height_;
    bool auto_size_ = true;
    float scale_ = 1.0f;
    platform::TRect composed_area_{};
    platform::TColor color_;
    int update_count_ = 0;
    bool stale_ = true;
    int compose_count_ = 0;
};

}  // namespace app
