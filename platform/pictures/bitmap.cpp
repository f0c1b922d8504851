/*
 * Keeps a 32-bit top-down DIB section selected into its own memory DC, with bits_ pointing at its
 * pixels so rows can be read and written directly. Resize is the one place that creates and frees
 * these handles: the size setters, NewImage, Assign and the destructor all go through it, and it
 * calls Changed after each swap. Canvas lazily creates a TCanvas that draws on the same DC, and
 * Resize points it at each replacement DC. Draw stretches the whole image into a rectangle on
 * another canvas.
 */
#include "platform/pictures/bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"

namespace platform {

TBitmap::TBitmap() = default;

// A zero size creates no new handles, so this call deletes the current DC and section.
TBitmap::~TBitmap() { Resize(0, 0); }

void TBitmap::Resize(int32_t width, int32_t height, bool keep_pixels) {
    width = std::max(0, width);
    height = std::max(0, height);
    // Without keep_pixels, a call with an unchanged size still builds a new section and DC.
    if (width == width_ && height == height_ && keep_pixels) return;
    // Keep the overlapping pixels, as a resized picture does.
    HBITMAP new_section = 0;
    HDC new_dc = 0;
    void* new_bits = nullptr;
    if (width > 0 && height > 0) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = 40;
        bmi.bmiHeader.biWidth = width;
        // A negative height makes rows top-down, so row 0 is the top row and ScanLine(y) is bits_
        // plus y times width_.
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        new_section = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &new_bits, 0, 0);
        if (new_section == 0) throw EOutOfMemory("Out of memory");
        new_dc = CreateCompatibleDC(0);
        // If either step fails, the handles made so far are released before throwing, and the old
        // section, DC and size are left untouched.
        if (new_dc == 0 || SelectObject(new_dc, new_section) == 0) {
            if (new_dc != 0) DeleteDC(new_dc);
            DeleteObject(new_section);
            throw EOutOfMemory("Out of system resources");
        }
        auto* dst = static_cast<uint32_t*>(new_bits);
        if (keep_pixels) {
            std::fill_n(dst, static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
            // Example: growing 4x3 to 6x2 zero-fills 12 pixels, then copies 2 rows of 4 pixels,
            // reading at a stride of 4 and writing at a stride of 6.
            const int32_t w = std::min(width, width_), h = std::min(height, height_);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(dst + static_cast<size_t>(y) * width, bits_ + static_cast<size_t>(y) * width_,
                            static_cast<size_t>(w) * 4);
        }
    }
    // The canvas is given the new DC before the old one is deleted, so it never holds a freed
    // handle.
    if (canvas_) canvas_->SetHandle(new_dc);
    if (dc_ != 0) DeleteDC(dc_);
    if (section_ != 0) DeleteObject(section_);
    section_ = new_section;
    dc_ = new_dc;
    bits_ = static_cast<uint32_t*>(new_bits);
    width_ = width;
    height_ = height;
    Changed();
}

void TBitmap::SetWidth(int32_t value) { Resize(value, height_); }
void TBitmap::SetHeight(int32_t value) { Resize(width_, value); }
void TBitmap::SetSize(int32_t width, int32_t height) { Resize(width, height); }
void TBitmap::NewImage(int32_t width, int32_t height) { Resize(width, height, false); }

TColor TBitmap::TransparentColor() const {
    if (transparent_color_set_) return transparent_color_;
    if (bits_ == nullptr) return 0;
    // With top-down rows, this index is the bottom-left pixel; the shifts swap its first and third
    // bytes, so 0x00112233 becomes 0x332211.
    const uint32_t p = bits_[static_cast<size_t>(height_ - 1) * width_];
    return static_cast<TColor>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
}

TCanvas* TBitmap::Canvas() {
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>();
        canvas_->SetHandle(dc_);
    }
    return canvas_.get();
}

uint32_t* TBitmap::ScanLine(int32_t row) const {
    // The row is not range-checked.
    return bits_ == nullptr ? nullptr : bits_ + static_cast<size_t>(row) * width_;
}

void TBitmap::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TBitmap*>(Source);
    if (other == nullptr) {
        TGraphic::Assign(Source);
        return;
    }
    if (other == this) return;
    // Pixels are not kept because all of them are overwritten; a zero-sized source leaves bits_
    // null, which skips the copy.
    Resize(other->width_, other->height_, false);
    if (bits_ != nullptr)
        std::memcpy(bits_, other->bits_, static_cast<size_t>(width_) * height_ * 4);
    pixel_format_ = other->pixel_format_;
    palette_ = other->palette_;
    handle_type_ = other->handle_type_;
    transparent_ = other->transparent_;
    transparent_color_ = other->transparent_color_;
    transparent_color_set_ = other->transparent_color_set_;
    Changed();
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
    // An empty bitmap has no DC, so nothing is drawn.
    if (canvas == nullptr || dc_ == 0) return;
    StretchBlt(canvas->Handle(), rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
               dc_, 0, 0, width_, height_, SRCCOPY);
}

}  // namespace platform
