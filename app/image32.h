// TImage32: the image view's logic, free of any toolkit. The view owns one
// TBitmap32, follows its change and resize notifications, and composes a
// 32-bit buffer of its own client size that a toolkit widget copies to the
// screen unchanged. Shown unscaled, top-left aligned (scale 1, normal mode).
#pragma once

#include <cstdint>
#include <functional>

#include "bitmap/bitmap32.h"
#include "platform/types.h"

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
    // The zoom of the bitmap in the view (1: unscaled, the default). With
    // AutoSize the view takes the bitmap's size times the scale.
    float Scale() const { return scale_; }
    void SetScale(float value);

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
    bool BufferStale() const { return stale_; }
    // How often the buffer has been composed, for diagnostics and tests.
    int ComposeCount() const { return compose_count_; }

    // Asks the toolkit for a repaint (set by the widget).
    std::function<void()> OnInvalidate;
    // Tells the toolkit that the view's position or size changed.
    std::function<void()> OnBoundsChanged;

private:
    void BitmapChanged();
    void BitmapResized();
    int32_t ScaledLength(int32_t length) const;
    void Invalidate();
    void Compose();

    picture::TBitmap32 bitmap_;
    picture::TBitmap32 buffer_;
    int32_t left_;
    int32_t top_;
    int32_t width_;
    int32_t height_;
    bool auto_size_ = true;
    float scale_ = 1.0f;
    platform::TColor color_;
    int update_count_ = 0;
    bool stale_ = true;
    int compose_count_ = 0;
};

}  // namespace app
