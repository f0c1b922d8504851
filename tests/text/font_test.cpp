// The window library's font object and canvas: attributes, change event and
// owner lock, handle lifetime and quality, canvas measuring.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "text_surface.h"

using namespace platform;

// The default height of -11 converts to 8 points at 96 pixels per inch (11 * 72 / 96 = 8.25, kept
// as 8), and each case below must survive the round trip from points to height and back.
TEST(Font, DefaultsAndPointPixelConversion) {
    TFont font;
    EXPECT_EQ(font.PixelsPerInch(), 96);
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Size(), 8);
    EXPECT_EQ(font.Color(), clWindowText);
    EXPECT_EQ(font.Quality(), DEFAULT_QUALITY);
    struct Case {
        int32_t points, height;
    };
    // Positive points give a negative height (36 * 96 / 72 = 48, so -48). The 1-point case shows
    // 1.33 pixels kept as -1. Negative points map to a positive height, so the sign carries
    // through.
    for (const Case c : {Case{36, -48}, Case{576, -768}, Case{9, -12}, Case{1, -1}, Case{-12, 16}}) {
        font.SetSize(c.points);
        EXPECT_EQ(font.Height(), c.height) << c.points;
        EXPECT_EQ(font.Size(), c.points) << c.points;
    }
}

// Seven setters plus one Assign must each fire OnChange exactly once, so the expected count is 8.
// Each event must run while the font holds the owner's critical section.
TEST(Font, EveryChangeFiresUnderTheOwnerLock) {
    TFont font;
    TRTLCriticalSection owner;
    font.OwnerCriticalSection = &owner;
    int fired = 0;
    bool locked_elsewhere = true;
    font.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &font);
        ++fired;
        // Another thread must not get the owner lock while the event runs.
        std::thread probe([&] {
            if (owner.mutex.try_lock()) {
                locked_elsewhere = false;
                owner.mutex.unlock();
            }
        });
        probe.join();
    };
    font.SetName("Liberation Serif");
    font.SetSize(20);
    font.SetHeight(-30);
    font.SetStyle(fsBold | fsItalic);
    font.SetColor(clRed);
    font.SetCharset(HANGUL_CHARSET);
    font.SetPitch(fpFixed);
    TFont other;
    font.Assign(&other);
    EXPECT_EQ(fired, 8);
    EXPECT_TRUE(locked_elsewhere);
    EXPECT_EQ(font.Name(), other.Name());
}

// Each SetSize replaces the handle while the old one is still selected in the DC. The old handle
// may only be deleted once the change event has deselected it.
TEST(Font, OldHandleGoesAfterObserversReleasedIt) {
    // An observer that keeps the handle selected in a DC (as a bitmap does)
    // and takes it out on the change event: no handle may leak.
    text_test::Surface surface(8, 8);
    TFont font;
    font.OnChange = [&](TObject*) { SelectObject(surface.dc, GetStockObject(SYSTEM_FONT)); };
    SelectObject(surface.dc, font.Handle());
    // Taken while exactly one font handle exists and is selected; after twenty size changes the
    // count must be the same again.
    const int live = LiveGdiObjects();
    for (int i = 0; i < 20; ++i) {
        font.SetSize(10 + i);
        SelectObject(surface.dc, font.Handle());
    }
    EXPECT_EQ(LiveGdiObjects(), live);
    SelectObject(surface.dc, GetStockObject(SYSTEM_FONT));
}

// SetHandle takes the name, height, weight and pitch from the handle's LOGFONT. Colour is not part
// of a font handle, so the colour set earlier stays.
TEST(Font, AdoptedHandleLendsItsQualityUntilTheNextChange) {
    TFont font;
    font.SetName("DejaVu Serif");
    font.SetStyle(fsItalic);
    const TColor color = clRed;
    font.SetColor(color);
    LOGFONTA lf;
    lf.lfHeight = -21;
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strncpy(lf.lfFaceName, "Liberation Mono", LF_FACESIZE - 1);
    const HFONT handle = CreateFontIndirectA(&lf);
    int fired = 0;
    font.OnChange = [&](TObject*) { ++fired; };
    font.SetHandle(handle);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(font.Handle(), handle);
    EXPECT_EQ(font.Name(), "Liberation Mono");
    EXPECT_EQ(font.Height(), -21);
    // The adopted handle's attributes replace the italic style set earlier, so only bold remains.
    EXPECT_EQ(font.Style(), fsBold);
    EXPECT_EQ(font.Pitch(), fpFixed);
    EXPECT_EQ(font.Color(), color);
    EXPECT_EQ(font.Quality(), NONANTIALIASED_QUALITY);
    // A copy keeps the quality; a size change goes back to the default.
    TFont copy;
    copy.Assign(&font);
    EXPECT_EQ(copy.Quality(), NONANTIALIASED_QUALITY);
    LOGFONTA built;
    ASSERT_TRUE(GetFontLogFont(copy.Handle(), &built));
    EXPECT_EQ(built.lfQuality, NONANTIALIASED_QUALITY);
    // A size change builds a new handle from the font's attributes, and the adopted quality is
    // dropped for the default.
    copy.SetSize(30);
    ASSERT_TRUE(GetFontLogFont(copy.Handle(), &built));
    EXPECT_EQ(built.lfQuality, DEFAULT_QUALITY);
}

TEST(Canvas, MeasuresInItsFontAndLocksReentrantly) {
    TBitmap bitmap;
    bitmap.SetSize(8, 8);
    TCanvas* canvas = bitmap.Canvas();
    // Locking twice from one thread must not deadlock; the two Unlock calls below balance it.
    canvas->Lock();
    canvas->Lock();
    canvas->Font()->SetName("DejaVu Sans");
    canvas->Font()->SetSize(12);
    const TSize small = canvas->TextExtent("Hello");
    canvas->Font()->SetSize(24);
    const TSize large = canvas->TextExtent("Hello");
    EXPECT_EQ(large, canvas->TextExtentW(u"Hello"));
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy);
    text_test::Surface surface(8, 8);
    // Measuring the same handle on an unrelated surface must agree with the canvas.
    SelectObject(surface.dc, canvas->Font()->Handle());
    TSize direct;
    GetTextExtentPoint32A(surface.dc, "Hello", 5, &direct);
    EXPECT_EQ(direct, large);
    SelectObject(surface.dc, GetStockObject(SYSTEM_FONT));
    canvas->Unlock();
    canvas->Unlock();
    // A canvas bound to no bitmap measures every text as an empty size.
    TCanvas unbound;
    EXPECT_EQ(unbound.TextExtent("Hello"), (TSize{}));
}
