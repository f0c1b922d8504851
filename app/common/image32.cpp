/*
 * Keeps a view's composed buffer in step with its bitmap, bounds, colour, scale and preview.
 * Changes to these mark the buffer stale and ask for a repaint through OnInvalidate; bitmap
 * changes do so only outside a BeginUpdate/EndUpdate bracket. Nothing is drawn until Buffer is
 * called. Buffer recomposes only when the buffer is stale or another area is asked for, so
 * repeated paints of one area reuse it.
 */
#include "app/common/image32.h"

#include <algorithm>
#include <cmath>

#include "platform/text/font.h"

namespace app {

using picture::TBitmap32;
using picture::TColor32;

// Negative sizes are stored as 0, and the bitmap's notifications reach this view from construction
// on.
TImage32::TImage32(int32_t left, int32_t top, int32_t width, int32_t height)
    : left_(left), top_(top), width_(std::max(width, 0)), height_(std::max(height, 0)), color_(platform::clBtnFace) {
    bitmap_.OnChange = [this](platform::TObject*) { BitmapChanged(); };
    bitmap_.OnResize = [this](platform::TObject*) { BitmapResized(); };
}

TImage32::~TImage32() {
    // Cleared so that bitmap_, destroyed after this body, cannot call back into the view.
    bitmap_.OnChange = nullptr;
    bitmap_.OnResize = nullptr;
}

void TImage32::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Unchanged bounds return early, raising neither a bounds notice nor a repaint.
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
    // NaN, infinities, zero, negatives and the current value are all ignored.
    if (!std::isfinite(value) || value <= 0.0f || value == scale_) return;
    scale_ = value;
    stale_ = true;
    BitmapResized();
}

namespace {
// Round(extent * scale), at least 1, within the range of a size.
int32_t ScaledExtent(int32_t extent, float scale) {
    if (extent <= 0) return 0;
    if (scale == 1.0f) return extent;
    // Rounded, then kept at least 1: extent 3 at scale 0.1 gives 0.3, which rounds to 0 and is
    // shown as 1; extent 1000 at 1.5 gives 1500.
    const double v = std::nearbyint(double(extent) * double(scale));
    return static_cast<int32_t>(std::clamp(v, 1.0, double(INT32_MAX)));
}
}  // namespace

int32_t TImage32::ScaledWidth() const { return bitmap_.Empty() ? 0 : ScaledExtent(bitmap_.Width(), scale_); }
int32_t TImage32::ScaledHeight() const { return bitmap_.Empty() ? 0 : ScaledExtent(bitmap_.Height(), scale_); }

void TImage32::SetColor(platform::TColor value) {
    if (value == color_) return;
    color_ = value;
    stale_ = true;
    Invalidate();
}

void TImage32::SetPreview(TBitmap32* preview) {
    // Only null to null is skipped; setting the same preview again still recomposes.
    if (preview == nullptr && preview_ == nullptr) return;
    preview_ = preview;
    stale_ = true;
    Invalidate();
}

void TImage32::EndUpdate() {
    // Changes made inside the bracket are not replayed here; the buffer goes stale again only with
    // the next change.
    if (update_count_ > 0) --update_count_;
}

void TImage32::BitmapChanged() {
    if (update_count_ > 0) return;
    stale_ = true;
    Invalidate();
}

void TImage32::BitmapResized() {
    // An empty bitmap keeps the view's size and only asks for a repaint.
    if (auto_size_ && bitmap_.Width() > 0 && bitmap_.Height() > 0)
        SetBounds(left_, top_, ScaledWidth(), ScaledHeight());
    Invalidate();
}

void TImage32::Invalidate() {
    if (OnInvalidate) OnInvalidate();
}

const TBitmap32& TImage32::Buffer() { return Buffer(platform::TRect{0, 0, width_, height_}); }

const TBitmap32& TImage32::Buffer(const platform::TRect& Area) {
    platform::TRect area = Area;
    picture::IntersectRect(area, area, platform::TRect{0, 0, width_, height_});
    // Every empty intersection becomes one zero rectangle, so it keeps matching composed_area_.
    // For example, {-10,-10,50,50} on a 100x80 view is clipped to {0,0,50,50}.
    if (area.Right <= area.Left || area.Bottom <= area.Top) area = platform::TRect{0, 0, 0, 0};
    if (stale_ || !(area == composed_area_)) Compose(area);
    return buffer_;
}

// Background first, then the bitmap through its own drawing operation (the
// block transfer at Scale 1, stretched drawing otherwise), both moved so that
// the buffer holds the view's Area. An opaque bitmap covers its rectangle, so
// only the rest is filled; any other draw mode blends onto the colour, so the
// whole buffer is filled first.
void TImage32::Compose(const platform::TRect& Area) {
    const int32_t w = Area.Right - Area.Left, h = Area.Bottom - Area.Top;
    buffer_.SetSize(w, h);
    const TColor32 background = picture::Color32(color_);
    const bool empty = bitmap_.Empty();
    if (!buffer_.Empty()) {
        // The bitmap's rectangle in buffer coordinates.
        const platform::TRect shown{-Area.Left, -Area.Top, ScaledWidth() - Area.Left, ScaledHeight() - Area.Top};
        if (empty || bitmap_.DrawMode() != picture::dmOpaque) {
            picture::FillLongword(buffer_.Bits(), w * h, background);
        } else {
            // In a 200x100 buffer with a 150x80 opaque bitmap, rows 0-79 are filled from column
            // 150 on and rows 80-99 are filled whole.
            const int32_t covered_w = std::clamp(shown.Right, 0, w);
            const int32_t covered_h = std::clamp(shown.Bottom, 0, h);
            for (int32_t y = 0; y < h; ++y) {
                const int32_t from = y < covered_h ? covered_w : 0;
                picture::FillLongword(buffer_.ScanLine(y) + from, w - from, background);
            }
        }
        const bool preview = preview_ != nullptr && !empty && preview_->Width() == ScaledWidth() &&
                             preview_->Height() == ScaledHeight();
        if (preview) {
            const picture::TDrawMode mode = preview_->DrawMode();
            // The preview is drawn in the bitmap's draw mode, and its own mode is put back
            // afterwards.
            preview_->SetDrawMode(bitmap_.DrawMode());
            preview_->DrawTo(&buffer_, shown.Left, shown.Top);
            preview_->SetDrawMode(mode);
        } else if (!empty) {
            if (scale_ == 1.0f)
                bitmap_.DrawTo(&buffer_, shown.Left, shown.Top);
            else
                bitmap_.DrawTo(&buffer_, shown);
        }
    }
    // Recorded even for an empty buffer, so the next request for the same area returns it as it
    // is.
    composed_area_ = Area;
    stale_ = false;
    ++compose_count_;
}

}  // namespace app
