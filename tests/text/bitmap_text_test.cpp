// The bitmap's font binding, measuring and the three Textout forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "text_surface.h"

using namespace picture;
using platform::TFont;
using text_test::CountDiffering;
using text_test::InkBox;

namespace {

constexpr TColor32 kPaper = 0xFF102030;

// A bitmap filled with kPaper, a 24-pixel white DejaVu Sans font, and a count
// of its change notifications.
struct Sheet {
    TBitmap32 bmp;
    int changes = 0;
    Sheet(int32_t w, int32_t h) {
        bmp.SetSize(w, h);
        bmp.Clear(kPaper);
        bmp.Font()->SetName("DejaVu Sans");
        bmp.Font()->SetHeight(-24);
        bmp.Font()->SetColor(platform::clWhite);
        bmp.OnChange = [this](TObject*) { ++changes; };
    }
    TRect Ink() const { return InkBox(bmp.Bits(), bmp.Width(), bmp.Height(), kPaper); }
    int Touched() const { return CountDiffering(bmp.Bits(), bmp.Width() * bmp.Height(), kPaper); }
    std::vector<TColor32> Pixels() const { return {bmp.Bits(), bmp.Bits() + bmp.Width() * bmp.Height()}; }
};

}  // namespace

TEST(BitmapText, FontIsBoundOnceAndReleasedOnChangeAndResize) {
    Sheet s(100, 40);
    EXPECT_EQ(s.bmp.SelectedFont(), 0u);
    s.bmp.Textout(0, 0, "a");
    const platform::HFONT first = s.bmp.SelectedFont();
    EXPECT_EQ(first, s.bmp.Font()->Handle());
    s.bmp.TextWidth("b");
    EXPECT_EQ(s.bmp.SelectedFont(), first);
    // A size change unbinds; the next operation binds the new handle.
    const int32_t narrow = s.bmp.TextWidth("MMMM");
    s.bmp.Font()->SetSize(30);
    EXPECT_EQ(s.bmp.SelectedFont(), 0u);
    EXPECT_GT(s.bmp.TextWidth("MMMM"), narrow);
    EXPECT_NE(s.bmp.SelectedFont(), 0u);
    EXPECT_EQ(s.bmp.SelectedFont(), s.bmp.Font()->Handle());
    // Resizing releases it too, and text after it uses the current font.
    s.bmp.SetSize(120, 50);
    EXPECT_EQ(s.bmp.SelectedFont(), 0u);
    s.bmp.Clear(kPaper);
    s.bmp.Textout(0, 0, "MMMM");
    EXPECT_GT(s.Ink().Right, narrow);
    // SetFont copies attributes into the bitmap's own object and unbinds.
    TFont other;
    other.SetName("Liberation Serif");
    other.SetSize(9);
    platform::TFont* own = s.bmp.Font();
    s.bmp.SetFont(&other);
    EXPECT_EQ(s.bmp.Font(), own);
    EXPECT_EQ(s.bmp.Font()->Name(), "Liberation Serif");
    EXPECT_EQ(s.bmp.SelectedFont(), 0u);
}

TEST(BitmapText, ColourChangeAppliesToTheNextText) {
    Sheet s(120, 40);
    s.bmp.Font()->SetColor(0x0000FF);  // red, $00BBGGRR
    s.bmp.Font()->SetStyle(platform::fsBold);
    s.bmp.Textout(0, 0, "H");
    s.bmp.Font()->SetColor(0xFF0000);  // blue
    s.bmp.Textout(60, 0, "H");
    bool red = false, blue = false;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            const TColor32 c = s.bmp.GetPixel(x, y);
            if (x < 60 && (c & 0xFFFFFF) == 0xFF0000) red = true;
            if (x >= 60 && (c & 0xFFFFFF) == 0x0000FF) blue = true;
        }
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
}

TEST(BitmapText, EmptyBitmapMeasuresLikeAnyOther) {
    TBitmap32 empty;
    Sheet sized(30, 30);
    for (TBitmap32* b : {&empty, &sized.bmp}) {
        b->Font()->SetName("Liberation Sans");
        b->Font()->SetSize(14);
    }
    EXPECT_GT(empty.TextWidth("Measure me"), 0);
    EXPECT_EQ(empty.TextExtent("Measure me"), sized.bmp.TextExtent("Measure me"));
    EXPECT_EQ(empty.TextExtentW(u"\uBA54\uB9AC"), sized.bmp.TextExtentW(u"\uBA54\uB9AC"));
    EXPECT_EQ(empty.TextHeight("x"), sized.bmp.TextHeight("x"));
    EXPECT_EQ(empty.SelectedFont(), 0u);
    // Output on the empty bitmap draws nothing but still signals.
    int changes = 0;
    empty.OnChange = [&](TObject*) { ++changes; };
    empty.Textout(0, 0, "x");
    empty.Textout(0, 0, TRect{0, 0, 5, 5}, "x");
    empty.TextoutW(TRect{0, 0, 5, 5}, platform::DT_CENTER, u"x");
    EXPECT_EQ(changes, 3);
}

