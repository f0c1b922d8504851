// The drawing-service stand-in: sections, device contexts, selection and the
// block transfers the engine relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"

using namespace platform;

namespace {

// Builds a 40-byte header for a 32-bit, single-plane DIB. Callers pass a negative height for
// top-down rows and a positive one for bottom-up rows.
BITMAPINFO Header(int32_t w, int32_t h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    return bmi;
}

// A section of w x h selected into its own DC.
struct Surface {
    HBITMAP section = 0;
    HDC dc = 0;
    uint32_t* bits = nullptr;
    int32_t w, h;
    // The constructor creates the section and a DC, then selects the section into that DC. None of
    // these calls is checked for failure.
    Surface(int32_t width, int32_t height) : w(width), h(height) {
        const BITMAPINFO bmi = Header(w, -h);
        void* p = nullptr;
        section = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &p, 0, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(0);
        SelectObject(dc, section);
    }
    // The DC goes first, because a section that is still selected cannot be deleted.
    ~Surface() {
        DeleteDC(dc);
        DeleteObject(section);
    }
    // With 32-bit pixels a row is exactly w values, so no padding enters the index.
    uint32_t& at(int x, int y) { return bits[y * w + x]; }
};

}  // namespace

TEST(Gdi, SectionLimitsAndAlignment) {
    void* bits = reinterpret_cast<void*>(1);
    // 32768 * 16384 * 4 bytes is 2^31. Refusing it must also reset bits, which starts as 1 to show
    // that reset.
    BITMAPINFO bmi = Header(32768, -16384);  // 2 GiB
    EXPECT_EQ(CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0), 0u);
    EXPECT_EQ(bits, nullptr);
    bmi = Header(0, -5);
    EXPECT_EQ(CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0), 0u);
    bmi = Header(3, -5);
    const HBITMAP section = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_NE(section, 0u);
    // Pixel memory must be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % 16, 0u);
    EXPECT_TRUE(DeleteObject(section));
    EXPECT_FALSE(DeleteObject(section));  // stale handle
}

// Sizes come from outside input: no pair of sides may overflow the byte count.
TEST(Gdi, SectionSizesAreChecked) {
    struct Case {
        int64_t w, h, bytes;
    };
    // A result of -1 marks a refused size. The largest accepted total is at most INT32_MAX:
    // 23170^2 * 4 = 2147395600 is allowed, while 23171^2 * 4 = 2147580964 is not. A zero or
    // negative side is refused as well.
    const Case cases[] = {
        {3, 5, 60},
        {1, 536870911, 2147483644},
        {1, 536870912, -1},
        {23170, 23170, 2147395600},
        {23171, 23171, -1},
        {1701799540, 1717923686, -1},
        {0x7FFFFFFF, 0x80000000, -1},
        {INT64_MAX, INT64_MAX, -1},
        {0, 5, -1},
        {-4, 5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(SectionBytes(c.w, c.h), c.bytes) << c.w << " x " << c.h;

    void* bits = reinterpret_cast<void*>(1);
    BITMAPINFO bmi = Header(1701799540, -1717923686);
    EXPECT_EQ(CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0), 0u);
    EXPECT_EQ(bits, nullptr);
    // An INT32_MIN height cannot be negated within 32 bits, and the request is refused.
    bmi = Header(0x7FFFFFFF, INT32_MIN);
    EXPECT_EQ(CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define PHOTOSTAMP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHOTOSTAMP_TEST_ASAN 1
#endif
#endif

// Under AddressSanitizer a section is exactly its pixels: one pixel past the
// last row, or a pixel of a deleted section, is caught.
TEST(GdiDeathTest, SanitizerSeesSectionBounds) {
#if defined(PHOTOSTAMP_TEST_ASAN)
    // The threadsafe style re-runs the test binary in the child process for each death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [w, h] : {std::pair{3, 5}, std::pair{1000, 700}}) {
        const BITMAPINFO bmi = Header(w, -h);
        void* bits = nullptr;
        const HBITMAP section = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(section, 0u);
        volatile uint32_t* pixels = static_cast<uint32_t*>(bits);
        // The volatile pointer makes each store really happen, so the sanitizer sees it. Index w *
        // h - 1 is the last pixel, and w * h is the first byte past the section.
        pixels[w * h - 1] = 1;
        EXPECT_DEATH(pixels[w * h] = 1, "heap-buffer-overflow");
        DeleteObject(section);
        EXPECT_DEATH(pixels[0] = 1, "heap-use-after-free");
    }
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

TEST(Gdi, SelectionReturnsThePreviousObject) {
    // The live object count at the end must equal this one, so nothing leaks.
    const int live = LiveGdiObjects();
    BITMAPINFO bmi = Header(2, -2);
    void* bits;
    const HBITMAP a = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
    const HBITMAP b = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
    const HDC dc = CreateCompatibleDC(0);
    // A new DC has an original object selected. It must be selected back before b can be freed.
    const HGDIOBJ original = SelectObject(dc, a);
    EXPECT_NE(original, 0u);
    EXPECT_EQ(SelectObject(dc, b), a);
    EXPECT_FALSE(DeleteObject(b));  // still selected
    EXPECT_EQ(SelectObject(dc, original), b);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(SelectObject(dc, 12345), 0u);  // unknown handle
    EXPECT_EQ(SelectObject(0, a), 0u);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_EQ(LiveGdiObjects(), live);
}

TEST(Gdi, BlockTransfersCopyAndClip) {
    Surface src(4, 3), dst(5, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.at(x, y) = 0xFF000000u | (y << 8) | x;
    std::fill_n(dst.bits, 25, 0u);
    // Only the 2 x 2 part at (3,3) to (4,4) fits in the 5 x 5 target. dst(4,4) receives src(1,1),
    // which is 0xFF000101.
    EXPECT_TRUE(BitBlt(dst.dc, 3, 3, 4, 3, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.at(3, 3), 0xFF000000u);
    EXPECT_EQ(dst.at(4, 4), 0xFF000101u);
    EXPECT_EQ(dst.at(2, 3), 0u);

    // Stretching doubles each pixel (nearest).
    Surface big(8, 6);
    EXPECT_TRUE(StretchBlt(big.dc, 0, 0, 8, 6, src.dc, 0, 0, 4, 3, SRCCOPY));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(big.at(x, y), src.at(x / 2, y / 2));

    // StretchDIBits reads bottom-up rows and keeps all four bytes.
    std::vector<uint32_t> rows{0x11111111, 0x22222222, 0x33333333, 0x44444444};  // 2 x 2, bottom row first
    const BITMAPINFO bmi = Header(2, 2);
    // The return value 2 is the number of scan lines. Rows arrive bottom-up, so rows[2] lands at
    // (0,0) and rows[1] at (1,1).
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, rows.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(dst.at(0, 0), 0x33333333u);
    EXPECT_EQ(dst.at(1, 1), 0x22222222u);
}

TEST(Gdi, SystemColoursAndFailureHook) {
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0x00F0F0F0u);
    // Only the next single CreateCompatibleDC fails, and the call after it succeeds again.
    FailNextGdiCalls(GdiFailure::CompatibleDC, 1);
    EXPECT_EQ(CreateCompatibleDC(0), 0u);
    const HDC dc = CreateCompatibleDC(0);
    EXPECT_NE(dc, 0u);
    DeleteDC(dc);
}
