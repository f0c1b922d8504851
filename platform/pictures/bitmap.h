// The window library's bitmap picture: a device-independent section of 8, 24
// or 32 bits per pixel held as a 32-bit section selected into a memory DC
// that its canvas draws on; BMP streams and files; a transparent colour.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/pictures/graphics.h"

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
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TBitmap>(); }

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);
    void SetSize(int32_t width, int32_t height);
    // Replaces the content by a new width x height image, zeroed like every
    // new section, without copying the old pixels: for decoders and copies
    // that write every pixel next.
    void NewImage(int32_t width, int32_t height);

    // The pixels are always held in a 32-bit section; the pixel format says
    // what they stand for and how the bitmap is written to a stream (8, 24 or
    // 32 bits per pixel; 1, 4, 15 and 16 bits are written as 24).
    TPixelFormat PixelFormat() const { return pixel_format_; }
    void SetPixelFormat(TPixelFormat value) { pixel_format_ = value; }
    // Colour table of an 8-bit (or fewer) bitmap.
    const std::vector<RGBQUAD>& Palette() const { return palette_; }
    void SetPalette(std::vector<RGBQUAD> value) { palette_ = std::move(value); }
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
    // BMP data from the stream's position; raises EInvalidGraphic "Bitmap image
    // is not valid" or EReadError "Stream read error" and then keeps its old
    // content. A stream with nothing left gives an empty bitmap.
    void LoadFromStream(TStream* stream) override;
    // BMP file at the pixel format's bit depth; nothing for an empty bitmap.
    void SaveToStream(TStream* stream) override;
    // A bitmap resource (a DIB without file header) registered for the module
    // with RegisterBitmapResource; EResNotFound when there is none.
    void LoadFromResourceID(HINSTANCE instance, uint32_t id);
    void LoadFromResourceName(HINSTANCE instance, const std::string& name);

private:
    void Resize(int32_t width, int32_t height, bool keep_pixels = true);
    void LoadDib(TStream* stream, int64_t origin, int64_t bits_offset);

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
    std::vector<RGBQUAD> palette_;
    std::unique_ptr<TCanvas> canvas_;
};

class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::string& message) : Exception(message) {}
};

// Bitmap resources of a module: the bytes of a DIB (information header,
// colour table, bits) under a numeric identifier or a name (case-insensitive).
void RegisterBitmapResource(HINSTANCE instance, uint32_t id, std::vector<uint8_t> dib);
void RegisterBitmapResource(HINSTANCE instance, const std::string& name, std::vector<uint8_t> dib);

}  // namespace platform
