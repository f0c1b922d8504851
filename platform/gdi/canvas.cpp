#include "platform/gdi/canvas.h"

#include "platform/gdi/gdi.h"

namespace platform {

TCanvas::TCanvas() : font_(std::make_unique<TFont>()) {
    InitializeCriticalSection(lock_);
    // A font change takes the old font out of the DC before the font object
    // deletes its handle; the new handle is selected at the next use.
    font_->OnChange = [this](TObject*) {
        if (handle_ != 0) SelectObject(handle_, GetStockObject(SYSTEM_FONT));
    };
}

TCanvas::~TCanvas() {
    SetHandle(0);
    DeleteCriticalSection(lock_);
}

void TCanvas::SetHandle(HDC dc) {
    if (handle_ != 0 && handle_ != dc) {
        // Take our font out of the old context before it may be released.
        SelectObject(handle_, GetStockObject(SYSTEM_FONT));
    }
    handle_ = dc;
}

void TCanvas::SelectFont() {
    if (handle_ == 0) return;
    SelectObject(handle_, font_->Handle());
    SetTextColor(handle_, ColorToRGB(font_->Color()));
}

TSize TCanvas::TextExtent(const std::string& text) {
    TSize size;
    if (handle_ == 0) return size;
    SelectFont();
    GetTextExtentPoint32A(handle_, text.data(), static_cast<int32_t>(text.size()), &size);
    return size;
}

TSize TCanvas::TextExtentW(const std::u16string& text) {
    TSize size;
    if (handle_ == 0) return size;
    SelectFont();
    GetTextExtentPoint32W(handle_, text.data(), static_cast<int32_t>(text.size()), &size);
    return size;
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace platform
