// The objects behind the handles of gdi.h. Only platform sources include this
// header: the engine sees handles.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace platform {

enum class GdiKind { Bitmap, DC, Font, Palette };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject();
    GdiKind kind;
    HANDLE handle = 0;         // set when registered
    bool stock = false;        // never deleted
    int selected_count = 0;    // DCs this object is selected into
};

// A 32-bit section: rows top-down with no gap, whatever the header's sign,
// 16-byte aligned. Bottom-up headers only change how BITMAPINFO describes it.
struct DibSection : GdiObject {
    DibSection() : GdiObject(GdiKind::Bitmap) {}
    ~DibSection() override;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* bits = nullptr;
    size_t capacity = 0;  // bytes of the block behind bits
    bool mapped = false;  // the block is a memory mapping (else heap memory)
};

struct FontObject;  // text services (fonts.cpp)

struct DeviceContext : GdiObject {
    DeviceContext() : GdiObject(GdiKind::DC) {}
    DibSection* bitmap = nullptr;   // selected section, or nullptr (the default 1x1 mono)
    GdiObject* font = nullptr;      // selected font, or nullptr (the stock system font)
    COLORREF text_color = 0;        // $00BBGGRR
    int bk_mode = 2;                // OPAQUE
    COLORREF bk_color = 0x00FFFFFF;
};

// Handle <-> object. Returns nullptr for 0 or an unknown handle.
GdiObject* LookupGdiObject(HANDLE handle);
HANDLE RegisterGdiObject(GdiObject* object);
DeviceContext* LookupDC(HDC dc);
DibSection* LookupBitmap(HBITMAP bitmap);

// Handles of the stock objects that a DC holds when nothing else is selected.
HGDIOBJ DefaultBitmapHandle();
// Set by the text services: the stock SYSTEM_FONT handle (0 until fonts exist).
HGDIOBJ StockSystemFontHandle();

}  // namespace platform
