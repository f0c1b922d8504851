// Pictures in every format photostamp reads, against the same picture's PNG:
// WebP (lossless, lossy, animated), TIFF (RGB, RGBA, 16-bit grey, CMYK,
// palette, tiles), HEIC and AVIF, made at test time with the formats' own
// tools (cwebp, img2webp, heif-enc, raw2tiff, tiffcp, tiffset) or by hand;
// the loader's choice by first bytes (the wrong extension, none, a folder,
// an empty file, formats photostamp does not read); the container's rotation
// of a HEIC, its nclx colour converted to sRGB; hostile headers refused
// before decoding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/heif_image.h"
#include "platform/pictures/picture.h"
#include "platform/pictures/picture_formats.h"
#include "platform/pictures/raster_image.h"
#include "platform/pictures/tiff_image.h"
#include "platform/pictures/webp_image.h"

namespace {

using picture::TBitmap32;
using picture::TColor32;
using pictures_test::ReadFileBytes;
using pictures_test::RunTool;
using pictures_test::ScratchDir;
using pictures_test::WriteFileBytes;

constexpr int kWidth = 64, kHeight = 48;

// Every kind the programs register at start-up.
class PictureFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RegisterPictureFormats(); }
};

// A smooth picture (as photos are: lossy codecs keep it within a few levels)
// whose right quarter is half transparent.
TColor32 Reference(int x, int y) {
    const uint32_t a = x < 48 ? 255 : 128;
    return a << 24 | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x + y) * 2);
}

void WriteReferencePng(const std::string& path, bool opaque = false) {
    TBitmap32 bitmap;
    bitmap.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) bitmap.Bits()[y * kWidth + x] = Reference(x, y) | (opaque ? 0xFF000000u : 0);
    bitmap.SaveToFile(path);
}

// Raw samples for raw2tiff, `channels` bytes a pixel from `sample`.
void WriteRaw(const std::string& path, int bytes_per_pixel, const std::function<void(int, int, uint8_t*)>& sample) {
    std::vector<uint8_t> raw(size_t(kWidth) * kHeight * bytes_per_pixel);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) sample(x, y, raw.data() + (size_t(y) * kWidth + x) * bytes_per_pixel);
    WriteFileBytes(path, raw);
}

// The largest difference of any channel (alpha included) from `expected`.
int MaxDifference(const TBitmap32& bitmap, const std::function<TColor32(int, int)>& expected) {
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const TColor32 got = bitmap.Bits()[y * kWidth + x], want = expected(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)));
        }
    }
    return worst;
}

TColor32 Opaque(int x, int y) { return Reference(x, y) | 0xFF000000u; }

// --- a small TIFF writer: one IFD, little-endian, strips uncompressed -------

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

std::vector<uint8_t> Tiff(std::vector<TiffEntry> entries, const std::vector<uint8_t>& extra) {
    // Header, then `extra` (pixels, colour map) at offset 8, then the IFD.
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t ifd = 8 + uint32_t(extra.size());
    u32(ifd);
    out.insert(out.end(), extra.begin(), extra.end());
    u16(uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        u16(e.tag), u16(e.type), u32(e.count);
        if (e.type == 3 && e.count == 1) u16(e.value), u16(0);
        else u32(e.value);
    }
    u32(0);
    return out;
}

// An 8-bit palette picture: index (x + y) % 4 into red, green, blue, white.
std::vector<uint8_t> PaletteTiff() {
    std::vector<uint8_t> extra(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) extra[size_t(y) * kWidth + x] = uint8_t((x + y) % 4);
    const uint32_t map = 8 + uint32_t(extra.size());
    // The colour map: 256 reds, 256 greens, 256 blues, 16 bits each.
    std::vector<uint16_t> colours(768, 0);
    const uint16_t rgb[4][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {65535, 65535, 65535}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) colours[size_t(c) * 256 + i] = rgb[i][c];
    for (uint16_t v : colours) extra.push_back(uint8_t(v)), extra.push_back(uint8_t(v >> 8));
    return Tiff({{256, 3, 1, kWidth}, {257, 3, 1, kHeight}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 3},
                 {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 3, 1, kHeight}, {279, 4, 1, uint32_t(kWidth * kHeight)},
                 {320, 3, 768, map}},
                extra);
}

TColor32 PaletteColour(int x, int y) {
    static constexpr TColor32 kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    return kColours[(x + y) % 4];
}

