// Colour values, fixed point, rectangles and the integer and memory helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/color32.h"
#include "platform/gdi/gdi.h"

using namespace picture;

// Color32 moves the low (red) byte of a Windows colour into bits 16-23, moves blue down to bits
// 0-7, and sets alpha to 0xFF. For example, 0x000000FF becomes 0xFFFF0000.
TEST(Color32, ConstructionAndDecomposition) {
    EXPECT_EQ(Color32(0x000000FF), 0xFFFF0000u);   // pure red
    EXPECT_EQ(Color32(0x020000FF), 0xFFFF0000u);   // palette-relative: top byte dropped
    EXPECT_EQ(Color32(static_cast<TColor>(0x8000000F)), 0xFFF0F0F0u);  // system colour: button face
    // ColorSwap only reorders the channels, even for a system-colour value: the low byte 0x0F
    // becomes red, and the top byte is replaced by an opaque alpha.
    EXPECT_EQ(ColorSwap(static_cast<TColor>(0x8000000F)), 0xFF0F0000u);  // not looked up
    // The channel arguments are red, green, blue, alpha, yet alpha lands in the top byte: 1, 2, 3,
    // 4 gives 0x04010203.
    EXPECT_EQ(Color32(1, 2, 3, 4), 0x04010203u);
    // The first argument is repeated into all three colour channels, and the second becomes alpha.
    EXPECT_EQ(Gray32(0x80, 0x40), 0x40808080u);
    // WinColor drops alpha and swaps red and blue back, so 0x80FF0000 (red with alpha 0x80)
    // becomes 0x000000FF.
    EXPECT_EQ(WinColor(0x80FF0000u), 0x000000FF);
    // Only opaque colours survive the round trip, because WinColor discards alpha and Color32 puts
    // back 0xFF.
    for (TColor32 c : {0xFF123456u, 0xFF000000u, 0xFFFFFFFFu, 0xFFABCDEFu}) EXPECT_EQ(Color32(WinColor(c)), c);

    TPalette32 palette{};
    palette[7] = 0x12345678;
    // A palette lookup returns the stored entry unchanged, alpha included.
    EXPECT_EQ(Color32(7, palette), 0x12345678u);
    EXPECT_EQ(ArrayOfColor32({1, 2, 3}), (TArrayOfColor32{1, 2, 3}));
    uint8_t r, g, b, a;
    // The channels are split from an ARGB word, so 0x11223344 gives red 0x22, green 0x33, blue
    // 0x44 and alpha 0x11.
    Color32ToRGBA(0x11223344u, r, g, b, a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0x22, 0x33, 0x44, 0x11}));
}

TEST(Color32, IntensityAndAlpha) {
    EXPECT_EQ(Intensity(0xFFFFFFFFu), 255);
    // Pure red, green and blue give 60, 173 and 20, which sum to 253, while white gives 255. So
    // the result is not the sum of per-channel results.
    EXPECT_EQ(Intensity(0xFFFF0000u), 60);
    EXPECT_EQ(Intensity(0xFF00FF00u), 173);
    EXPECT_EQ(Intensity(0xFF0000FFu), 20);
    EXPECT_EQ(Intensity(0xFF808080u), 128);
    EXPECT_EQ(Intensity(0x00FFFFFFu), 255);  // alpha ignored
    // The new alpha is clamped to 0..255 (-5 becomes 0, 300 becomes 255), and the colour bits are
    // kept.
    EXPECT_EQ(SetAlpha(0xFF123456u, -5), 0x00123456u);
    EXPECT_EQ(SetAlpha(0x00123456u, 300), 0xFF123456u);
    EXPECT_EQ(SetAlpha(0xFF123456u, 0x42), 0x42123456u);
}

