// The drawing services the engine relies on: device-independent bitmap
// sections, memory device contexts, object selection, block transfers, system
// colours and palettes. Handles name objects kept by this layer (gdi_objects.h).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace platform {

// Creates a 32-bit section of bmi's width and |height| (negative height: top
// down; positive: bottom up). Returns the section and its pixel memory in
// *bits, or 0 and *bits = nullptr when the byte size does not fit in a signed
// 32-bit integer or the memory cannot be had. The pixels start zeroed: no
// pixel of a section deleted before shows in a new one.
//
// Builds with AddressSanitizer (or PHOTOSTAMP_EXACT_SECTIONS defined) take
// each section straight from the heap at its exact byte size and free it on
// deletion, so the sanitizer sees a write past the last pixel or into a
// deleted section. Other builds round large sections up and keep a few for
// reuse (see gdi.cpp).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, uint32_t usage, void** bits,
                         HANDLE section, uint32_t offset);
// Byte size of a width x height section of 32-bit pixels, or -1 when a side
// is not positive or the size does not fit in a signed 32-bit integer.
// Checked before multiplying, so any pair of 64-bit sides is safe.
int64_t SectionBytes(int64_t width, int64_t height);

// A memory device context compatible with the screen (dc must be 0 or a DC).
HDC CreateCompatibleDC(HDC dc);
// Selects a bitmap or font into a device context; returns the object it
// replaces (the DC's default object when none was selected), 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteDC(HDC dc);
// Deletes a bitmap, font or palette; stock objects and objects still selected
// into a device context are not deleted (false).
bool DeleteObject(HGDIOBJ object);

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src,
            int32_t src_x, int32_t src_y, uint32_t rop);
// Nearest-pixel stretching copy.
bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src,
                int32_t src_x, int32_t src_y, int32_t src_width, int32_t src_height,
                uint32_t rop);
// Copies pixels described by bmi (32 bits per pixel, top-down or bottom-up)
// onto a device context, nearest-pixel when the sizes differ. Returns the
// number of rows copied.
int32_t StretchDIBits(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t src_x, int32_t src_y, int32_t src_width, int32_t src_height,
                      const void* bits, const BITMAPINFO* bmi, uint32_t usage, uint32_t rop);

// System colours (COLOR_* indices); the values are fixed on this platform.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNTEXT = 18;
COLORREF GetSysColor(int index);

struct LOGPALETTE {
    uint16_t palVersion = 0;
    uint16_t palNumEntries = 0;
    PALETTEENTRY palPalEntry[256];
};
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Reads entries back from a palette (for tests and the picture objects).
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           PALETTEENTRY* entries);

// Test hook: the next `count` calls of the named service fail as if the
// system had no resources left (SelectObject: selections of bitmaps). Used to test the engine's failure paths.
enum class GdiFailure { DIBSection, CompatibleDC, SelectObject };
void FailNextGdiCalls(GdiFailure which, int count);
// Number of live GDI objects (sections, DCs, fonts, palettes): leak checks.
int LiveGdiObjects();

}  // namespace platform