struct FormatCase {
    const char* name;
    const char* file;
    // Makes the file in the folder (the reference PNG is ref.png there).
    std::function<bool(const ScratchDir&)> make;
    std::function<TColor32(int, int)> expected;
    int tolerance;  // 0: exact
};

TEST_F(PictureFormatsTest, EachFormatReadsAsTheSamePictureWithinItsCodecsTolerance) {
    ScratchDir dir;
    WriteReferencePng(dir.Path("ref.png"));
    auto tool = [&](const std::string& command) {
        return [command](const ScratchDir& d) {
            std::string line = command;
            for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, d.Path(""));
            return RunTool(line + " >/dev/null 2>&1");
        };
    };
    const auto rgb_raw = [](int x, int y, uint8_t* p) {
        const TColor32 c = Reference(x, y);
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    };
    const auto rgba_raw = [](int x, int y, uint8_t* p) {
        const TColor32 c = Reference(x, y);
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
    };
    const auto grey16 = [](int x, int y, uint8_t* p) {
        const uint16_t v = uint16_t((x * 4 + y) % 256 * 257);
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
    };
    const auto cmyk = [](int x, int y, uint8_t* p) {
        const TColor32 c = Reference(x, y);
        p[0] = uint8_t(255 - (c >> 16 & 0xFF)), p[1] = uint8_t(255 - (c >> 8 & 0xFF)), p[2] = uint8_t(255 - (c & 0xFF));
        p[3] = 0;
    };
    const std::vector<FormatCase> cases = {
        {"lossless WebP", "ll.webp", tool("cwebp -lossless -exact @ref.png -o @ll.webp"), Reference, 0},
        {"lossy WebP", "lossy.webp", tool("cwebp -q 90 @ref.png -o @lossy.webp"), Reference, 12},
        // An animation's first frame: the reference, then a black frame.
        {"animated WebP", "anim.webp",
         [&](const ScratchDir& d) {
             TBitmap32 black;
             black.SetSize(kWidth, kHeight);
             black.Clear(0xFF000000);
             black.SaveToFile(d.Path("black.png"));
             return tool("img2webp -lossless @ref.png @black.png -o @anim.webp")(d);
         },
         Reference, 0},
        {"HEIC", "a.heic", tool("heif-enc -q 90 @ref.png -o @a.heic"), Reference, 12},
        {"AVIF", "a.avif", tool("heif-enc -q 90 @ref.png -o @a.avif"), Reference, 12},
        {"RGB TIFF", "rgb.tif",
         [&](const ScratchDir& d) {
             WriteRaw(d.Path("rgb.raw"), 3, rgb_raw);
             return tool("raw2tiff -w 64 -l 48 -b 3 -p rgb @rgb.raw @rgb.tif")(d);
         },
         Opaque, 0},
        // libtiff hands out alpha multiplied into the colour: unmultiplying
        // it again may miss by one level.
        {"RGBA TIFF", "rgba.tif",
         [&](const ScratchDir& d) {
             WriteRaw(d.Path("rgba.raw"), 4, rgba_raw);
             return tool("raw2tiff -w 64 -l 48 -b 4 -p rgb @rgba.raw @rgba.tif")(d) &&
                    tool("tiffset -s 338 1 2 @rgba.tif")(d);
         },
         Reference, 1},
        {"tiled LZW TIFF", "tiled.tif",
         [&](const ScratchDir& d) {
             WriteRaw(d.Path("rgb.raw"), 3, rgb_raw);
             return tool("raw2tiff -w 64 -l 48 -b 3 -p rgb @rgb.raw @rgb.tif")(d) &&
                    tool("tiffcp -t -w 16 -l 16 -c lzw @rgb.tif @tiled.tif")(d);
         },
         Opaque, 0},
        {"16-bit grey TIFF", "grey16.tif",
         [&](const ScratchDir& d) {
             WriteRaw(d.Path("grey16.raw"), 2, grey16);
             return tool("raw2tiff -w 64 -l 48 -b 1 -d short -p minisblack @grey16.raw @grey16.tif")(d);
         },
         [](int x, int y) {
             const uint32_t v = uint32_t((x * 4 + y) % 256);
             return 0xFF000000u | v << 16 | v << 8 | v;
         },
         0},
        {"CMYK TIFF", "cmyk.tif",
         [&](const ScratchDir& d) {
             WriteRaw(d.Path("cmyk.raw"), 4, cmyk);
             return tool("raw2tiff -w 64 -l 48 -b 4 -p cmyk @cmyk.raw @cmyk.tif")(d);
         },
         Opaque, 0},
        {"palette TIFF", "palette.tif",
         [](const ScratchDir& d) {
             WriteFileBytes(d.Path("palette.tif"), PaletteTiff());
             return true;
         },
         PaletteColour, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(dir)) << "could not make " << c.file;
        TBitmap32 bitmap;
        bitmap.LoadFromFile(dir.Path(c.file));
        ASSERT_EQ(bitmap.Width(), kWidth);
        ASSERT_EQ(bitmap.Height(), kHeight);
        EXPECT_LE(MaxDifference(bitmap, c.expected), c.tolerance);
    }
}