TEST(Color32, HslRoundTrip) {
    EXPECT_EQ(HSLtoRGB(0.0f, 0.0f, 0.5f), 0xFF808080u);  // 127.5 rounds to 128
    EXPECT_EQ(HSLtoRGB(0.0f, 1.0f, 0.5f), 0xFFFF0000u);
    EXPECT_EQ(HSLtoRGB(1.0f / 3.0f, 1.0f, 0.5f), 0xFF00FF00u);
    float h, s, l;
    // A grey has no hue and no saturation; both come back exactly zero.
    RGBtoHSL(0xFF646464u, h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    // Pure colours survive the round trip exactly; other colours within one step.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Alpha is forced opaque, and only the three colour bytes are compared after the round
        // trip.
        const TColor32 c = 0xFF000000u | (rng() & 0xFFFFFF);
        RGBtoHSL(c, h, s, l);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
        const TColor32 back = HSLtoRGB(h, s, l);
        for (int shift : {0, 8, 16}) {
            EXPECT_LE(std::abs(static_cast<int>((back >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)), 1)
                << std::hex << c;
        }
    }
}

TEST(Color32, WinPaletteHoldsTheColours) {
    TPalette32 palette;
    // Red rises with the index, blue falls, and green and alpha are fixed. Entry 200 is therefore
    // red 200, green 0x10, blue 55.
    for (int i = 0; i < 256; ++i) palette[i] = Color32(static_cast<uint8_t>(i), 0x10, static_cast<uint8_t>(255 - i), 0x80);
    const platform::HPALETTE handle = WinPalette(palette);
    ASSERT_NE(handle, 0u);
    platform::PALETTEENTRY entries[256];
    ASSERT_EQ(platform::GetPaletteEntries(handle, 0, 256, entries), 256u);
    EXPECT_EQ(entries[200].peRed, 200);
    EXPECT_EQ(entries[200].peGreen, 0x10);
    EXPECT_EQ(entries[200].peBlue, 55);
    // The alpha of 0x80 is not carried into the GDI entry; its flags stay 0.
    EXPECT_EQ(entries[200].peFlags, 0);
    // The palette handle belongs to the caller, so the test frees it.
    EXPECT_TRUE(platform::DeleteObject(handle));
}

TEST(FixedPoint, Examples) {
    // The values are 16.16 fixed point, with 0x10000 equal to 1.0. FixedRound rounds a half down:
    // 0.5 gives 0, 1.5 gives 1 and -0.5 gives -1.
    EXPECT_EQ(FixedRound(0x8000), 0);
    EXPECT_EQ(FixedRound(0x18000), 1);
    EXPECT_EQ(FixedRound(-0x8000), -1);
    // One third in 16.16 is 21845.33, which is truncated to 0x5555.
    EXPECT_EQ(FixedDiv(1, 3), 0x5555);
    // 2.0 times 1.5 equals 3.0.
    EXPECT_EQ(FixedMul(0x20000, 0x18000), 0x30000);
    EXPECT_EQ(Fixed(1.5f), 0x18000);
    EXPECT_EQ(Fixed(3), 0x30000);
    EXPECT_EQ(Fixed(-2), -0x20000);
    // Halves to even: 0.5 / 65536 and 1.5 / 65536.
    EXPECT_EQ(Fixed(0.5f / 65536.0f), 0);
    EXPECT_EQ(Fixed(1.5f / 65536.0f), 2);
    // The smallest negative fraction floors to -1, the smallest positive one ceils to 1, and an
    // exact -1.0 stays -1.
    EXPECT_EQ(FixedFloor(-1), -1);
    EXPECT_EQ(FixedCeil(1), 1);
    EXPECT_EQ(FixedCeil(-0x10000), -1);
}

TEST(FixedPoint, RoundingsAgainstReference) {
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        const int32_t v = static_cast<int32_t>(rng());
        const double x = static_cast<double>(v) / 65536.0;
        EXPECT_EQ(FixedFloor(v), static_cast<int32_t>(std::floor(x)));
        EXPECT_EQ(FixedCeil(v), static_cast<int32_t>(std::ceil(x)));
        // ceil(x - 0.5) matches rounding to nearest with halves going toward negative infinity,
        // which is the rule shown above.
        EXPECT_EQ(FixedRound(v), static_cast<int32_t>(std::ceil(x - 0.5)));  // a half rounds down
        const int32_t w = static_cast<int32_t>(rng() % 0x7FFFF) - 0x3FFFF;
        // The reference keeps the exact 64-bit product, shifts it arithmetically by 16 and keeps
        // the low 32 bits. Products beyond the int32 range therefore wrap rather than saturate.
        EXPECT_EQ(FixedMul(v, w), static_cast<int32_t>(static_cast<uint32_t>(
                                      static_cast<uint64_t>((static_cast<int64_t>(v) * w) >> 16))));
    }
}

