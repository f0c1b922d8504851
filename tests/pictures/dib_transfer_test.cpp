// The one-to-one device-independent transfer that copies a bitmap onto a
// platform bitmap: clipped at every edge, top-down and bottom-up sources.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"

// Each case copies part of a 5 x 4 source onto a 6 x 5 target filled with 0x11111111. Every target
// pixel inside the clipped overlap must hold its source pixel, and every other pixel must keep the
// fill.
TEST(StretchDIBits, OneToOneCopiesOnlyTheClippedOverlap) {
    constexpr int32_t kSrcW = 5, kSrcH = 4, kDstW = 6, kDstH = 5;
    std::vector<uint32_t> source(kSrcW * kSrcH);
    // Adding the index to 0xA0000000 makes every source pixel distinct, so a pixel copied from the
    // wrong place shows.
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0xA0000000u + static_cast<uint32_t>(i);
    struct Case {
        int32_t x, y, src_x, src_y, w, h;
        bool bottom_up;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 5, 4, false}, {0, 0, 0, 0, 5, 4, true},  {-2, -1, 0, 0, 5, 4, false},
        {3, 2, 0, 0, 5, 4, true},  {1, 1, 2, 1, 3, 3, false}, {0, 0, -1, -1, 5, 4, false},
        {4, 3, 0, 0, 9, 9, true},  {7, 0, 0, 0, 5, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " from " << c.src_x << "," << c.src_y << " "
                                          << c.w << "x" << c.h << (c.bottom_up ? " bottom-up" : " top-down"));
        platform::TBitmap target;
        target.SetSize(kDstW, kDstH);
        for (int32_t y = 0; y < kDstH; ++y)
            for (int32_t x = 0; x < kDstW; ++x) target.ScanLine(y)[x] = 0x11111111;
        platform::BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = kSrcW;
        // A negative biHeight marks the source as top-down, a positive one as bottom-up.
        info.bmiHeader.biHeight = c.bottom_up ? kSrcH : -kSrcH;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        // Rows of a bottom-up source are stored last row first.
        std::vector<uint32_t> stored(source);
        if (c.bottom_up)
            for (int32_t y = 0; y < kSrcH; ++y)
                for (int32_t x = 0; x < kSrcW; ++x) stored[y * kSrcW + x] = source[(kSrcH - 1 - y) * kSrcW + x];
        // Source and destination sizes are the same, so the transfer is one-to-one, with no
        // stretching.
        platform::StretchDIBits(target.Canvas()->Handle(), c.x, c.y, c.w, c.h, c.src_x, c.src_y, c.w, c.h,
                                stored.data(), &info, platform::DIB_RGB_COLORS, platform::SRCCOPY);
        for (int32_t y = 0; y < kDstH; ++y)
            for (int32_t x = 0; x < kDstW; ++x) {
                // The target pixel is mapped back to the source. In case {1,1,2,1,3,3}, target
                // (1,1) reads source (2,1), which is index 7.
                const int32_t sx = x - c.x + c.src_x, sy = y - c.y + c.src_y;
                // Source coordinates outside 0..4 and 0..3 exclude a pixel too. So the case with
                // source origin -1,-1 leaves target row 0 and column 0 filled, and the case at x 7
                // changes nothing.
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && sx >= 0 &&
                                    sx < kSrcW && sy >= 0 && sy < kSrcH;
                const uint32_t expected = inside ? source[sy * kSrcW + sx] : 0x11111111u;
                ASSERT_EQ(target.ScanLine(y)[x], expected) << "at " << x << "," << y;
            }
    }
}
