// photostamp-cli with pictures of every format: a camera's RAW+JPEG pair in
// a batch stamps the JPEG and reports the RAW file, copies in the format
// asked (--format) read back as the photo, and a HEIC stored sideways gives
// an upright JPEG copy whose EXIF says Orientation 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/jpeg_metadata.h"
#include "support.h"

namespace {

using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;

void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A picture with a half-transparent band, as a logo has.
void MakeLogo(picture::TBitmap32& bitmap) {
    bitmap.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            bitmap.Bits()[y * 40 + x] = (x < 20 ? 0xFF000000u : 0x60000000u) | uint32_t(x * 6) << 16 |
                                        uint32_t(y * 8) << 8 | 0x40;
}

int MaxDifference(const picture::TBitmap32& a, const picture::TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
    int worst = 0;
    for (int i = 0; i < a.Width() * a.Height(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int(a.Bits()[i] >> shift & 0xFF) - int(b.Bits()[i] >> shift & 0xFF)));
    return worst;
}

TEST(CliFormats, RawJpegPairStampsTheJpegAndReportsWhatCannotBeRead) {
    TempDir dir;
    std::string cr2 = std::string("II*\0\x10\0\0\0CR\x02\0", 12);
    cr2.resize(256, '\0');
    WriteBytes(dir.file("IMG_0001.CR2"), cr2);
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("IMG_0001.JPG"));
    WriteBytes(dir.file("a.gif"), std::string("GIF89a\1\0\1\0\0\0\0;", 14));
    picture::TBitmap32 logo;
    MakeLogo(logo);
    logo.SaveToFile(dir.file("a.png"));

    const auto r = RunCli({"--jobs", "1", "load", "write", "save", "--", dir.file("IMG_0001.CR2"),
                           dir.file("IMG_0001.JPG"), dir.file("a.gif"), dir.file("a.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "ok " + dir.file("IMG_0001.JPG") + " -> " + dir.file("IMG_0001_copy.jpg") + "\n" +
                         "ok " + dir.file("a.png") + " -> " + dir.file("a_copy.jpg") + "\n" +
                         "2 stamped (1 with warnings), 0 skipped, 2 failed\n");
    // The caption at its fixed corner misses the 40 x 30 logo: a warning.
    EXPECT_EQ(r.err, dir.file("IMG_0001.CR2") + ": a camera RAW file, which photostamp does not read\n" +
                         dir.file("a.gif") + ": a GIF picture, which photostamp does not read\n" + "warning: " +
                         dir.file("a.png") + ": the caption lies wholly off the photo (40 x 30); nothing of it is drawn\n");
    EXPECT_EQ(apptest::DecodeReference(dir.file("IMG_0001_copy.jpg")).width, 640);

    // A folder walked: the pictures it does not read are said so and
    // skipped (the run succeeds), any other file is passed over.
    std::filesystem::remove(dir.file("IMG_0001_copy.jpg"));
    std::filesystem::remove(dir.file("a_copy.jpg"));
    WriteBytes(dir.file("notes.txt"), "not a picture\n");
    const auto walk = RunCli({"--jobs", "1", "-r", "-q", "load", "save", "--", dir.path()});
    EXPECT_EQ(walk.exit_code, 0) << walk.err;
    EXPECT_NE(walk.out.find("skip " + dir.file("IMG_0001.CR2") + ": a camera RAW file, which photostamp does not read\n"),
              std::string::npos)
        << walk.out;
    EXPECT_NE(walk.out.find("skip " + dir.file("a.gif") + ": a GIF picture"), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("notes.txt"), std::string::npos) << walk.out;
    EXPECT_TRUE(apptest::FileExists(dir.file("IMG_0001_copy.jpg")));
}

TEST(CliFormats, CopiesInTheFormatAskedReadBackAsThePhoto) {
    TempDir dir;
    picture::TBitmap32 logo;
    MakeLogo(logo);
    logo.SaveToFile(dir.file("logo.png"));
    logo.SaveToFile(dir.file("web.webp"));  // lossless
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("photo.jpg"));
    apptest::CopyFile(std::string(PHOTOSTAMP_SOURCE_DIR) + "/tests/data/pictures/rotated.heic", dir.file("phone.heic"));

    // PNG: the pixels and their alpha exactly; WebP: lossy at --quality,
    // alpha kept.
    for (const char* format : {"png", "webp"}) {
        SCOPED_TRACE(format);
        const auto r = RunCli({"--format", format, "--quality", "95", "load", "save", "--", dir.file("logo.png")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string copy = dir.file(std::string("logo_copy.") + format);
        EXPECT_EQ(r.out, "ok " + dir.file("logo.png") + " -> " + copy + "\n1 stamped, 0 skipped, 0 failed\n");
        picture::TBitmap32 back;
        back.LoadFromFile(copy);
        EXPECT_LE(MaxDifference(back, logo), std::string(format) == "png" ? 0 : 8);
    }
    // same: each input's own format where photostamp writes it, else JPEG.
    const auto same = RunCli({"--format", "same", "--jobs", "1", "load", "save", "--", dir.file("logo.png"),
                              dir.file("web.webp"), dir.file("photo.jpg"), dir.file("phone.heic")});
    ASSERT_EQ(same.exit_code, 0) << same.err;
    for (const char* copy : {"logo_copy.png", "web_copy.webp", "photo_copy.jpg", "phone_copy.jpg"})
        EXPECT_NE(same.out.find(" -> " + dir.file(copy) + "\n"), std::string::npos) << copy << "\n" << same.out;
    picture::TBitmap32 web_copy;
    web_copy.LoadFromFile(dir.file("web_copy.webp"));
    EXPECT_LE(MaxDifference(web_copy, logo), 16);  // lossy at the default quality, 80

    // One run: the default copy's name follows the format.
    const auto one = RunCli({"--drive-d", dir.path(), "--in", dir.file("logo.png"), "--format", "png", "load", "save"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    picture::TBitmap32 one_copy;
    one_copy.LoadFromFile(dir.file("mychildren_copy.png"));
    EXPECT_EQ(MaxDifference(one_copy, logo), 0);

    EXPECT_EQ(RunCli({"--format", "gif", "load", "save", "--", dir.file("logo.png")}).exit_code, 2);
}

TEST(CliFormats, HeicStoredSidewaysGivesAnUprightJpegWithOrientationOne) {
    TempDir dir;
    const auto r = RunCli({"--keep-metadata", "--in",
                           std::string(PHOTOSTAMP_SOURCE_DIR) + "/tests/data/pictures/rotated.heic", "--out",
                           dir.file("copy.jpg"), "load", "save"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    platform::TJPEGImage jpeg;
    jpeg.LoadFromFile(dir.file("copy.jpg"));
    EXPECT_EQ(jpeg.Width(), 48);
    EXPECT_EQ(jpeg.Height(), 64);
    const auto exif = std::find_if(jpeg.Markers().begin(), jpeg.Markers().end(), platform::IsExifMarker);
    ASSERT_NE(exif, jpeg.Markers().end());
    EXPECT_EQ(platform::ReadExifOrientation(exif->data.data(), exif->data.size()).value, 1);
    // Upright: green at the top-left corner, blue along the bottom.
    const apptest::Image image = apptest::DecodeReference(dir.file("copy.jpg"));
    const uint32_t top_left = image.at(4, 4), bottom = image.at(24, 60);
    EXPECT_GT(int(top_left >> 8 & 0xFF), 200) << std::hex << top_left;
    EXPECT_GT(int(bottom & 0xFF), 200) << std::hex << bottom;
}

}  // namespace
