/*
 * Keeps a view's bounds, zoom and colour in step with its bitmap and composes its screen buffer
 * lazily. Setters and bitmap notifications only mark the buffer stale and call OnInvalidate, and
 * Buffer recomposes on demand, so several changes between paints cost one composition. With
 * AutoSize, a bitmap resize goes through BitmapResized into SetBounds, which fires
 * OnBoundsChanged.
 */
#include "app/image32.h"

#include <algorithm>
#include <cmath>

#include "platform/font.h"

namespace app {

using picture::TBitmap32;
using picture::TColor32;

TImage32::TImage32(int32_t left, int32_t top, int32_t width, int32_t height)
    : left_(left), top_(top), width_(std::max(width, 0)), height_(std::max(height, 0)), color_(platform::clBtnFace) {
    bitmap_.OnChange = [this](platform::TObject*) { BitmapChanged(); };
    bitmap_.OnResize = [this](platform::TObject*) { BitmapResized(); };
}

TImage32::~TImage32() {
    // The callbacks capture this, so they are cleared before the members are destroyed.
    bitmap_.OnChange = nullptr;
    bitmap_.OnResize = nullptr;
}

void TImage32::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Negative sizes are clamped to 0 first, and unchanged bounds return with no callback or
    // repaint.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    stale_ = true;
    if (OnBoundsChanged) OnBoundsChanged();
    Invalidate();
}

void TImage32::SetAutoSize(bool value) {
    if (value == auto_size_) return;
    auto_size_ = value;
    if (auto_size_) BitmapResized();
}

void TImage32::SetScale(float value) {
    // The negated test also rejects NaN.
    if (!(value > 0) || value == scale_) return;
    scale_ = value;
    stale_ = true;
    BitmapResized();
}

void TImage32::SetColor(platform::TColor value) {
    if (value == color_) return;
    color_ = value;
    stale_ = true;
    Invalidate();
}

void TImage32::EndUpdate() {
    // Closing the bracket does not mark the buffer stale, so changes made inside it show only
    // after a later change that does.
    if (update_count_ > 0) --update_count_;
}

void TImage32::BitmapChanged() {
    if (update_count_ > 0) return;
    stale_ = true;
    Invalidate();
}

int32_t TImage32::ScaledLength(int32_t length) const {
    if (scale_ == 1.0f) return length;
    const double scaled = std::round(static_cast<double>(length) * scale_);
    // At scale 1.5, a length of 273 gives 409.5, which rounds to 410; the result is at least 1.
    return static_cast<int32_t>(std::clamp(scaled, 1.0, static_cast<double>(INT32_MAX)));
}

void TImage32::BitmapResized() {
    if (auto_size_ && bitmap_.Width() > 0 && bitmap_.Height() > 0)
        SetBounds(left_, top_, ScaledLength(bitmap_.Width()), ScaledLength(bitmap_.Height()));
    Invalidate();
}

void TImage32::Invalidate() {
    if (OnInvalidate) OnInvalidate();
}

const TBitmap32& TImage32::Buffer() {
    if (stale_) Compose();
    return buffer_;
}

// Background first, then the bitmap through its own drawing operation. An
// opaque bitmap covers its rectangle, so only the rest is filled; any other
// draw mode blends onto the colour, so the whole buffer is filled first.
void TImage32::Compose() {
    buffer_.SetSize(width_, height_);
    const TColor32 background = picture::Color32(color_);
    const bool empty = bitmap_.Empty();
    if (!buffer_.Empty()) {
        if (empty || bitmap_.DrawMode() != picture::dmOpaque) {
            picture::FillLongword(buffer_.Bits(), width_ * height_, background);
        } else {
            const int32_t covered_w = std::min(bitmap_.Width(), width_);
            const int32_t covered_h = std::min(bitmap_.Height(), height_);
            for (int32_t y = 0; y < height_; ++y) {
                // A 273x201 opaque bitmap in a 641x409 view fills rows 0 to 200 from x = 273, and
                // the later rows whole.
                const int32_t from = y < covered_h ? covered_w : 0;
                picture::FillLongword(buffer_.ScanLine(y) + from, width_ - from, background);
            }
        }
        if (!empty) bitmap_.DrawTo(&buffer_, 0, 0);
    }
    stale_ = false;
    ++compose_count_;
}

}  // namespace app
