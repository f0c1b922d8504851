// Seeded random damage to real BMP, icon and JPEG files: every damaged file
// either loads or fails with a platform error; none reads or writes out of
// bounds (the sanitizer build runs this too). A failing case prints its
// seed so it can be replayed.
#include <gtest/gtest.h>

#include <random>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/streams.h"

using namespace pictures_test;

namespace {

std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, uint32_t seed) {
    std::mt19937 random(seed);
    const int kind = static_cast<int>(random() % 3);
    if (kind == 0 && bytes.size() > 1) {
        bytes.resize(random() % bytes.size());  // cut short
    } else {
        // Overwrite a few bytes, mostly in the headers where the sizes live.
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            const size_t limit = kind == 1 ? std::min<size_t>(bytes.size(), 700) : bytes.size();
            bytes[random() % limit] = static_cast<uint8_t>(random());
        }
    }
    return bytes;
}

template <typename Load>
void RunDamaged(const char* file, int cases, Load load) {
    const std::vector<uint8_t> original = ReadFileBytes(TestData(file));
    ASSERT_FALSE(original.empty());
    for (int seed = 1; seed <= cases; ++seed) {
        platform::TMemoryStream stream;
        Fill(stream, Damage(original, static_cast<uint32_t>(seed)));
        try {
            load(stream);
        } catch (const platform::Exception&) {
            // A clear error is a correct outcome.
        } catch (const std::exception& error) {
            ADD_FAILURE() << file << " seed " << seed << ": unexpected " << error.what();
        }
    }
}

}  // namespace

TEST(DamagedFiles, FailCleanlyOrLoad) {
    RunDamaged("bmp8-palette-150x57.bmp", 300, [](platform::TStream& stream) {
        picture::TBitmap32 bitmap;
        bitmap.LoadFromStream(&stream);
    });
    RunDamaged("bmp32-bitfields-v4-alpha-82x82.bmp", 300, [](platform::TStream& stream) {
        picture::TBitmap32 bitmap;
        bitmap.LoadFromStream(&stream);
    });
    RunDamaged("icon-7images-16-32-48.ico", 300, [](platform::TStream& stream) {
        platform::TIcon icon;
        icon.LoadFromStream(&stream);
    });
    for (const char* file : {"narrow-1x118.jpg", "photo-640x480.jpg", "grayscale-512x512.jpg"}) {
        RunDamaged(file, 120, [](platform::TStream& stream) {
            platform::TJPEGImage jpeg;
            jpeg.LoadFromStream(&stream);
            // A damaged size field may claim anything; decode what is plausible.
            if (int64_t{jpeg.Width()} * jpeg.Height() <= 4096 * 4096) jpeg.Bitmap();
        });
    }
}
