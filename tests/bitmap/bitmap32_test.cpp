// The pixel store: defaults, the resize and notification protocol, the clip
// rectangle, drawing properties, pixel access, the canvas and failure paths.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"

using namespace picture;

namespace {

// Records the observer calls of a bitmap in order.
struct Recorder {
    std::vector<std::string> calls;
    // Names are appended in the order the bitmap fires its callbacks, so each test can compare
    // both which events happened and their sequence.
    void Attach(TBitmap32& bmp) {
        // Attach replaces whatever handlers the bitmap already had, and each lambda captures this,
        // so the Recorder must still exist whenever the bitmap fires an event.
        bmp.OnChange = [this](TObject*) { calls.push_back("change"); };
        bmp.OnResize = [this](TObject*) { calls.push_back("resize"); };
        bmp.OnHandleChanged = [this](TObject*) { calls.push_back("handle"); };
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(Bitmap32, NewBitmapDefaults) {
    TBitmap32 bmp;
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 0);
    EXPECT_EQ(bmp.ClipRect(), (TRect{0, 0, 0, 0}));
    EXPECT_FALSE(bmp.Clipping());
    EXPECT_EQ(bmp.MasterAlpha(), 255u);
    EXPECT_EQ(bmp.DrawMode(), dmOpaque);
    EXPECT_EQ(bmp.CombineMode(), cmBlend);
    EXPECT_EQ(bmp.StretchFilter(), sfNearest);
    EXPECT_EQ(bmp.OuterColor, 0u);
    EXPECT_EQ(bmp.PenColor, 0xFFFFFFFFu);
    EXPECT_EQ(bmp.StippleStep, 1.0f);
    EXPECT_FALSE(bmp.CanvasAllocated());
    EXPECT_EQ(bmp.Bits(), nullptr);
    EXPECT_EQ(bmp.DC(), 0u);
    // 40 is the byte size of a GDI BITMAPINFOHEADER; the header is filled in at construction,
    // before any pixels exist.
    EXPECT_EQ(bmp.BitmapInfo().bmiHeader.biSize, 40u);
    EXPECT_EQ(bmp.BitmapInfo().bmiHeader.biPlanes, 1);
    EXPECT_EQ(bmp.BitmapInfo().bmiHeader.biBitCount, 32);
    EXPECT_NE(bmp.Font(), nullptr);
}

TEST(Bitmap32, ResizeBuildsTheStoreAndNotifiesInOrder) {
    Recorder rec;  // outlives the bitmap, whose destructor still notifies
    TBitmap32 bmp;
    rec.Attach(bmp);
    // A real size change returns true and fires handle, then change, then resize: the new DIB
    // handle is announced before observers are told the contents or dimensions changed.
    EXPECT_TRUE(bmp.SetSize(300, 130));
    EXPECT_EQ(rec.calls, (Calls{"handle", "change", "resize"}));
    EXPECT_FALSE(bmp.Empty());
    EXPECT_NE(bmp.Bits(), nullptr);
    EXPECT_NE(bmp.DC(), 0u);
    EXPECT_NE(bmp.BitmapHandle(), 0u);
    EXPECT_EQ(bmp.BitmapInfo().bmiHeader.biWidth, 300);
    // The negative height makes the DIB top-down, so row 0 is first in memory, which the scanline
    // arithmetic below relies on.
    EXPECT_EQ(bmp.BitmapInfo().bmiHeader.biHeight, -130);
    EXPECT_EQ(bmp.ClipRect(), (TRect{0, 0, 300, 130}));
    EXPECT_FALSE(bmp.Clipping());
    // Fixed-point coordinates are the pixel bounds shifted left by 16: 300 << 16 = 19660800 and
    // 130 << 16 = 8519680.
    EXPECT_EQ(bmp.FixedClipRect(), (TFixedRect{0, 0, 19660800, 8519680}));
    // The 256 variant scales by 2^8 instead: 300 * 256 = 76800 and 130 * 256 = 33280.
    EXPECT_EQ(bmp.ClipRect256(), (TRect{0, 0, 76800, 33280}));
    EXPECT_EQ(bmp.GetScanLine(1), bmp.Bits() + 300);
    // Rows are exactly Width pixels apart with no padding, so pixel (4, 2) is at 2 * 300 + 4 =
    // 604.
    EXPECT_EQ(bmp.GetPixelPtr(4, 2), bmp.Bits() + 604);

    // The same size again: false, nobody called, pixels kept.
    bmp.SetPixel(5, 5, 0x12345678);
    rec.calls.clear();
    EXPECT_FALSE(bmp.SetSize(300, 130));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(bmp.GetPixel(5, 5), 0x12345678u);
}

TEST(Bitmap32, NegativeAndZeroSizes) {
    Recorder rec;  // outlives the bitmap, whose destructor still notifies
    TBitmap32 bmp;
    rec.Attach(bmp);
    // A negative width is stored as 0 while the height 10 is kept; with either dimension zero no
    // pixel store, DC or bits exist, yet the call still counts as a change and notifies.
    EXPECT_TRUE(bmp.SetSize(-5, 10));
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 10);
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.Bits(), nullptr);
    EXPECT_EQ(bmp.ClipRect(), (TRect{0, 0, 0, 10}));
    EXPECT_EQ(rec.calls, (Calls{"handle", "change", "resize"}));

