// Separate bitmaps on separate threads at once, in one process: each thread
// loads BMP, icon and PNG files, renders text at its own level and font,
// measures text on the shared measuring bitmap, resamples, transforms and
// saves into one shared folder. Every result must equal, byte for byte, the
// same work done on one thread. The ThreadSanitizer preset runs this test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"
#include "platform/pictures/png_image.h"
#include "platform/text/font.h"
#include "transform/transformation.h"

using picture::TBitmap32;
using picture::TColor32;

namespace {

const std::string kTestData = PHOTOSTAMP_TESTDATA_DIR;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
    return {b.Bits(), b.Bits() + size_t(b.Width()) * size_t(b.Height())};
}

// Everything one job produces, compared as a whole.
struct Result {
    std::vector<std::vector<TColor32>> pictures;
    std::vector<int32_t> widths;
    std::vector<std::vector<uint8_t>> files;
    std::string error;
    bool operator==(const Result&) const = default;
};

// Job `n`: its level, font, filter and angle follow from n, so jobs differ
// and each can be repeated exactly. With `ready`, the threads wait for each
// other before saving, so that their saves overlap.
Result Job(int n, const std::string& png, const std::string& folder, std::latch* ready = nullptr) {
    Result r;
    bool arrived = false;
    try {
        TBitmap32 bmp, icon, photo;
        bmp.LoadFromFile(kTestData + "/bmp24-150x57.bmp");
        icon.LoadFromFile(kTestData + "/icon-32bit-alpha-5sizes.ico");
        photo.LoadFromFile(png);
        r.pictures = {Pixels(bmp), Pixels(icon), Pixels(photo)};

        // Text at one of the levels, in one of two faces and sizes.
        const char* faces[] = {"DejaVu Sans", "DejaVu Serif"};
        const int32_t levels[] = {0, 1, 2, 4};
        TBitmap32 caption;
        caption.Assign(&photo);
        caption.Font()->SetName(faces[n % 2]);
        caption.Font()->SetSize(10 + 4 * (n % 3));
        caption.RenderText(4, 4, "Merry Christmas " + std::to_string(n), levels[n % 4], 0xC0FF2010);
        r.pictures.push_back(Pixels(caption));

        // Measuring: a bitmap without pixels measures on the shared one.
        for (const char* text : {"W", "Merry Christmas", "\xEB\xA9\x94\xEB\xA6\xAC"}) {
            TBitmap32 measure;
            measure.Font()->SetName(faces[(n + 1) % 2]);
            measure.Font()->SetSize(12 + n % 5);
            r.widths.push_back(measure.TextWidth(text));
        }

        // Resampling the icon up with one of the filters.
        const picture::TStretchFilter filters[] = {picture::sfLinear, picture::sfLanczos, picture::sfMitchell,
                                                   picture::sfDraft};
        TBitmap32 large;
        large.SetSize(97, 61);
        large.Clear(0xFF204060);
        icon.SetStretchFilter(filters[n % 4]);
        icon.SetDrawMode(picture::dmBlend);
        icon.DrawTo(&large, picture::TRect{3, 2, 90, 60});
        r.pictures.push_back(Pixels(large));

        // A turned copy of the photo.
        TBitmap32 turned;
        turned.SetSize(120, 120);
        turned.Clear(0);
        photo.SetStretchFilter(n % 2 ? picture::sfLinear : picture::sfNearest);
        picture::TAffineTransformation t;
        t.SetSrcRect(picture::TFloatRect{0, 0, float(photo.Width()), float(photo.Height())});
        t.Rotate(photo.Width() / 2.0f, photo.Height() / 2.0f, 15.0f + 10.0f * n);
        t.Translate(10, 20);
        picture::Transform(&turned, &photo, &t);
        r.pictures.push_back(Pixels(turned));

        // Saved into the shared folder: BMP and PNG.
        const std::string base = folder + "/job-" + std::to_string(n);
        if (ready != nullptr) {
            arrived = true;
            ready->arrive_and_wait();
        }
        caption.SaveToFile(base + ".bmp");
        platform::TPNGImage out;
        out.SetPixels(turned.Bits(), turned.Width(), turned.Height(), turned.Width());
        out.SaveToFile(base + ".png");
        r.files = {FileBytes(base + ".bmp"), FileBytes(base + ".png")};
    } catch (const std::exception& e) {
        r.error = e.what();
        if (ready != nullptr && !arrived) ready->count_down();  // never keep the others waiting
    }
    return r;
}

struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "photostamp-threads-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace

TEST(EngineThreads, SeparateBitmapsOnSeparateThreadsMatchOneThread) {
    platform::RegisterPNGImage();  // before the threads start
    TempDir dir;
    // A PNG input, made from the BMP with an alpha ramp.
    const std::string png = dir.path + "/input.png";
    {
        TBitmap32 source;
        source.LoadFromFile(kTestData + "/bmp24-150x57.bmp");
        for (int32_t y = 0; y < source.Height(); ++y)
            for (int32_t x = 0; x < source.Width(); ++x)
                source.SetPixel(x, y, (source.GetPixel(x, y) & 0xFFFFFF) | uint32_t(x * 255 / 149) << 24);
        platform::TPNGImage image;
        image.SetPixels(source.Bits(), source.Width(), source.Height(), source.Width());
        image.SaveToFile(png);
    }
    constexpr int kThreads = 8;
    std::filesystem::create_directory(dir.path + "/one");
    std::filesystem::create_directory(dir.path + "/many");
    std::vector<Result> expected;
    for (int n = 0; n < kThreads; ++n) {
        expected.push_back(Job(n, png, dir.path + "/one"));
        ASSERT_EQ(expected.back().error, "") << "job " << n;
        ASSERT_EQ(expected.back().files.size(), 2u);
        ASSERT_GT(expected.back().files[0].size(), 54u);
    }
    // The jobs differ from each other, so a result handed to the wrong thread shows.
    EXPECT_NE(expected[0].pictures[3], expected[1].pictures[3]);

    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(dir.path + "/many");
        std::filesystem::create_directory(dir.path + "/many");
        std::vector<Result> results(kThreads);
        std::latch ready(kThreads);
        {
            std::vector<std::jthread> threads;
            for (int n = 0; n < kThreads; ++n)
                threads.emplace_back([n, &png, &dir, &results, &ready] {
                    results[n] = Job(n, png, dir.path + "/many", &ready);
                });
        }
        for (int n = 0; n < kThreads; ++n) {
            SCOPED_TRACE("round " + std::to_string(round) + " job " + std::to_string(n));
            EXPECT_EQ(results[n].error, "");
            EXPECT_EQ(results[n].pictures, expected[n].pictures);
            EXPECT_EQ(results[n].widths, expected[n].widths);
            EXPECT_TRUE(results[n].files == expected[n].files) << "a saved file differs";
        }
    }
    // Only the saved files are left in the folder: no temporary survived.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path + "/many")) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().rfind("job-", 0), 0u) << entry.path();
    }
    EXPECT_EQ(files, 2 * kThreads);
}
