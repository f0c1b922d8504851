// The bitmap's font and plain text output: binding the font to the bitmap's
// device context, measuring, and the three Textout forms with their UTF-16
// twins. The font is selected into the DC once and stays there until the font
// changes or the bitmap is resized; each operation re-applies only the text
// colour and the transparent background.
#include <algorithm>
#include <climits>
#include <string>

#include "bitmap/bitmap32.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"

namespace picture {

namespace {

// The byte-string (UTF-8) and UTF-16 forms of the text services.
struct NarrowText {
    using String = std::string;
    static bool Extent(platform::HDC dc, const String& s, TSize* size) {
        return platform::GetTextExtentPoint32A(dc, s.data(), Length(s), size);
    }
    static void Out(platform::HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const String& s) {
        platform::ExtTextOutA(dc, x, y, options, rect, s.data(), Length(s), nullptr);
    }
    static void Draw(platform::HDC dc, const String& s, TRect* rect, uint32_t flags) {
        platform::DrawTextA(dc, s.data(), Length(s), rect, flags);
    }
    static int32_t Length(const String& s) { return static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX)); }
};

struct WideText {
    using String = std::u16string;
    static bool Extent(platform::HDC dc, const String& s, TSize* size) {
        return platform::GetTextExtentPoint32W(dc, s.data(), Length(s), size);
    }
    static void Out(platform::HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect, const String& s) {
        platform::ExtTextOutW(dc, x, y, options, rect, s.data(), Length(s), nullptr);
    }
    static void Draw(platform::HDC dc, const String& s, TRect* rect, uint32_t flags) {
        platform::DrawTextW(dc, s.data(), Length(s), rect, flags);
    }
    static int32_t Length(const String& s) { return static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX)); }
};

// Measures in `font` on the shared measuring canvas, under its lock; the
// canvas's own selection is restored afterwards.
template <typename T>
TSize MeasureOnSharedCanvas(platform::TFont& font, const typename T::String& text) {
    TSize size;
    if (MeasureBitmap == nullptr) return size;  // engine not started: nothing to measure with
    platform::TCanvas* canvas = MeasureBitmap->Canvas();
    canvas->Lock();
    try {
        const platform::HDC dc = canvas->Handle();
        const platform::HGDIOBJ previous = platform::SelectObject(dc, font.Handle());
        T::Extent(dc, text, &size);
        if (previous != 0) platform::SelectObject(dc, previous);
    } catch (...) {
        canvas->Unlock();
        throw;
    }
    canvas->Unlock();
    return size;
}

}  // namespace

void TBitmap32::SetFont(platform::TFont* Value) {
    Font_->Assign(Value);
    FontChanged(this);
}

void TBitmap32::FontChanged(TObject*) {
    if (SelectedFont_ != 0) {
        if (DC_ != 0) platform::SelectObject(DC_, StockFont);
        SelectedFont_ = 0;
    }
}

void TBitmap32::UpdateFont() {
    if (SelectedFont_ == 0 && DC_ != 0) {
        const platform::HFONT handle = Font_->Handle();
        platform::SelectObject(DC_, handle);
        platform::SetTextColor(DC_, platform::ColorToRGB(Font_->Color()));
        platform::SetBkMode(DC_, platform::TRANSPARENT);
        SelectedFont_ = handle;
    } else {
        // Without a DC these calls find no context and do nothing.
        platform::SelectObject(DC_, SelectedFont_);
        platform::SetTextColor(DC_, platform::ColorToRGB(Font_->Color()));
        platform::SetBkMode(DC_, platform::TRANSPARENT);
    }
}

namespace {

template <typename T>
TSize Extent(TBitmap32& bitmap, platform::TFont& font, const typename T::String& text) {
    bitmap.UpdateFont();
    TSize size;
    if (bitmap.DC() != 0) T::Extent(bitmap.DC(), text, &size);
    else size = MeasureOnSharedCanvas<T>(font, text);
    return size;
}

}  // namespace

TSize TBitmap32::TextExtent(const std::string& Text) { return Extent<NarrowText>(*this, *Font_, Text); }
TSize TBitmap32::TextExtentW(const std::u16string& Text) { return Extent<WideText>(*this, *Font_, Text); }
int32_t TBitmap32::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
int32_t TBitmap32::TextHeightW(const std::u16string& Text) { return TextExtentW(Text).cy; }
int32_t TBitmap32::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
int32_t TBitmap32::TextWidthW(const std::u16string& Text) { return TextExtentW(Text).cx; }

void TBitmap32::Textout(int32_t X, int32_t Y, const std::string& Text) {
    UpdateFont();
    if (Clipping_) NarrowText::Out(DC_, X, Y, platform::ETO_CLIPPED, &ClipRect_, Text);
    else NarrowText::Out(DC_, X, Y, 0, nullptr, Text);
    Changed();
}

void TBitmap32::TextoutW(int32_t X, int32_t Y, const std::u16string& Text) {
    UpdateFont();
    if (Clipping_) WideText::Out(DC_, X, Y, platform::ETO_CLIPPED, &ClipRect_, Text);
    else WideText::Out(DC_, X, Y, 0, nullptr, Text);
    Changed();
}

void TBitmap32::Textout(int32_t X, int32_t Y, const TRect& ClipRect, const std::string& Text) {
    UpdateFont();
    NarrowText::Out(DC_, X, Y, platform::ETO_CLIPPED, &ClipRect, Text);
    Changed();
}

void TBitmap32::TextoutW(int32_t X, int32_t Y, const TRect& ClipRect, const std::u16string& Text) {
    UpdateFont();
    WideText::Out(DC_, X, Y, platform::ETO_CLIPPED, &ClipRect, Text);
    Changed();
}

void TBitmap32::Textout(const TRect& DstRect, uint32_t Flags, const std::string& Text) {
    TRect rect = DstRect;  // DrawText may write to it (DT_CALCRECT); the caller's stays as it was
    UpdateFont();
    NarrowText::Draw(DC_, Text, &rect, Flags);
    Changed();
}

void TBitmap32::TextoutW(const TRect& DstRect, uint32_t Flags, const std::u16string& Text) {
    TRect rect = DstRect;
    UpdateFont();
    WideText::Draw(DC_, Text, &rect, Flags);
    Changed();
}

}  // namespace picture