    bmp.SetSize(10, 0);
    EXPECT_EQ(bmp.Width(), 10);
    EXPECT_EQ(bmp.Height(), 0);
    EXPECT_EQ(bmp.DC(), 0u);
    // Width and height can be set one at a time; the bitmap stops being empty only once both are
    // nonzero.
    bmp.SetWidth(4);
    bmp.SetHeight(3);
    EXPECT_FALSE(bmp.Empty());
    // Delete drops the store and zeroes the stored dimensions, not only the pixels.
    bmp.Delete();
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.Width(), 0);
}

TEST(Bitmap32, UpdateBracketSilencesChangeNotResize) {
    Recorder rec;  // outlives the bitmap, whose destructor still notifies
    TBitmap32 bmp;
    rec.Attach(bmp);
    // Inside the bracket OnChange is silenced, but OnHandleChanged and OnResize still fire, and
    // the closing EndUpdate does not emit a deferred change.
    bmp.BeginUpdate();
    bmp.SetSize(8, 8);
    bmp.Clear(0xFF00FF00);
    bmp.EndUpdate();
    EXPECT_EQ(rec.calls, (Calls{"handle", "resize"}));  // EndUpdate makes up for nothing

    TBitmap32 fresh;
    try {
        // An unpaired EndUpdate throws an assertion failure and leaves the counter at 0 rather
        // than letting it go negative.
        fresh.EndUpdate();
        FAIL() << "EndUpdate without BeginUpdate must fail";
    } catch (const platform::EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Unpaired TThreadPersistent.EndUpdate");
    }
    EXPECT_EQ(fresh.UpdateCount(), 0);
}

TEST(Bitmap32, ClearAndResetAlpha) {
    Recorder rec;  // outlives the bitmap, whose destructor still notifies
    TBitmap32 bmp;
    rec.Attach(bmp);
    // Clear on an empty bitmap returns without notifying, whereas ResetAlpha below fires OnChange
    // even with no pixels.
    bmp.Clear(0xFF000000);  // empty: nothing at all
    EXPECT_TRUE(rec.calls.empty());
    bmp.ResetAlpha();  // signals even without pixels
    EXPECT_EQ(rec.calls, (Calls{"change"}));

    bmp.SetSize(7, 3);
    bmp.Clear(0x80123456);
    for (int i = 0; i < 21; ++i) ASSERT_EQ(bmp.Bits()[i], 0x80123456u);
    rec.calls.clear();
    // ResetAlpha replaces only the top byte of each pixel: 0x80123456 becomes 0x07123456, leaving
    // the colour bytes as they were.
    bmp.ResetAlpha(0x07);
    EXPECT_EQ(rec.calls, (Calls{"change"}));
    for (int i = 0; i < 21; ++i) ASSERT_EQ(bmp.Bits()[i], 0x07123456u);
    // With no argument Clear fills with opaque black, 0xFF000000.
    bmp.Clear();
    EXPECT_EQ(bmp.GetPixel(6, 2), 0xFF000000u);
}

