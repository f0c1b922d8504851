// The image view: following its bitmap's size, going stale on changes, and
// composing background and bitmap into its buffer.
#include <gtest/gtest.h>

#include "app/image32.h"
#include "platform/font.h"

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
