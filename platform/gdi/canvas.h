// The window library's canvas: a drawing surface over a device context with a
// font, a re-entrant lock and a change event.
#pragma once

#include <memory>
#include <string>

#include "platform/base/object.h"
#include "platform/base/sync.h"
#include "platform/base/types.h"
#include "platform/text/font.h"

namespace platform {

class TGraphic;

class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    const char* ClassName() const override { return "TCanvas"; }

    HDC Handle() const { return handle_; }
    // Binds the canvas to a device context (0 unbinds). The canvas does not own it.
    void SetHandle(HDC dc);

    TFont* Font() { return font_.get(); }
    void SetFont(TFont* font) { font_->Assign(font); }

    void Lock() { EnterCriticalSection(lock_); }
    void Unlock() { LeaveCriticalSection(lock_); }

    // Text in the canvas font (selected into the DC when measuring or drawing;
    // (0, 0) without a DC). The W forms take UTF-16.
    TSize TextExtent(const std::string& text);
    TSize TextExtentW(const std::u16string& text);
    int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }

    // Lets a graphic draw itself (implemented with the picture objects).
    void Draw(int32_t x, int32_t y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);

    TNotifyEvent OnChange;
    void Changed();

private:
    void SelectFont();

    HDC handle_ = 0;
    std::unique_ptr<TFont> font_;
    TRTLCriticalSection lock_;
};

}  // namespace platform