TEST(Bitmap32, ClipRectIsConstrained) {
    Recorder rec;
    TBitmap32 bmp;
    bmp.SetSize(300, 130);
    // Attached after the resize so only clip changes could be recorded; the empty check below
    // shows they never notify.
    rec.Attach(bmp);
    // The rectangle is intersected with the bitmap bounds; a clip equal to the full bounds leaves
    // Clipping false.
    bmp.SetClipRect(TRect{-10, -10, 1000, 1000});
    EXPECT_EQ(bmp.ClipRect(), (TRect{0, 0, 300, 130}));
    EXPECT_FALSE(bmp.Clipping());
    // Inverted edges are pulled in to the right and bottom values: left 50 becomes 20 and top 60
    // becomes 30, giving an empty rectangle that still counts as clipping.
    bmp.SetClipRect(TRect{50, 60, 20, 30});  // inside out: collapses at right/bottom
    EXPECT_EQ(bmp.ClipRect(), (TRect{20, 30, 20, 30}));
    EXPECT_TRUE(bmp.Clipping());
    bmp.SetClipRect(TRect{10, 20, 30, 40});
    EXPECT_EQ(bmp.FixedClipRect(), (TFixedRect{10 << 16, 20 << 16, 30 << 16, 40 << 16}));
    EXPECT_EQ(bmp.ClipRect256(), (TRect{10 << 8, 20 << 8, 30 << 8, 40 << 8}));
    EXPECT_TRUE(rec.calls.empty());

    // Clipped access honours it.
    bmp.Clear(0xFF111111);
    bmp.OuterColor = 0x55AA55AA;
    // The S accessors test against the clip rectangle, whose right and bottom edges are exclusive:
    // x = 30 and x = 9 fall outside and read OuterColor.
    EXPECT_EQ(bmp.GetPixelS(10, 20), 0xFF111111u);
    EXPECT_EQ(bmp.GetPixelS(30, 20), 0x55AA55AAu);
    EXPECT_EQ(bmp.GetPixelS(9, 25), 0x55AA55AAu);
    // (29, 39) is the last pixel inside the clip, so it is written; (30, 39) and (-1, -1) are
    // silently ignored.
    bmp.SetPixelS(29, 39, 1);
    bmp.SetPixelS(30, 39, 2);
    bmp.SetPixelS(-1, -1, 3);
    EXPECT_EQ(bmp.GetPixel(29, 39), 1u);
    EXPECT_EQ(bmp.GetPixel(30, 39), 0xFF111111u);

    // A resize resets the clip rectangle to the bounds.
    bmp.SetSize(40, 50);
    EXPECT_EQ(bmp.ClipRect(), (TRect{0, 0, 40, 50}));
    EXPECT_FALSE(bmp.Clipping());
}

TEST(Bitmap32, PropertySettersSignalOnlyOnChange) {
    Recorder rec;  // outlives the bitmap, whose destructor still notifies
    TBitmap32 bmp;
    rec.Attach(bmp);
    // Setting DrawMode, MasterAlpha or StretchFilter to its current value fires nothing, while
    // SetCombineMode signals unconditionally; the next four distinct changes bring the count from
    // 1 to 5.
    bmp.SetDrawMode(dmOpaque);
    bmp.SetMasterAlpha(255);
    bmp.SetStretchFilter(sfNearest);
    EXPECT_TRUE(rec.calls.empty());
    bmp.SetCombineMode(cmBlend);  // always signals
    EXPECT_EQ(rec.calls.size(), 1u);
    bmp.SetDrawMode(dmBlend);
    bmp.SetMasterAlpha(300);  // stored unclamped
    bmp.SetStretchFilter(sfLanczos);
    bmp.SetCombineMode(cmMerge);
    EXPECT_EQ(rec.calls.size(), 5u);
    EXPECT_EQ(bmp.MasterAlpha(), 300u);
    EXPECT_EQ(bmp.DrawMode(), dmBlend);
    EXPECT_EQ(bmp.StretchFilter(), sfLanczos);
    EXPECT_EQ(bmp.CombineMode(), cmMerge);
}