TEST(Points, Conversions) {
    // Float points round halves to even (2.5 gives 2, 3.5 gives 4), while fixed points use
    // FixedRound (0.5 gives 0, 1.5 gives 1).
    EXPECT_EQ(Point(TFloatPoint{2.5f, 3.5f}), (TPoint{2, 4}));
    EXPECT_EQ(Point(TFixedPoint{0x8000, 0x18000}), (TPoint{0, 1}));
    EXPECT_EQ(FixedPoint(TPoint{1, -1}), (TFixedPoint{0x10000, -0x10000}));
    EXPECT_EQ(FixedPoint(0.25f, -0.5f), (TFixedPoint{0x4000, -0x8000}));
    EXPECT_EQ(FloatPoint(TFixedPoint{0x18000, -0x4000}), (TFloatPoint{1.5f, -0.25f}));
    EXPECT_EQ(FloatPoint(TPoint{3, 4}), (TFloatPoint{3.0f, 4.0f}));
}

TEST(Rects, MakeRectRoundings) {
    const TFloatRect fr{0.2f, 0.2f, 3.7f, 3.7f};
    // rrClosest rounds each edge, and rrOutside floors left/top and ceils right/bottom. Both turn
    // 0.2..3.7 into 0..4.
    EXPECT_EQ(MakeRect(fr, rrClosest), (TRect{0, 0, 4, 4}));
    EXPECT_EQ(MakeRect(fr, rrOutside), (TRect{0, 0, 4, 4}));
    EXPECT_EQ(MakeRect(fr, rrInside), (TRect{1, 1, 4, 4}));
    const TFixedRect fx = FixedRect(fr);
    // In fixed point, rrInside ceils left/top and floors right/bottom: 0.2 gives 1 and 3.7 gives
    // 3.
    EXPECT_EQ(MakeRect(fx, rrInside), (TRect{1, 1, 3, 3}));
    EXPECT_EQ(MakeRect(fx, rrOutside), (TRect{0, 0, 4, 4}));
    EXPECT_EQ(MakeRect(fx, rrClosest), (TRect{0, 0, 4, 4}));
    // rrInside never inverts.
    EXPECT_EQ(MakeRect(TFloatRect{2.5f, 2.5f, 2.2f, 2.2f}, rrInside), (TRect{3, 3, 3, 3}));
    // Left ceils to 3 and right floors to 2, so right and bottom are raised to 3, giving an empty
    // rectangle rather than an inverted one.
    EXPECT_EQ(MakeRect(FixedRect(TFloatRect{2.2f, 2.2f, 2.5f, 2.5f}), rrInside), (TRect{3, 3, 3, 3}));
    // rrClosest rounds halves to even (0.5 to 0, 1.5 to 2, 2.5 to 2, -0.5 to 0) and leaves an
    // inverted rectangle inverted.
    EXPECT_EQ(MakeRect(TFloatRect{0.5f, 1.5f, 2.5f, -0.5f}, rrClosest), (TRect{0, 2, 2, 0}));
    EXPECT_EQ(FixedRect(TRect{1, 2, 3, 4}), (TFixedRect{0x10000, 0x20000, 0x30000, 0x40000}));
    // Each fixed value is divided by 65536: 0x8000 gives 0.5 and 0x28000 gives 2.5.
    EXPECT_EQ(FloatRect(TFixedRect{0x8000, 0, 0x10000, 0x28000}), (TFloatRect{0.5f, 0, 1, 2.5f}));
}

