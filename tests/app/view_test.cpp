// The image view: following its bitmap's size, going stale on changes, and
// composing background and bitmap into its buffer.
#include <gtest/gtest.h>

#include "app/common/image32.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compose/transfer.h"
#include "platform/text/font.h"

namespace {

using picture::TColor32;

constexpr TColor32 kFace = 0xFFF0F0F0;  // clBtnFace with alpha 255

TEST(Image32, SizeFollowsNonEmptyBitmapAndKeepsPosition) {
    app::TImage32 view(8, 440, 273, 201);
    int bounds_changes = 0, repaints = 0;
    view.OnBoundsChanged = [&] { ++bounds_changes; };
    view.OnInvalidate = [&] { ++repaints; };

    view.Bitmap()->SetSize(640, 480);
    EXPECT_EQ(view.Left(), 8);
    EXPECT_EQ(view.Top(), 440);
    EXPECT_EQ(view.Width(), 640);
    EXPECT_EQ(view.Height(), 480);
    EXPECT_EQ(bounds_changes, 1);
    EXPECT_GT(repaints, 0);

    // An emptied bitmap leaves the view's size as it was, and so does a
    // bitmap with one side 0.
    view.Bitmap()->SetSize(0, 0);
    view.Bitmap()->SetSize(10, 0);
    EXPECT_EQ(view.Width(), 640);
    EXPECT_EQ(view.Height(), 480);

    view.SetAutoSize(false);
    view.Bitmap()->SetSize(20, 30);
    EXPECT_EQ(view.Width(), 640);
}

TEST(Image32, RecomposesOnlyWhenStale) {
    app::TImage32 view(0, 0, 4, 3);
    view.Bitmap()->SetSize(4, 3);
    view.Bitmap()->Clear(0xFF112233);
    view.Buffer();
    const int composed = view.ComposeCount();
    view.Buffer();
    EXPECT_EQ(view.ComposeCount(), composed) << "a repaint without a change reuses the buffer";

    // Direct pixel writes notify nobody.
    view.Bitmap()->SetPixel(0, 0, 0xFFFFFFFF);
    EXPECT_FALSE(view.BufferStale());

    // Setting a property to the value it has signals no change.
    view.Bitmap()->SetDrawMode(picture::dmOpaque);
    view.Bitmap()->SetMasterAlpha(255);
    EXPECT_FALSE(view.BufferStale());

    view.Bitmap()->SetMasterAlpha(80);
    view.Bitmap()->SetDrawMode(picture::dmBlend);
    EXPECT_TRUE(view.BufferStale());
    view.Buffer();
    EXPECT_EQ(view.ComposeCount(), composed + 1) << "two changes, one recomposition at the next paint";

    // Changes inside the view's update bracket are not seen.
    view.BeginUpdate();
    view.Bitmap()->Changed();
    view.EndUpdate();
    EXPECT_FALSE(view.BufferStale());
}

TEST(Image32, ComposesBackgroundAndBitmapByDrawMode) {
    app::TImage32 view(0, 0, 5, 4);
    // Empty bitmap: the whole buffer is the view's colour.
    {
        const auto& buffer = view.Buffer();
        ASSERT_EQ(buffer.Width(), 5);
        ASSERT_EQ(buffer.Height(), 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(buffer.GetPixel(x, y), kFace);
    }
    // An opaque bitmap smaller than the view is copied, alpha included; the
    // rest is the view's colour.
    view.SetAutoSize(false);
    picture::TBitmap32* bitmap = view.Bitmap();
    bitmap->SetSize(3, 2);
    bitmap->Clear(0x80102030);
    {
        const auto& buffer = view.Buffer();
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(buffer.GetPixel(x, y), (x < 3 && y < 2) ? 0x80102030u : kFace) << x << "," << y;
    }
    // dmBlend with master alpha 0 leaves the background alone.
    bitmap->SetDrawMode(picture::dmBlend);
    bitmap->SetMasterAlpha(0);
    {
        const auto& buffer = view.Buffer();
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(buffer.GetPixel(x, y), kFace) << x << "," << y;
    }
    // dmBlend with a transparent pixel shows the colour there, an opaque one
    // is blended over it.
    bitmap->SetMasterAlpha(255);
    bitmap->Clear(0x00000000);
    bitmap->SetPixel(1, 1, 0xFF000000);
    bitmap->Changed();
    {
        const auto& buffer = view.Buffer();
        EXPECT_EQ(buffer.GetPixel(0, 0) & 0xFFFFFF, kFace & 0xFFFFFF);
        EXPECT_LE(buffer.GetPixel(1, 1) & 0xFF, 1u) << "opaque black over the colour";
    }
    // The view's own colour change recomposes.
    view.SetColor(platform::clWhite);
    EXPECT_EQ(view.Buffer().GetPixel(4, 3), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// The view at a Scale other than 1: its size follows the scaled bitmap, its
// buffer holds the bitmap stretched through StretchTransfer, a part of the
// view composes to the same pixels as the whole, and Scale 1 paints as before.
TEST(Image32, ScaleStretchesTheBitmapAndTheViewFollows) {
    app::TImage32 view(0, 0, 10, 10);
    picture::TBitmap32* bitmap = view.Bitmap();
    bitmap->SetSize(40, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) bitmap->SetPixel(x, y, 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 8));
    bitmap->SetStretchFilter(picture::sfLinear);
    bitmap->Changed();
    const std::vector<TColor32> at_one(view.Buffer().Bits(), view.Buffer().Bits() + 40 * 30);

    int bounds_changes = 0;
    view.OnBoundsChanged = [&] { ++bounds_changes; };
    view.SetScale(2.5f);
    EXPECT_EQ(view.Width(), 100);
    EXPECT_EQ(view.Height(), 75);
    EXPECT_EQ(bounds_changes, 1);
    EXPECT_TRUE(view.BufferStale());
    const auto& buffer = view.Buffer();
    ASSERT_EQ(buffer.Width(), 100);
    picture::TBitmap32 want;
    want.SetSize(100, 75);
    picture::StretchTransfer(&want, want.BoundsRect(), want.BoundsRect(), bitmap, bitmap->BoundsRect(),
                             picture::sfLinear, picture::dmOpaque, {});
    EXPECT_TRUE(std::equal(buffer.Bits(), buffer.Bits() + 100 * 75, want.Bits()));

    // A part of the view: the same pixels, composed alone.
    const auto& part = view.Buffer(platform::TRect{30, 20, 70, 50});
    ASSERT_EQ(part.Width(), 40);
    ASSERT_EQ(part.Height(), 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(part.GetPixel(x, y), want.GetPixel(x + 30, y + 20));

    // Shrunk below the view's fixed size: the rest is the view's colour.
    view.SetAutoSize(false);
    view.SetScale(0.5f);
    EXPECT_EQ(view.Width(), 100);
    EXPECT_EQ(view.Buffer().GetPixel(19, 14) >> 24, 0xFFu);
    EXPECT_EQ(view.Buffer().GetPixel(20, 0), kFace);
    EXPECT_EQ(view.Buffer().GetPixel(0, 15), kFace);

    // Meaningless values are ignored; back at 1 the view paints as before.
    view.SetScale(0.0f);
    view.SetScale(-2.0f);
    view.SetScale(std::nanf(""));
    EXPECT_EQ(view.Scale(), 0.5f);
    view.SetAutoSize(true);
    view.SetScale(1.0f);
    EXPECT_EQ(view.Width(), 40);
    EXPECT_TRUE(std::equal(at_one.begin(), at_one.end(), view.Buffer().Bits()));
}

}  // namespace