TEST(Bitmap32, CanvasLivesUntilTheNextResize) {
    TBitmap32 bmp;
    bmp.SetSize(10, 10);
    // The canvas is created on first request, bound to the bitmap's DC and cached, so a second
    // call returns the same pointer.
    platform::TCanvas* canvas = bmp.GetCanvas();
    EXPECT_TRUE(bmp.CanvasAllocated());
    EXPECT_EQ(canvas->Handle(), bmp.DC());
    EXPECT_EQ(bmp.GetCanvas(), canvas);

    int changes = 0;
    bmp.OnChange = [&](TObject*) { ++changes; };
    canvas->Changed();  // drawing through the canvas notifies the bitmap
    EXPECT_EQ(changes, 1);

    // A resize replaces the DC, so the cached canvas is discarded; the next GetCanvas builds one
    // on the new DC.
    bmp.SetSize(20, 20);
    EXPECT_FALSE(bmp.CanvasAllocated());
    platform::TCanvas* again = bmp.GetCanvas();
    EXPECT_EQ(again->Handle(), bmp.DC());
    bmp.DeleteCanvas();
    EXPECT_FALSE(bmp.CanvasAllocated());

    TBitmap32 empty;
    // Even an empty bitmap hands out a canvas, but its handle is 0 because there is no DC.
    EXPECT_EQ(empty.GetCanvas()->Handle(), 0u);
}

// A view repaints from the bitmap's change event: drawing a graphic through
// the bitmap's canvas must reach it, once per drawing.
TEST(Bitmap32, CanvasDrawingNotifiesTheBitmap) {
    platform::TBitmap graphic;
    graphic.SetSize(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) graphic.ScanLine(y)[x] = 0xFF123456;
    TBitmap32 bmp;
    bmp.SetSize(6, 6);
    bmp.Clear(0xFF000000);
    int changes = 0;
    bmp.OnChange = [&](TObject*) { ++changes; };

    // Drawing the 2x2 graphic at (1, 1) covers pixels 1..2 and raises exactly one change.
    bmp.GetCanvas()->Draw(1, 1, &graphic);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bmp.GetPixel(1, 1), 0xFF123456u);
    // StretchDraw scales 2x2 up to the 4x4 rectangle 2..6, whose last pixel is (5, 5); again one
    // change per drawing.
    bmp.GetCanvas()->StretchDraw(TRect{2, 2, 6, 6}, &graphic);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(bmp.GetPixel(5, 5), 0xFF123456u);
}

TEST(Bitmap32, SetSizeFrom) {
    TBitmap32 source, bmp;
    source.SetSize(12, 7);
    source.Clear(0xFFABCDEF);
    EXPECT_TRUE(bmp.SetSizeFrom(&source));
    EXPECT_EQ(bmp.Width(), 12);
    EXPECT_EQ(bmp.Height(), 7);
    // Matching the source size again is a no-op returning false; a null source empties the bitmap
    // and returns true.
    EXPECT_FALSE(bmp.SetSizeFrom(&source));
    EXPECT_TRUE(bmp.SetSizeFrom(nullptr));
    EXPECT_TRUE(bmp.Empty());

    bmp.SetSize(3, 3);
    platform::TFont font;
    try {
        // A source that has no size throws and leaves the current 3x3 size as it was.
        bmp.SetSizeFrom(&font);
        FAIL() << "a font has no size";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Can't set size from 'TFont'");
    }
    EXPECT_EQ(bmp.Width(), 3);
}

