// Shared helpers of the text tests: a section selected into its own DC, fonts
// made from a few attributes, and ink measurement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/types.h"
#include "platform/gdi/gdi.h"
#include "platform/text/fonts.h"

namespace text_test {

// A w x h 32-bit section selected into its own DC, filled with `fill`.
struct Surface {
    platform::HBITMAP section = 0;
    platform::HDC dc = 0;
    uint32_t* bits = nullptr;
    int32_t w, h;
    Surface(int32_t width, int32_t height, uint32_t fill = 0) : w(width), h(height) {
        platform::BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = 40;
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = -h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        section = platform::CreateDIBSection(0, &bmi, platform::DIB_RGB_COLORS, &p, 0, 0);
        bits = static_cast<uint32_t*>(p);
        dc = platform::CreateCompatibleDC(0);
        platform::SelectObject(dc, section);
        Fill(fill);
    }
    ~Surface() {
        platform::DeleteDC(dc);
        platform::DeleteObject(section);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    void Fill(uint32_t value) {
        for (int32_t i = 0; i < w * h; ++i) bits[i] = value;
    }
    uint32_t& at(int32_t x, int32_t y) { return bits[y * w + x]; }
};

// The bounding box of pixels that differ from `background`; empty (Right <=
// Left) when none do.
inline platform::TRect InkBox(const uint32_t* bits, int32_t w, int32_t h, uint32_t background) {
    platform::TRect box{w, h, 0, 0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (bits[y * w + x] != background) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

inline int CountDiffering(const uint32_t* bits, int32_t count, uint32_t background) {
    int n = 0;
    for (int32_t i = 0; i < count; ++i) n += bits[i] != background ? 1 : 0;
    return n;
}

inline platform::HFONT MakeFont(const char* face, int32_t height, int32_t weight = platform::FW_NORMAL,
                                uint8_t quality = platform::DEFAULT_QUALITY, bool italic = false) {
    platform::LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfQuality = quality;
    std::strncpy(lf.lfFaceName, face, platform::LF_FACESIZE - 1);
    return platform::CreateFontIndirectA(&lf);
}

}  // namespace text_test
