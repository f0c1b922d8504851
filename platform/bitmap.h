// The window library's bitmap picture: a device-independent section of 8, 24
// or 32 bits per pixel held as a 32-bit section selected into a memory DC
// that its canvas draws on; BMP streams and files; a transparent colour.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/types.h"

namespace platform {

class TCanvas;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType { bmDIB, bmDDB };

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    void Assign(TPersistent* Source) override;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);
    void SetSize(int32_t width, int32_t height);

    TPixelFormat PixelFormat() const { return pixel_format_; }
    void SetPixelFormat(TPixelFormat value) { pixel_format_ = value; }
    TBitmapHandleType HandleType() const { return handle_type_; }
    void SetHandleType(TBitmapHandleType value) { handle_type_ = value; }

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value) { transparent_ = value; }
    // The colour keyed out when Transparent; by default the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value) { transparent_color_ = value; transparent_color_set_ = true; }

    // A canvas bound to the bitmap's memory DC (created on first use).
    TCanvas* Canvas();
    // Pixel memory of the 32-bit section, rows top-down (nullptr when empty).
    uint32_t* ScanLine(int32_t row) const;

    void Draw(TCanvas* canvas, const TRect& rect) override;
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    void LoadFromResourceID(HINSTANCE instance, uint32_t id);
    void LoadFromResourceName(HINSTANCE instance, const std::string& name);

private:
    void Resize(int32_t width, int32_t height);

    int32_t width_ = 0;
    int32_t height_ = 0;
    TPixelFormat pixel_format_ = pfDevice;
    TBitmapHandleType handle_type_ = bmDIB;
    bool transparent_ = false;
    bool transparent_color_set_ = false;
    TColor transparent_color_ = 0;
    HBITMAP section_ = 0;
    HDC dc_ = 0;
    HGDIOBJ old_bitmap_ = 0;
    uint32_t* bits_ = nullptr;
    std::unique_ptr<TCanvas> canvas_;
};

}  // namespace platform