// Floats outside the integer range (and NaN) get a defined answer wherever
// they become integers: the nearest end of the range, NaN 0.
TEST(FloatToInteger, OutOfRangeSaturates) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        double value;
        int32_t expected;
    };
    // Conversion truncates toward zero, so -1.75 gives -1 and 2147483646.9 gives 2147483646.
    const Case cases[] = {{0.0, 0},          {-1.75, -1},      {2147483646.9, 2147483646}, {2147483647.0, kMax},
                          {3e9, kMax},       {-2147483648.0, kMin}, {-3e9, kMin},           {inf, kMax},
                          {-inf, kMin},      {nan, 0}};
    for (const Case& c : cases) EXPECT_EQ(SaturateToInt32(c.value), c.expected) << c.value;

    // 40000 × 65536 exceeds INT32_MAX, so the fixed value saturates.
    EXPECT_EQ(Fixed(40000.0f), kMax);
    EXPECT_EQ(Fixed(-40000.0f), kMin);
    EXPECT_EQ(Fixed(nan), 0);
    EXPECT_EQ(FixedPoint(1e10f, -inf), (TFixedPoint{kMax, kMin}));
    // -32768.5 × 65536 lies below INT32_MIN, and 32768.0 × 65536 is 2^31, one above INT32_MAX.
    // Both saturate, and NaN becomes 0.
    EXPECT_EQ(FixedRect(FloatRect(-32768.5f, nan, 32768.0f, 1.0f)), (TFixedRect{kMin, 0, kMax, 0x10000}));
    EXPECT_EQ(Point(FloatPoint(3e9f, -3e9f)), Point(kMax, kMin));
    // NaN becomes 0, and 2.5 rounds to even, giving 2.
    EXPECT_EQ(Point(FloatPoint(nan, 2.5f)), Point(0, 2));
    const TFloatRect huge = FloatRect(-1e10f, nan, 1e10f, inf);
    // Every rounding mode agrees once the edges saturate: infinity becomes INT32_MAX and NaN
    // becomes 0.
    for (TRectRounding rounding : {rrClosest, rrOutside, rrInside})
        EXPECT_EQ(MakeRect(huge, rounding), MakeRect(kMin, 0, kMax, kMax)) << rounding;
}

TEST(Rects, IntersectionAndTests) {
    TRect r;
    // Rectangles that only share an edge still return true, with a zero-width result. False comes
    // only when the overlap would be inverted, and then the result is zeroed.
    EXPECT_TRUE(IntersectRect(r, TRect{0, 0, 10, 10}, TRect{10, 0, 20, 10}));
    EXPECT_EQ(r, (TRect{10, 0, 10, 10}));
    EXPECT_TRUE(IsRectEmpty(r));
    EXPECT_FALSE(IntersectRect(r, TRect{0, 0, 10, 10}, TRect{11, 0, 20, 10}));
    EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
    r = TRect{0, 0, 10, 10};
    // The output may be one of the inputs; both inputs are read before r is written.
    EXPECT_TRUE(IntersectRect(r, r, TRect{5, -5, 15, 5}));  // result aliases an input
    EXPECT_EQ(r, (TRect{5, 0, 10, 5}));
    TFloatRect fr;
    EXPECT_FALSE(IntersectRectF(fr, TFloatRect{0, 0, 1, 1}, TFloatRect{2, 2, 3, 3}));
    EXPECT_EQ(fr, (TFloatRect{0, 0, 0, 0}));

    // A rectangle is empty when right <= left or bottom <= top, so an inverted one also counts as
    // empty.
    EXPECT_TRUE(IsRectEmpty(TRect{5, 5, 5, 9}));
    EXPECT_TRUE(IsRectEmpty(TRect{5, 5, 2, 9}));
    EXPECT_FALSE(IsRectEmpty(TRect{5, 5, 6, 6}));
    // Containment is half-open: left and top are inside, while right and bottom are outside.
    EXPECT_TRUE(PtInRect(TRect{0, 0, 10, 10}, TPoint{0, 9}));
    EXPECT_FALSE(PtInRect(TRect{0, 0, 10, 10}, TPoint{10, 5}));
    EXPECT_FALSE(PtInRect(TRect{0, 0, 10, 10}, TPoint{5, 10}));
    r = TRect{1, 2, 3, 4};
    // Each side moves outward by dx and dy, so {1,2,3,4} grows to {0,0,4,6}.
    InflateRect(r, 1, 2);
    EXPECT_EQ(r, (TRect{0, 0, 4, 6}));
    OffsetRect(r, -1, 3);
    EXPECT_EQ(r, (TRect{-1, 3, 3, 9}));
}

