// Nothing of one picture appears in another: a new pixel store starts zeroed,
// also where its memory held a bitmap freed just before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/icon.h"

using namespace picture;
using namespace pictures_test;

namespace {

// Fills a bitmap of the size with a marker colour and frees it, so its memory
// is what the allocator (or the section cache) hands out next.
void FreeMarkedBitmap(int32_t width, int32_t height) {
    TBitmap32 old;
    old.SetSize(width, height);
    old.Clear(0xDEADBEEF);
}

size_t CountNonZero(const TBitmap32& bitmap, int32_t first_row = 0) {
    size_t count = 0;
    for (int32_t y = first_row; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) count += bitmap.GetPixel(x, y) != 0;
    return count;
}

}  // namespace

TEST(FreshStore, NewPixelsShowNothingOfAFreedBitmap) {
    // Small sections come from the heap, large ones (from a megabyte on) from
    // the kept blocks.
    for (const auto& [w, h] : {std::pair{3, 5}, std::pair{64, 64}, std::pair{2048, 2048}, std::pair{1500, 1001},
                               std::pair{640, 480}, std::pair{512, 512}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        FreeMarkedBitmap(w, h);
        TBitmap32 fresh;
        fresh.SetSize(w, h);
        EXPECT_EQ(CountNonZero(fresh), 0u);
        // Emptied and sized again, the bitmap gets its own old memory back.
        fresh.Clear(0xDEADBEEF);
        fresh.SetSize(0, 0);
        fresh.SetSize(w, h);
        EXPECT_EQ(CountNonZero(fresh), 0u);
    }
}

TEST(FreshStore, ShortDataLeavesTheUnreadRowsEmpty) {
    FreeMarkedBitmap(600, 1000);
    // 600 x 1000 promised, one row given.
    std::vector<uint8_t> value(8 + 600 * 4, 0x11);
    const int32_t size[2] = {600, 1000};
    std::memcpy(value.data(), size, 8);
    platform::TMemoryStream stream;
    Fill(stream, value);
    TBitmap32 bitmap;
    EXPECT_THROW(bitmap.ReadData(&stream), platform::EReadError);
    ASSERT_EQ(bitmap.Height(), 1000);
    EXPECT_EQ(bitmap.GetPixel(599, 0), 0x11111111u);
    EXPECT_EQ(CountNonZero(bitmap, 1), 0u);
}

TEST(FreshStore, IconTransparentAreaIsEmpty) {
    platform::TIcon icon;
    icon.LoadFromFile(TestData("icon-32bit-alpha-5sizes.ico"));
    size_t transparent = 0;
    for (uint32_t p : icon.Pixels()) transparent += (p >> 24) == 0;
    ASSERT_GT(transparent, 0u);
    FreeMarkedBitmap(icon.Width(), icon.Height());
    TBitmap32 bitmap;
    bitmap.Assign(&icon);  // draws over the new store, then makes it opaque
    for (int32_t i = 0; i < icon.Width() * icon.Height(); ++i) {
        if ((icon.Pixels()[static_cast<size_t>(i)] >> 24) == 0) {
            ASSERT_EQ(bitmap.Bits()[i], 0xFF000000u) << "pixel " << i;
        }
    }
}
