// The window library's font object: attributes, a lazily built font handle,
// a change event fired on every attribute change, and an optional owner lock
// taken around each change.
#pragma once

#include <string>

#include "platform/base/object.h"
#include "platform/base/sync.h"
#include "platform/text/fonts.h"

namespace platform {

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;

// Window-library colour constants.
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
// Resolves a window-library colour to $00BBGGRR (system colours looked up).
COLORREF ColorToRGB(TColor color);

class TFont : public TPersistent {
public:
    TFont();
    ~TFont() override;
    const char* ClassName() const override { return "TFont"; }

    // Copies the attributes of another TFont (the handle is rebuilt lazily).
    void Assign(TPersistent* Source) override;

    std::string Name() const { return name_; }
    void SetName(const std::string& name);
    // Size in points at PixelsPerInch; Height in pixels (negative: em height).
    int32_t Size() const;
    void SetSize(int32_t points);
    int32_t Height() const { return height_; }
    void SetHeight(int32_t height);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch pitch);
    int32_t PixelsPerInch() const { return pixels_per_inch_; }

    // The font handle, built from the attributes when first asked for after
    // a change. The font owns it. A change of name, size, style, charset or
    // pitch builds the next handle with DEFAULT_QUALITY; a handle adopted
    // through SetHandle lends its quality to the handles built after it until
    // such a change, and Assign carries the quality over with the attributes.
    HFONT Handle();
    // Adopts a handle made elsewhere: reads name, height, style, charset,
    // pitch and quality back from it, keeps Color, fires OnChange.
    void SetHandle(HFONT handle);
    // The rendering quality of the handle (NONANTIALIASED_QUALITY, ...).
    uint8_t Quality() const { return quality_; }

    TNotifyEvent OnChange;
    // When set, every change of an attribute is made while holding this lock.
    TRTLCriticalSection* OwnerCriticalSection = nullptr;

private:
    void Changed();
    // Runs `change` and fires OnChange under the owner lock. When `rebuild`,
    // the current handle is dropped: it is deleted only after OnChange has
    // run, so that observers can first take it out of their device contexts.
    template <typename F>
    void Modify(bool rebuild, F&& change);
    // The same, where `change` returns the handle to delete after OnChange.
    template <typename F>
    void ModifyHandle(F&& change);

    std::string name_;
    int32_t height_;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
    TFontCharset charset_ = DEFAULT_CHARSET;
    TFontPitch pitch_ = fpDefault;
    int32_t pixels_per_inch_ = 96;
    uint8_t quality_ = DEFAULT_QUALITY;
    HFONT handle_ = 0;
};

}  // namespace platform