TEST(IntegerHelpers, ClampConstrainAndClip) {
    EXPECT_EQ(Clamp(-1), 0);
    EXPECT_EQ(Clamp(256), 255);
    EXPECT_EQ(Clamp(17), 17);
    // With lo 10 above hi 0, the value 5 is below lo and is returned as 10 before hi is looked at.
    EXPECT_EQ(Constrain(5, 10, 0), 10);  // lo is tested first
    EXPECT_EQ(Constrain(50, 10, 20), 20);
    // The two bounds are ordered first, so 20 and 10 act as 10..20.
    EXPECT_EQ(SwapConstrain(5, 20, 10), 10);
    EXPECT_EQ(SwapConstrain(25, 20, 10), 20);

    int32_t a = 12, b = 3;
    // The pair is ordered (3, 12), and then the end is clipped to size - 1 = 9. The result is true
    // because the range is still non-empty.
    EXPECT_TRUE(TestClip(a, b, 10));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 9);
    a = 10, b = 15;
    // After ordering, 15 is clipped to 9, which falls below the start of 10, so the range is
    // empty.
    EXPECT_FALSE(TestClip(a, b, 10));
    EXPECT_EQ(b, 9);
    a = -4, b = 30;
    // With bounds 5 and 20, the start is raised to 5 and the end is cut to 19, so the upper bound
    // is exclusive.
    EXPECT_TRUE(TestClip(a, b, 5, 20));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 19);

    // These are arithmetic shifts, which round toward negative infinity: -17 / 16 = -1.06 gives
    // -2, and -65537 / 65536 gives -2.
    EXPECT_EQ(SAR_4(-17), -2);
    EXPECT_EQ(SAR_8(-1), -1);
    EXPECT_EQ(SAR_16(-65537), -2);
    EXPECT_EQ(SAR_12(0x12345), 0x12);
}

TEST(IntegerHelpers, MulDivExamples) {
    // Halves round away from zero (2.5 gives 3, -0.5 gives -1), and 100 / 3 truncates to 33.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-1, 1, 2), -1);
    EXPECT_EQ(MulDiv(10, 10, 3), 33);
    // A zero divisor gives -1, even with a zero product.
    EXPECT_EQ(MulDiv(7, 9, 0), -1);
    EXPECT_EQ(MulDiv(0, 9, 0), -1);
    // A quotient outside int32 gives -1, yet the wide product lets INT32_MAX² / INT32_MAX come
    // back exact.
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, 1), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(MulDiv(-7, 3, 2), -11);  // -10.5 rounds away from zero
    EXPECT_EQ(MulDiv(7, -3, -2), 11);
}

