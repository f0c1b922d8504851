// Placeholder font services: font objects keep their logical font; text is
// neither drawn nor measured yet. The FreeType/fontconfig services replace this.
#include "platform/fonts.h"

#include <cstring>

#include "platform/gdi_objects.h"

namespace platform {

struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONTA lf;
};

const char* DefaultFontFaceName() { return "DejaVu Sans"; }

HGDIOBJ GetStockObject(int which) {
    if (which != SYSTEM_FONT && which != DEFAULT_GUI_FONT) return 0;
    static const HANDLE handle = [] {
        auto* font = new FontObject;
        font->stock = true;
        font->lf.lfHeight = 16;
        font->lf.lfWeight = FW_BOLD;
        std::strncpy(font->lf.lfFaceName, DefaultFontFaceName(), LF_FACESIZE - 1);
        return RegisterGdiObject(font);
    }();
    return handle;
}

HGDIOBJ StockSystemFontHandle() { return GetStockObject(SYSTEM_FONT); }

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf == nullptr) return 0;
    auto* font = new FontObject;
    font->lf = *lf;
    return RegisterGdiObject(font);
}

bool GetFontLogFont(HFONT handle, LOGFONTA* out) {
    GdiObject* object = LookupGdiObject(handle);
    if (object == nullptr || object->kind != GdiKind::Font || out == nullptr) return false;
    *out = static_cast<FontObject*>(object)->lf;
    return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF previous = context->text_color;
    context->text_color = color & 0x00FFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr) return 0;
    const int previous = context->bk_mode;
    context->bk_mode = mode;
    return previous;
}

bool ExtTextOutA(HDC, int32_t, int32_t, uint32_t, const TRect*, const char*, int32_t, const int32_t*) { return false; }
bool ExtTextOutW(HDC, int32_t, int32_t, uint32_t, const TRect*, const char16_t*, int32_t, const int32_t*) { return false; }
int32_t DrawTextA(HDC, const char*, int32_t, TRect*, uint32_t) { return 0; }
int32_t DrawTextW(HDC, const char16_t*, int32_t, TRect*, uint32_t) { return 0; }
bool GetTextExtentPoint32A(HDC, const char*, int32_t, TSize* size) { if (size) *size = {}; return false; }
bool GetTextExtentPoint32W(HDC, const char16_t*, int32_t, TSize* size) { if (size) *size = {}; return false; }

}  // namespace platform
