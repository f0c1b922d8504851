#include "platform/canvas.h"

#include "platform/gdi.h"

namespace platform {

TCanvas::TCanvas() : font_(std::make_unique<TFont>()) {
    InitializeCriticalSection(lock_);
    // A font change while the canvas is bound takes effect at the next use.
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

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace platform