TEST(IntegerHelpers, MulDivAgainstReference) {
    // Where the quotient stays well inside the signed range, MulDiv is the
    // exact product divided and rounded half away from zero.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 300000; ++i) {
        const auto a = static_cast<int32_t>(rng());
        const auto b = static_cast<int32_t>(rng() >> (rng() % 32));
        auto d = static_cast<int32_t>(rng());
        if (d == 0 || d == INT32_MIN) continue;
        const int64_t p = static_cast<int64_t>(a) * b;
        // The product's magnitude is taken in unsigned arithmetic, so the sign can be applied
        // after rounding.
        const uint64_t mag = p < 0 ? 0ull - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
        const uint64_t dm = d < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
        // Quotients of 2^30 or more are not compared.
        if (mag / dm >= (1ull << 30)) {
            continue;
        }
        uint64_t q = mag / dm;
        // Magnitudes are rounded half up. For example, 21 / 2 gives q = 10 and remainder 1, and
        // since 2 >= 2, q becomes 11.
        if (2 * (mag % dm) >= dm) ++q;
        // The sign is applied only to a non-zero quotient, so a result that rounds to zero stays
        // 0.
        const bool negative = (p < 0) != (d < 0) && q != 0;
        const int64_t expected = negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
        ASSERT_EQ(MulDiv(a, b, d), expected) << a << " * " << b << " / " << d;
    }
}

TEST(MemoryHelpers, FillAndMoveLongword) {
    std::vector<uint32_t> buffer(16, 0xDEADBEEF);
    // A count of zero or less writes nothing.
    FillLongword(buffer.data() + 2, 0, 1);
    FillLongword(buffer.data() + 2, -3, 1);
    EXPECT_EQ(buffer, std::vector<uint32_t>(16, 0xDEADBEEF));
    // The arguments are destination, count and value: five words from index 2 through 6 are set,
    // and their neighbours are left untouched.
    FillLongword(buffer.data() + 2, 5, 7);
    EXPECT_EQ(buffer[1], 0xDEADBEEFu);
    EXPECT_EQ(buffer[2], 7u);
    EXPECT_EQ(buffer[6], 7u);
    EXPECT_EQ(buffer[7], 0xDEADBEEFu);

    std::vector<uint32_t> words{1, 2, 3, 4, 5, 6, 7, 8};
    // The arguments are source, destination and count; identical ranges leave the words unchanged.
    MoveLongword(words.data(), words.data(), 8);
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Ascending copy into an overlapping higher range repeats the first words.
    MoveLongword(words.data(), words.data() + 2, 6);
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 1, 2, 1, 2, 1, 2}));
    words = {1, 2, 3, 4, 5, 6, 7, 8};
    // With the destination below the source, the overlapping ascending copy moves words 2..7
    // correctly to 0..5, and the last two stay.
    MoveLongword(words.data() + 2, words.data(), 6);
    EXPECT_EQ(words, (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 7, 8}));
    std::vector<uint32_t> target(4, 0);
    // Only count words are copied, so target[3] keeps its 0.
    MoveLongword(words.data(), target.data(), 3);
    EXPECT_EQ(target, (std::vector<uint32_t>{3, 4, 5, 0}));
}

TEST(Gamma, TableAfterStartUp) {
    // The engine environment has run the start-up, which sets gamma 0.7.
    const std::vector<int> low{GAMMA_TABLE[0], GAMMA_TABLE[1], GAMMA_TABLE[2], GAMMA_TABLE[3], GAMMA_TABLE[4]};
    // The expected entries match 255 × (i/255)^0.7 rounded. For example, entry 128 gives 157.4,
    // which rounds to 157, and entry 1 gives 5.3, which rounds to 5.
    EXPECT_EQ(low, (std::vector<int>{0, 5, 9, 11, 14}));
    EXPECT_EQ(GAMMA_TABLE[64], 97);
    EXPECT_EQ(GAMMA_TABLE[128], 157);
    EXPECT_EQ(GAMMA_TABLE[192], 209);
    EXPECT_EQ(GAMMA_TABLE[255], 255);
    // Gamma 1.0 yields the identity table.
    SetGamma(1.0f);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(GAMMA_TABLE[i], i);
    // GAMMA_TABLE is shared state, so the start-up value is put back for later tests.
    SetGamma(0.7f);
    EXPECT_EQ(GAMMA_TABLE[64], 97);
}