TEST(Bitmap32, DestructionNotifiesHandleAndResizeOnly) {
    Recorder rec;
    {
        TBitmap32 bmp;
        bmp.SetSize(4, 4);
        bmp.GetCanvas();
        rec.Attach(bmp);
    }
    // Destroying a bitmap with a store releases its handle and reports a resize but no change; a
    // bitmap that never had a store fires nothing.
    EXPECT_EQ(rec.calls, (Calls{"handle", "resize"}));
    rec.calls.clear();
    {
        TBitmap32 bmp;
        rec.Attach(bmp);
    }
    EXPECT_TRUE(rec.calls.empty());
}

TEST(Bitmap32, LockIsReentrant) {
    TBitmap32 bmp;
    // Lock is counted per call, so each Lock needs a matching Unlock before the count returns to
    // 0.
    bmp.Lock();
    bmp.Lock();
    EXPECT_EQ(bmp.LockCount(), 2);
    bmp.Unlock();
    bmp.Unlock();
    EXPECT_EQ(bmp.LockCount(), 0);
}

// Each platform failure leaves an empty bitmap, reports its message, runs
// OnHandleChanged but not OnChange or OnResize, and leaks nothing.
TEST(Bitmap32, AllocationFailures) {
    struct Case {
        platform::GdiFailure failure;
        const char* message;
    };
    const Case cases[] = {
        {platform::GdiFailure::DIBSection, "Can't allocate the DIB handle"},
        {platform::GdiFailure::CompatibleDC, "Can't create compatible DC"},
        {platform::GdiFailure::SelectObject, "Can't select an object into DC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Recorder rec;
        TBitmap32 bmp;
        bmp.SetSize(5, 5);
        bmp.GetCanvas();
        // Measured while the 5x5 section, DC and canvas exist, so the drop after failure shows
        // which objects were released.
        const int live_before = platform::LiveGdiObjects();
        rec.Attach(bmp);
        // Only the next GDI call of the chosen kind fails, once, so the old objects can still be
        // freed and the later retry succeeds.
        platform::FailNextGdiCalls(c.failure, 1);
        try {
            bmp.SetSize(64, 64);
            ADD_FAILURE() << "SetSize should fail";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Only handle is recorded: the old handle is released before the new allocation fails, and
        // no change or resize follows.
        EXPECT_EQ(rec.calls, (Calls{"handle"}));
        EXPECT_EQ(bmp.Width(), 0);
        EXPECT_EQ(bmp.Height(), 0);
        EXPECT_TRUE(bmp.Empty());
        EXPECT_EQ(bmp.Bits(), nullptr);
        EXPECT_EQ(bmp.DC(), 0u);
        EXPECT_FALSE(bmp.CanvasAllocated());
        EXPECT_EQ(platform::LiveGdiObjects(), live_before - 2);  // the old section and DC are gone
        // The bitmap works again afterwards.
        EXPECT_TRUE(bmp.SetSize(2, 2));
        EXPECT_FALSE(bmp.Empty());
    }
}

TEST(Bitmap32, SizesBeyondTheSectionLimitAreRefused) {
    // 32768 x 16384 x 4 bytes = 2 GiB: one byte past the signed 32-bit limit.
    const struct {
        int32_t w, h;
    } sizes[] = {{32768, 16384}, {65500, 65500}, {std::numeric_limits<int32_t>::max(), 2}};
    for (const auto& s : sizes) {
        TBitmap32 bmp;
        // Starting from a valid 10x10 store shows that a refused size also throws away the
        // previous pixels.
        bmp.SetSize(10, 10);
        EXPECT_THROW(
            {
                try {
                    bmp.SetSize(s.w, s.h);
                } catch (const platform::Exception& e) {
                    EXPECT_STREQ(e.what(), "Can't allocate the DIB handle");
                    // Rethrown after checking the message so EXPECT_THROW still sees the exception
                    // type.
                    throw;
                }
            },
            platform::Exception);
        EXPECT_TRUE(bmp.Empty());
        EXPECT_EQ(bmp.Width(), 0);
    }
    // Just inside the limit the section is refused by no rule (not allocated here).
}