TEST_F(PictureFormatsTest, WebPSavedByTheEngineReadsBackExactlyWithAlpha) {
    ScratchDir dir;
    TBitmap32 bitmap;
    bitmap.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) bitmap.Bits()[y * kWidth + x] = Reference(x, y);
    bitmap.Bits()[5] = 0x00123456;  // colour under full transparency kept too
    bitmap.SaveToFile(dir.Path("out.WebP"));
    // A WebP by its first bytes, whatever the name.
    std::filesystem::rename(dir.Path("out.WebP"), dir.Path("out.bmp"));
    TBitmap32 back;
    back.LoadFromFile(dir.Path("out.bmp"));
    ASSERT_EQ(back.Width(), kWidth);
    EXPECT_EQ(0, std::memcmp(back.Bits(), bitmap.Bits(), size_t(kWidth) * kHeight * 4));
}

// --- the loader's choice ------------------------------------------------------

TEST_F(PictureFormatsTest, TheLoaderGoesByFirstBytesAndNamesWhatItCannotRead) {
    ScratchDir dir;
    WriteReferencePng(dir.Path("ref.png"));
    const std::vector<uint8_t> png = ReadFileBytes(dir.Path("ref.png"));
    std::filesystem::create_directory(dir.Path("folder.jpg"));
    WriteFileBytes(dir.Path("empty"), {});
    WriteFileBytes(dir.Path("empty.jpg"), {});  // a JPEG of no bytes: an empty picture
    WriteFileBytes(dir.Path("photo.jpg"), png);  // a PNG under .jpg
    WriteFileBytes(dir.Path("photo"), png);      // and without an extension
    WriteFileBytes(dir.Path("a.png"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'});
    std::vector<uint8_t> cr2 = {'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0};
    cr2.resize(64);
    WriteFileBytes(dir.Path("IMG_0001.CR2"), cr2);
    WriteFileBytes(dir.Path("IMG_0002.NEF"), PaletteTiff());  // a TIFF structure named as a RAW file
    WriteFileBytes(dir.Path("scan.dat"), PaletteTiff());       // a TIFF under a name of no picture
    WriteFileBytes(dir.Path("doc.jpg"), {'%', 'P', 'D', 'F', '-', '1', '.', '4'});
    WriteFileBytes(dir.Path("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    WriteFileBytes(dir.Path("broken.png"), {'h', 'e', 'l', 'l', 'o'});  // the extension's reader judges it

    struct Case {
        std::string file;
        const char* reads_as;  // registered extension, or null when refused
        const char* message;   // what the refusal says after the path
    };
    const std::vector<Case> cases = {
        {dir.Path("photo.jpg"), "png", nullptr},
        {dir.Path("photo"), "png", nullptr},
        {dir.Path("scan.dat"), "tif", nullptr},
        {dir.Path("broken.png"), "png", nullptr},
        {dir.Path("folder.jpg"), nullptr, "a folder, not a picture"},
        {dir.Path("empty"), nullptr, "an empty file"},
        {dir.Path("empty.jpg"), "jpg", nullptr},
        {"/dev/null", nullptr, "a device, pipe or socket, not a picture file"},
        {dir.Path("a.png"), nullptr, "a GIF picture, which photostamp does not read"},
        {dir.Path("IMG_0001.CR2"), nullptr, "a camera RAW file, which photostamp does not read"},
        {dir.Path("IMG_0002.NEF"), nullptr, "a camera RAW file, which photostamp does not read"},
        {dir.Path("doc.jpg"), nullptr, "a PDF document, which photostamp does not read"},
        {dir.Path("notes.txt"), nullptr, "not a picture photostamp reads (its first bytes match no picture format)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const platform::TPictureFileKind kind = platform::TPicture::IdentifyFile(c.file);
        if (c.reads_as != nullptr) {
            EXPECT_EQ(kind.verdict, platform::TPictureFileKind::kReadable);
            EXPECT_EQ(kind.extension, c.reads_as);
            continue;
        }
        EXPECT_EQ(kind.verdict, platform::TPictureFileKind::kUnreadable);
        EXPECT_EQ(kind.reason, c.message);
        TBitmap32 bitmap;
        try {
            bitmap.LoadFromFile(c.file);
            ADD_FAILURE() << "loaded";
        } catch (const platform::EInvalidGraphic& error) {
            EXPECT_EQ(error.Message(), platform::ExpandFileName(c.file) + ": " + c.message);
        }
    }
    // The PNG under the wrong names loads as the PNG it is.
    TBitmap32 named_jpg, bare;
    named_jpg.LoadFromFile(dir.Path("photo.jpg"));
    bare.LoadFromFile(dir.Path("photo"));
    EXPECT_EQ(MaxDifference(named_jpg, Reference), 0);
    EXPECT_EQ(MaxDifference(bare, Reference), 0);
}

// --- HEIF: the container's rotation, the metadata a JPEG copy carries ----------

TEST_F(PictureFormatsTest, HeicStoredSidewaysComesUprightWithExifOrientationOne) {
    platform::THEIFImage heic;
    heic.LoadFromFile(std::string(PHOTOSTAMP_SOURCE_DIR) + "/tests/data/pictures/rotated.heic");
    ASSERT_EQ(heic.Width(), 48);
    ASSERT_EQ(heic.Height(), 64);
    TBitmap32 bitmap;
    bitmap.Assign(&heic);
    // Green at the top-left, red along the top, blue along the bottom.
    auto near = [](TColor32 got, TColor32 want) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 24) return false;
        return true;
    };
    EXPECT_TRUE(near(bitmap.GetPixel(4, 4), 0xFF00FF00)) << std::hex << bitmap.GetPixel(4, 4);
    EXPECT_TRUE(near(bitmap.GetPixel(40, 4), 0xFFFF0000)) << std::hex << bitmap.GetPixel(40, 4);
    EXPECT_TRUE(near(bitmap.GetPixel(24, 60), 0xFF0000FF)) << std::hex << bitmap.GetPixel(24, 60);
    const auto exif = std::find_if(heic.Markers().begin(), heic.Markers().end(), platform::IsExifMarker);
    ASSERT_NE(exif, heic.Markers().end());
    EXPECT_EQ(platform::ReadExifOrientation(exif->data.data(), exif->data.size()).value, 1);
}

TEST_F(PictureFormatsTest, HeicDescribedAsDisplayP3IsConvertedToSrgb) {
    // P3 (200, 100, 50) is sRGB (215, 92, 31) (through linear light and the
    // two sets of primaries); grey stays grey.
    TBitmap32 bitmap;
    bitmap.LoadFromFile(std::string(PHOTOSTAMP_SOURCE_DIR) + "/tests/data/pictures/display-p3.heic");
    ASSERT_EQ(bitmap.Width(), kWidth);
    auto near = [](TColor32 got, int r, int g, int b) {
        return std::abs(int(got >> 16 & 0xFF) - r) <= 3 && std::abs(int(got >> 8 & 0xFF) - g) <= 3 &&
               std::abs(int(got & 0xFF) - b) <= 3 && got >> 24 == 0xFF;
    };
    EXPECT_TRUE(near(bitmap.GetPixel(10, 20), 215, 92, 31)) << std::hex << bitmap.GetPixel(10, 20);
    EXPECT_TRUE(near(bitmap.GetPixel(50, 20), 128, 128, 128)) << std::hex << bitmap.GetPixel(50, 20);
}

// --- hostile headers ---------------------------------------------------------

std::string LoadError(const std::string& file) {
    try {
        TBitmap32 bitmap;
        bitmap.LoadFromFile(file);
    } catch (const platform::Exception& error) {
        return error.Message();
    }
    return "loaded";
}

TEST_F(PictureFormatsTest, HostileHeadersAreRefusedBeforeDecoding) {
    ScratchDir dir;
    WriteReferencePng(dir.Path("ref.png"), true);
    ASSERT_TRUE(RunTool("cwebp -quiet -q 80 " + dir.Path("ref.png") + " -o " + dir.Path("a.webp")));
    ASSERT_TRUE(RunTool("heif-enc -q 50 " + dir.Path("ref.png") + " -o " + dir.Path("a.heic") + " >/dev/null 2>&1"));

    // A WebP whose frame header claims 16383 x 16383 pixels over a few
    // hundred bytes (the simple lossy form's size is at bytes 26 to 29).
    std::vector<uint8_t> webp = ReadFileBytes(dir.Path("a.webp"));
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
    webp[26] = 0xFF, webp[27] = 0x3F, webp[28] = 0xFF, webp[29] = 0x3F;
    WriteFileBytes(dir.Path("huge.webp"), webp);
    EXPECT_NE(LoadError(dir.Path("huge.webp")).find("Image is too large (16383 x 16383 pixels"), std::string::npos);
    // Within the limits, the lie fails as damaged data.
    webp[26] = 0xA0, webp[27] = 0x0F, webp[28] = 0xA0, webp[29] = 0x0F;  // 4000 x 4000
    WriteFileBytes(dir.Path("lie.webp"), webp);
    EXPECT_NE(LoadError(dir.Path("lie.webp")).find("WebP image is not valid"), std::string::npos);

    // A HEIC whose picture claims 60000 x 60000 pixels.
    std::vector<uint8_t> heic = ReadFileBytes(dir.Path("a.heic"));
    const std::string ispe = "ispe";
    auto at = std::search(heic.begin(), heic.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, heic.end());
    const size_t field = size_t(at - heic.begin()) + 8;  // after the version and flags
    for (size_t i = 0; i < 8; i += 4) heic[field + i] = 0, heic[field + i + 1] = 0, heic[field + i + 2] = 0xEA, heic[field + i + 3] = 0x60;
    WriteFileBytes(dir.Path("huge.heic"), heic);
    const std::string huge_heic = LoadError(dir.Path("huge.heic"));
    EXPECT_TRUE(huge_heic.find("Image is too large") != std::string::npos ||
                huge_heic.find("HEIF image is refused by libheif's limits") != std::string::npos)
        << huge_heic;

    // A HEIC whose grid claims a canvas far larger than its picture (found
    // by fuzzing: libheif would fill gigabytes for it).
    const std::string grid = LoadError(std::string(PHOTOSTAMP_SOURCE_DIR) +
                                       "/fuzz/regressions/heif/grid-larger-than-its-picture.heic");
    EXPECT_NE(grid.find("HEIF image is refused by libheif's limits"), std::string::npos) << grid;

    // A TIFF that claims 4 billion strips, and one whose strip lies past its end.
    std::vector<uint8_t> strips = Tiff({{256, 3, 1, 16}, {257, 4, 1, 0xFFFFFFFF}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                        {262, 3, 1, 1}, {273, 4, 0xFFFFFFFF, 8}, {277, 3, 1, 1}, {278, 3, 1, 1},
                                        {279, 4, 0xFFFFFFFF, 8}},
                                       {});
    WriteFileBytes(dir.Path("strips.tif"), strips);
    EXPECT_NE(LoadError(dir.Path("strips.tif")), "loaded");
    std::vector<uint8_t> past = Tiff({{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                      {262, 3, 1, 1}, {273, 4, 1, 1u << 30}, {277, 3, 1, 1}, {278, 3, 1, 16},
                                      {279, 4, 1, 256}},
                                     {});
    WriteFileBytes(dir.Path("past.tif"), past);
    EXPECT_NE(LoadError(dir.Path("past.tif")).find("TIFF image is not valid"), std::string::npos);

    // A HEIC whose picture is coded in a way libheif has no decoder for.
    std::vector<uint8_t> vvc = ReadFileBytes(dir.Path("a.heic"));
    const std::string hvc1 = "hvc1";
    for (auto it = vvc.begin(); (it = std::search(it, vvc.end(), hvc1.begin(), hvc1.end())) != vvc.end();) *it = 'v';
    WriteFileBytes(dir.Path("vvc.heic"), vvc);
    EXPECT_NE(LoadError(dir.Path("vvc.heic")).find("HEIF image cannot be decoded: its coding is not one this libheif reads"),
              std::string::npos)
        << LoadError(dir.Path("vvc.heic"));

    // Truncated files of each new kind.
    for (const char* name : {"a.webp", "a.heic"}) {
        std::vector<uint8_t> bytes = ReadFileBytes(dir.Path(name));
        bytes.resize(bytes.size() / 2);
        WriteFileBytes(dir.Path(std::string("cut_") + name), bytes);
        EXPECT_NE(LoadError(dir.Path(std::string("cut_") + name)), "loaded") << name;
    }
}

}  // namespace
