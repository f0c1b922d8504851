// Seeded random damage to real BMP, icon and JPEG files, with the outcome
// each kind of damage must have: a BMP cut short fails and keeps the bitmap
// it was loaded into; an icon or a BMP that fails keeps what it held; a JPEG
// cut short keeps its size from the header; whatever loads has a positive
// size and goes through save and load to the same pixels. Errors are of the
// kinds the reader raises, never a foreign exception; nothing reads or writes
// out of bounds (the sanitizer build runs this too). A failing case prints
// its seed so it can be replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/jpeg_image.h"

using namespace pictures_test;
using picture::TBitmap32;

namespace {

struct Damaged {
    std::vector<uint8_t> bytes;
    bool cut_short = false;
};

Damaged Damage(std::vector<uint8_t> bytes, uint32_t seed) {
    std::mt19937 random(seed);
    const int kind = static_cast<int>(random() % 3);
    if (kind == 0 && bytes.size() > 1) {
        bytes.resize(random() % bytes.size());  // cut short
        return {std::move(bytes), true};
    }
    // Overwrite a few bytes, mostly in the headers where the sizes live.
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const size_t limit = kind == 1 ? std::min<size_t>(bytes.size(), 700) : bytes.size();
        bytes[random() % limit] = static_cast<uint8_t>(random());
    }
    return {std::move(bytes), false};
}

bool SamePixels(const TBitmap32& a, const TBitmap32& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Bits(), b.Bits(), size_t(a.Width()) * a.Height() * 4) == 0;
}

// A loaded bitmap has a positive size and comes back from a BMP stream with
// the same pixels.
void ExpectRoundTrip(const TBitmap32& loaded) {
    ASSERT_GT(loaded.Width(), 0);
    ASSERT_GT(loaded.Height(), 0);
    TBitmap32 copy;
    copy.Assign(const_cast<TBitmap32*>(&loaded));
    platform::TMemoryStream stream;
    copy.SaveToStream(&stream);
    stream.SetPosition(0);
    TBitmap32 reloaded;
    reloaded.LoadFromStream(&stream);
    EXPECT_TRUE(SamePixels(loaded, reloaded));
}

// Runs each damaged form of the file through `check`, which returns true when
// it loaded and rethrows an error of a kind the reader must not raise. Both outcomes must occur
// over the seeds, so neither half of a check goes unused.
template <typename Check>
void RunDamaged(const char* file, int cases, Check check) {
    const std::vector<uint8_t> original = ReadFileBytes(TestData(file));
    ASSERT_FALSE(original.empty());
    int loaded = 0, failed = 0;
    for (int seed = 1; seed <= cases; ++seed) {
        SCOPED_TRACE(testing::Message() << file << " seed " << seed);
        const Damaged damaged = Damage(original, static_cast<uint32_t>(seed));
        platform::TMemoryStream stream;
        Fill(stream, damaged.bytes);
        try {
            check(stream, damaged.cut_short) ? ++loaded : ++failed;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected " << ErrorKind(error) << ": " << error.what();
        }
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(loaded, 0) << file;
    EXPECT_GT(failed, 0) << file;
}

}  // namespace

TEST(DamagedFiles, EachKindOfDamageHasItsOutcome) {
    for (const char* file : {"bmp8-palette-150x57.bmp", "bmp32-bitfields-v4-alpha-82x82.bmp"}) {
        RunDamaged(file, 300,
                   [](platform::TStream& stream, bool cut_short) {
                       TBitmap32 bitmap, before;
                       FillPattern(bitmap, 3, 2);
                       FillPattern(before, 3, 2);
                       try {
                           bitmap.LoadFromStream(&stream);
                       } catch (const std::exception& error) {
                           const std::string kind = ErrorKind(error);
                           if (kind != "EInvalidGraphic" && kind != "EReadError" && kind != "EOutOfMemory") throw;
                           EXPECT_TRUE(SamePixels(bitmap, before)) << "the failed load changed the bitmap";
                           return false;
                       }
                       EXPECT_FALSE(cut_short) << "a BMP cut short loaded";
                       ExpectRoundTrip(bitmap);
                       return true;
                   });
    }

    // The reader raises one kind for every broken icon.
    const std::string icon_file = "icon-7images-16-32-48.ico";
    platform::TIcon intact;
    intact.LoadFromFile(TestData(icon_file));
    RunDamaged(icon_file.c_str(), 300, [&](platform::TStream& stream, bool) {
        platform::TIcon icon;
        icon.Assign(&intact);
        try {
            icon.LoadFromStream(&stream);
        } catch (const platform::EInvalidGraphic&) {
            EXPECT_EQ(icon.Width(), intact.Width());
            EXPECT_EQ(icon.Pixels(), intact.Pixels()) << "the failed load changed the icon";
            return false;
        }
        EXPECT_GT(icon.Width(), 0);
        EXPECT_GT(icon.Height(), 0);
        EXPECT_EQ(icon.Pixels().size(), size_t(icon.Width()) * icon.Height());
        // What the icon keeps of the file loads again to the same image.
        platform::TMemoryStream saved;
        icon.SaveToStream(&saved);
        saved.SetPosition(0);
        platform::TIcon reloaded;
        reloaded.LoadFromStream(&saved);
        EXPECT_EQ(reloaded.Width(), icon.Width());
        EXPECT_EQ(reloaded.Height(), icon.Height());
        EXPECT_EQ(reloaded.Pixels(), icon.Pixels());
        return true;
    });

    for (const char* file : {"narrow-1x118.jpg", "photo-640x480.jpg", "grayscale-512x512.jpg"}) {
        platform::TJPEGImage header;
        header.LoadFromFile(TestData(file));
        const int32_t width = header.Width(), height = header.Height();
        RunDamaged(file, 120,
                   [&](platform::TStream& stream, bool cut_short) {
                       platform::TJPEGImage jpeg;
                       TBitmap32 photo;
                       try {
                           jpeg.LoadFromStream(&stream);
                           // A cut cannot change the size the header gives.
                           if (cut_short) {
                               EXPECT_EQ(jpeg.Width(), width);
                               EXPECT_EQ(jpeg.Height(), height);
                           }
                           // A damaged size field may claim anything; decode what is plausible.
                           if (int64_t{jpeg.Width()} * jpeg.Height() > 4096 * 4096) return false;
                           photo.Assign(&jpeg);
                       } catch (const std::exception& error) {
                           const std::string kind = ErrorKind(error);
                           if (kind != "EJPEG" && kind != "EInvalidGraphic" && kind != "EOutOfMemory") throw;
                           return false;
                       }
                       ExpectRoundTrip(photo);
                       return true;
                   });
    }
}