TEST(BitmapText, PositionFormClipsToClipRect) {
    Sheet s(200, 60);
    s.bmp.Textout(-4, -10, "WWWWWWWWWW");
    EXPECT_EQ(s.changes, 1);
    EXPECT_EQ(s.Ink().Left, 0);
    EXPECT_EQ(s.Ink().Top, 0);
    s.bmp.Clear(kPaper);
    const TRect clip{30, 5, 90, 20};
    s.bmp.SetClipRect(clip);
    s.bmp.Textout(0, 0, "WWWWWWWWWW");
    const TRect ink = s.Ink();
    EXPECT_GE(ink.Left, clip.Left);
    EXPECT_GE(ink.Top, clip.Top);
    EXPECT_LE(ink.Right, clip.Right);
    EXPECT_LE(ink.Bottom, clip.Bottom);
    EXPECT_GT(s.Touched(), 0);
    // The clip-rectangle form takes the caller's rectangle as it is, even
    // beyond ClipRect.
    s.bmp.Clear(kPaper);
    s.bmp.Textout(0, 0, TRect{0, 0, 200, 60}, "WWWWWWWWWW");
    EXPECT_LT(s.Ink().Left, clip.Left);
    EXPECT_GT(s.Ink().Right, clip.Right);
    s.bmp.Clear(kPaper);
    s.bmp.Textout(0, 0, TRect{-50, -50, 500, 500}, "WWWWWWWWWW");
    EXPECT_GT(s.Touched(), 0);
}

TEST(BitmapText, RectangleFormKeepsTheCallersRectangle) {
    Sheet s(200, 60);
    const TRect r{10, 10, 190, 50};
    TRect caller = r;
    s.bmp.Textout(caller, platform::DT_CALCRECT, "Calc only");
    EXPECT_EQ(caller, r);
    EXPECT_EQ(s.Touched(), 0);
    EXPECT_EQ(s.changes, 1);
    // Centred text lands in the middle; ClipRect does not apply.
    s.bmp.SetClipRect(TRect{0, 0, 20, 20});
    s.bmp.Textout(caller, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, "mid");
    const TRect ink = s.Ink();
    ASSERT_LT(ink.Left, ink.Right);
    EXPECT_GT(ink.Left, 70);
    EXPECT_LT(ink.Right, 130);
    EXPECT_EQ(caller, r);
}

TEST(BitmapText, BackgroundAroundGlyphsIsUntouchedAndWideTwinMatches) {
    Sheet a(160, 40), w(160, 40);
    a.bmp.Textout(5, 5, "Glyphs");
    w.bmp.TextoutW(5, 5, u"Glyphs");
    EXPECT_EQ(a.Pixels(), w.Pixels());
    EXPECT_EQ(a.bmp.TextExtent("Glyphs"), w.bmp.TextExtentW(u"Glyphs"));
    // Transparent background: pixels between the letters keep the paper.
    const TRect ink = a.Ink();
    int paper_inside = 0;
    for (int32_t y = ink.Top; y < ink.Bottom; ++y)
        for (int32_t x = ink.Left; x < ink.Right; ++x) paper_inside += a.bmp.GetPixel(x, y) == kPaper;
    EXPECT_GT(paper_inside, (ink.Right - ink.Left) * (ink.Bottom - ink.Top) / 3);
    // Alpha bytes stay as they were.
    for (TColor32 c : a.Pixels()) ASSERT_EQ(c >> 24, 0xFFu);
}

TEST(BitmapText, SharedCanvasAndOwnerLockAreTaken) {
    // While another thread holds a lock, the operation that needs it waits.
    // (Only the waiting is checked, never how long anything takes.)
    auto waits_for = [](auto lock, auto unlock, auto operation) {
        std::atomic<bool> started{false}, done{false};
        lock();
        std::thread worker([&] {
            started = true;
            operation();
            done = true;
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const bool waited = !done;
        unlock();
        worker.join();
        return waited && done;
    };
    platform::TCanvas* canvas = MeasureBitmap->Canvas();
    TBitmap32 empty;
    EXPECT_TRUE(waits_for([&] { canvas->Lock(); }, [&] { canvas->Unlock(); }, [&] { empty.TextWidth("wait"); }));
    Sheet s(60, 30);
    EXPECT_TRUE(waits_for([&] { canvas->Lock(); }, [&] { canvas->Unlock(); },
                          [&] { s.bmp.RenderText(0, 0, "wait", 2, 0xFF000000); }));
    EXPECT_TRUE(waits_for([&] { s.bmp.Lock(); }, [&] { s.bmp.Unlock(); }, [&] { s.bmp.Font()->SetSize(15); }));
}
