// JPEG through libjpeg: decoded pixels equal the codec's own tool, saved
// files equal the codec's own encoder byte for byte, and broken inputs fail
// cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture.h"

using namespace picture;
using namespace pictures_test;

namespace {

// The photo command's save path: photo -> platform bitmap -> JPEG picture.
void SaveAsJpeg(TBitmap32& photo, const std::string& path, int quality) {
    platform::TJPEGImage jpeg;
    platform::TBitmap bitmap;
    bitmap.Assign(&photo);
    jpeg.Assign(&bitmap);
    jpeg.SetCompressionQuality(quality);
    jpeg.Compress();
    jpeg.SaveToFile(path);
}

// Mean squared error over the colour channels.
double Mse(const TBitmap32& a, const TBitmap32& b) {
    double sum = 0;
    const size_t count = static_cast<size_t>(a.Width()) * a.Height();
    for (size_t i = 0; i < count; ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const double d = double((a.Bits()[i] >> shift) & 0xFF) - double((b.Bits()[i] >> shift) & 0xFF);
            sum += d * d;
        }
    return sum / (3.0 * count);
}

}  // namespace

TEST(JpegDecode, ColourPixelsEqualTheCodecTool) {
    ScratchDir dir;
    const char* files[] = {"photo-640x480.jpg",         "oddsize-637x479.jpg", "progressive-1280x1024.jpg",
                           "restart-every-row-640x480.jpg", "narrow-1x118.jpg", "photo-640x428-exif-rotated.jpg",
                           "oddsize-progressive-1600x1203.jpg"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string reference = dir.Path("reference.ppm");
        ASSERT_TRUE(RunTool("djpeg -dct float -ppm -outfile '" + reference + "' '" + TestData(name) + "'"));
        const Pnm expected = ReadPnm(reference);
        ASSERT_EQ(expected.channels, 3);
        TBitmap32 photo;
        photo.LoadFromFile(TestData(name));
        ASSERT_EQ(photo.Width(), expected.width);
        ASSERT_EQ(photo.Height(), expected.height);
        size_t mismatches = 0;
        for (int32_t i = 0; i < expected.width * expected.height; ++i) {
            const uint32_t p = photo.Bits()[i];
            const uint8_t* rgb = &expected.samples[static_cast<size_t>(i) * 3];
            mismatches += p != (0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
        }
        EXPECT_EQ(mismatches, 0u) << "pixels differing from djpeg (alpha must be 255)";
    }
}

TEST(JpegDecode, QuantisedEightBitRoadEqualsTheCodecTool) {
    // Grey images always take it; colour images when asked for 8 bits.
    struct Case {
        const char* file;
        platform::TJPEGPixelFormat format;
        int channels;
    };
    ScratchDir dir;
    for (const Case c : {Case{"grayscale-512x512.jpg", platform::jf24Bit, 1},
                         Case{"photo-640x480.jpg", platform::jf8Bit, 3}}) {
        SCOPED_TRACE(c.file);
        const std::string reference = dir.Path("quantised.pnm");
        ASSERT_TRUE(RunTool("djpeg -dct float -colors 236 -pnm -outfile '" + reference + "' '" + TestData(c.file) + "'"));
        const Pnm expected = ReadPnm(reference);
        ASSERT_EQ(expected.channels, c.channels);

        platform::TJPEGImage jpeg;
        jpeg.LoadFromFile(TestData(c.file));
        jpeg.SetPixelFormat(c.format);
        EXPECT_EQ(jpeg.GrayscaleImage(), c.channels == 1);
        platform::TBitmap* decoded = jpeg.Bitmap();
        ASSERT_EQ(decoded->Width(), expected.width);
        EXPECT_EQ(decoded->PixelFormat(), platform::pf8bit);
        EXPECT_LE(decoded->Palette().size(), 236u);
        // The grey photo also through the bitmap's own file loading.
        TBitmap32 photo;
        if (c.channels == 1) photo.LoadFromFile(TestData(c.file));
        size_t mismatches = 0, photo_mismatches = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const uint8_t* s = &expected.samples[(static_cast<size_t>(y) * expected.width + x) * c.channels];
                const uint32_t want = c.channels == 1 ? Gray32(s[0]) : Color32(s[0], s[1], s[2]);
                mismatches += (decoded->ScanLine(y)[x] | 0xFF000000u) != want;
                if (c.channels == 1) photo_mismatches += photo.GetPixel(x, y) != want;
            }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(photo_mismatches, 0u);
    }
}

TEST(JpegDecode, FourComponentFilesConvertLikeTheColourOriginal) {
    TBitmap32 original;
    original.LoadFromFile(TestData("photo-640x480.jpg"));
    for (const char* name : {"cmyk-adobe-640x480.jpg", "ycck-adobe-640x480.jpg"}) {
        SCOPED_TRACE(name);
        TBitmap32 photo;
        photo.LoadFromFile(TestData(name));
        ASSERT_EQ(photo.Width(), 640);
        ASSERT_EQ(photo.Height(), 480);
        const double psnr = 10 * std::log10(255.0 * 255.0 / Mse(photo, original));
        EXPECT_GT(psnr, 35.0);
        EXPECT_EQ(photo.GetPixel(320, 240) >> 24, 255u);
    }
}

TEST(JpegEncode, SavedFileEqualsTheCodecEncoderByteForByte) {
    ScratchDir dir;
    TBitmap32 photo;
    photo.LoadFromFile(TestData("oddsize-637x479.jpg"));
    const std::string ours = dir.Path("ours.JPG");
    SaveAsJpeg(photo, ours, 80);
    WritePpm(dir.Path("pixels.ppm"), photo);
    const std::string theirs = dir.Path("theirs.jpg");
    ASSERT_TRUE(RunTool("cjpeg -dct float -quality 80 -outfile '" + theirs + "' '" + dir.Path("pixels.ppm") + "'"));
    const std::vector<uint8_t> bytes = ReadFileBytes(ours);
    EXPECT_EQ(bytes, ReadFileBytes(theirs));
    // Baseline JFIF 1.01, density 1 x 1 with unit 0.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01", 18), 0);

    // Saving the unchanged photo again gives the same file; it loads back at size.
    SaveAsJpeg(photo, ours, 80);
    EXPECT_EQ(ReadFileBytes(ours), bytes);
    TBitmap32 back;
    back.LoadFromFile(ours);
    EXPECT_EQ(back.Width(), 637);
    EXPECT_EQ(back.Height(), 479);
}

TEST(JpegEncode, PixelsEncodedWhereTheyLieEqualTheCopiedRoad) {
    TBitmap32 photo;
    photo.LoadFromFile(TestData("oddsize-637x479.jpg"));
    // A whole photo, and a window of it whose rows lie a wider stride apart,
    // against the copy road (platform bitmap, then the picture's own copy).
    struct Case {
        int32_t left, top, width, height;
    };
    for (const Case c : {Case{0, 0, 637, 479}, Case{13, 7, 301, 250}}) {
        SCOPED_TRACE(c.width);
        TBitmap32 window;
        window.SetSize(c.width, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            std::memcpy(window.ScanLine(y), photo.ScanLine(c.top + y) + c.left, static_cast<size_t>(c.width) * 4);
        platform::TBitmap copy;
        copy.Assign(&window);
        platform::TJPEGImage copied;
        copied.Assign(&copy);
        copied.SetCompressionQuality(80);
        copied.Compress();

        platform::TJPEGImage direct;
        direct.Assign(&copied);  // holds a bitmap, which the direct road drops
        direct.SetCompressionQuality(80);
        direct.CompressPixels(photo.ScanLine(c.top) + c.left, c.width, c.height, photo.Width());
        EXPECT_EQ(direct.Data(), copied.Data());
        EXPECT_EQ(direct.Width(), c.width);
        EXPECT_EQ(direct.Height(), c.height);
    }
    // Nothing to encode: empty data, and a file is never replaced by it.
    ScratchDir dir;
    const std::string path = dir.Path("keep.jpg");
    WriteFileBytes(path, {1, 2, 3});
    platform::TJPEGImage empty;
    empty.CompressPixels(photo.Bits(), 0, 479, 637);
    EXPECT_TRUE(empty.Data().empty());
    EXPECT_THROW(empty.SaveToFile(path), platform::EInvalidGraphic);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

// Data of a megabyte and more lives in blocks mapped on their own: growing,
// copying and moving such data keeps every byte, and a large picture's file
// goes through them on the way out and back in.
TEST(JpegEncode, LargeDataKeepsEveryByte) {
    platform::TJPEGData data(3 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    const std::vector<uint8_t> expected(data.begin(), data.end());
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<uint8_t>(i));  // grows past the block
    data.resize(expected.size());
    data.shrink_to_fit();
    platform::TJPEGData copy = data;
    const platform::TJPEGData moved = std::move(data);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), expected.begin(), expected.end()));
    EXPECT_EQ(moved, copy);

    // Noise at quality 100 encodes to far more than a megabyte.
    TBitmap32 noise;
    noise.SetSize(1200, 1000);
    uint32_t seed = 7;
    for (int32_t i = 0; i < noise.Width() * noise.Height(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.Bits()[i] = seed | 0xFF000000u;
    }
    platform::TJPEGImage out;
    out.SetCompressionQuality(100);
    out.CompressPixels(noise.Bits(), noise.Width(), noise.Height(), noise.Width());
    ASSERT_GT(out.Data().size(), size_t{1} << 20);
    ScratchDir dir;
    out.SaveToFile(dir.Path("noise.jpg"));
    const std::vector<uint8_t> file = ReadFileBytes(dir.Path("noise.jpg"));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), out.Data().begin(), out.Data().end()));
    platform::TJPEGImage in;
    in.LoadFromFile(dir.Path("noise.jpg"));
    EXPECT_EQ(in.Data(), out.Data());
    EXPECT_EQ(in.Width(), 1200);
    EXPECT_EQ(in.Height(), 1000);
}

TEST(JpegEncode, EmptyPictureNeverReplacesAFile) {
    ScratchDir dir;
    const std::string path = dir.Path("keep.jpg");
    WriteFileBytes(path, {1, 2, 3});
    TBitmap32 empty;
    EXPECT_THROW(SaveAsJpeg(empty, path, 80), platform::EInvalidGraphic);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(JpegLoad, BrokenInputsFailCleanly) {
    struct Case {
        const char* file;
        const char* kind;            // the error class raised; nullptr: loads without error
        const char* message_prefix;
        int32_t width, height;       // size afterwards
    };
    const Case cases[] = {
        {"empty.jpg", nullptr, nullptr, 0, 0},
        {"truncated-half-640x480.jpg", nullptr, nullptr, 640, 480},
        {"random-bytes.jpg", "EJPEG", "/", 3, 3},  // "<path> is not a JPEG file (...)", below
        // Pictures are told apart by their first bytes: a BMP under a JPEG
        // name loads as the BMP it is.
        {"bmp-inside-160x120.jpg", nullptr, nullptr, 160, 120},
        // The header reads; decoding fails after the bitmap took the size.
        {"crafted-cve-2017-2862.jpg", "EJPEG", "JPEG error #", 47, 1},
        // Above the pixel limit: refused from its header, the photo stays.
        {"huge-header-65500x65500.jpg", "EInvalidGraphic", "Image is too large (65500 x 65500 pixels; the limit is 178956970)", 3, 3},
        {"no-such-file.jpg", "EFOpenError", "Cannot open file ", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap32 photo;
        FillPattern(photo, 3, 3);
        try {
            photo.LoadFromFile(TestData(c.file));
            EXPECT_EQ(c.kind, nullptr) << "loaded without error";
        } catch (const std::exception& error) {
            ASSERT_NE(c.kind, nullptr) << error.what();
            EXPECT_EQ(ErrorKind(error), c.kind) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(c.message_prefix, 0), 0u) << error.what();
        }
        EXPECT_EQ(photo.Width(), c.width);
        EXPECT_EQ(photo.Height(), c.height);
    }
    // A file that is not a JPEG says so with its full path and what it looks
    // like; from a stream (no name) the codec's error for the missing
    // start-of-image marker stays.
    auto path = [](const char* name) { return std::filesystem::path(TestData(name)).lexically_normal().string(); };
    auto message = [](const char* name, bool from_stream) {
        try {
            platform::TJPEGImage jpeg;
            if (from_stream) {
                platform::TMemoryStream stream;
                stream.LoadFromFile(TestData(name));
                jpeg.LoadFromStream(&stream);
            } else {
                jpeg.LoadFromFile(TestData(name));
            }
        } catch (const platform::EJPEG& error) {
            return error.Message();
        }
        return std::string();
    };
    EXPECT_EQ(message("bmp-inside-160x120.jpg", false),
              path("bmp-inside-160x120.jpg") + " is not a JPEG file (it starts like a BMP): JPEG error #53");
    EXPECT_EQ(message("random-bytes.jpg", false),
              path("random-bytes.jpg") + " is not a JPEG file (its first bytes are 1E 74 6B 79): JPEG error #53");
    EXPECT_EQ(message("random-bytes.jpg", true).rfind("JPEG error #", 0), 0u);
    EXPECT_EQ(message("random-bytes.jpg", true), message("bmp-inside-160x120.jpg", true));
    // The missing file's message carries its full path and the reason.
    TBitmap32 photo;
    EXPECT_THROW(
        try { photo.LoadFromFile(TestData("no-such-file.jpg")); } catch (const platform::EFOpenError& error) {
            EXPECT_EQ(error.Message(), "Cannot open file " + path("no-such-file.jpg") + ": No such file or directory");
            throw;
        },
        platform::EFOpenError);
    // Without a pixel or memory limit, decoding the huge header reports the
    // allocation failure.
    platform::TJPEGImage huge;
    {
        ImageLimitsGuard limits;
        platform::SetMaxImagePixels(0);
        platform::SetMaxImageMemory(0);
        huge.LoadFromFile(TestData("huge-header-65500x65500.jpg"));
    }
    EXPECT_EQ(huge.Width(), 65500);
    EXPECT_THROW(huge.Bitmap(), platform::Exception);
}

// A few hundred bytes claiming a vast picture are refused from the header,
// before any decoding; the limit is the program's to set (0: none), and every
// real photo stays well below the default.
TEST(JpegLoad, PixelLimitRefusesVastHeadersBeforeDecoding) {
    const std::string vast = std::string(PHOTOSTAMP_SOURCE_DIR) + "/fuzz/regressions/jpeg/progressive-16464x15360.jpg";
    ASSERT_LT(ReadFileBytes(vast).size(), 600u);
    EXPECT_EQ(platform::MaxImagePixels(), 178956970u);
    TBitmap32 photo;
    FillPattern(photo, 3, 3);
    try {
        photo.LoadFromFile(vast);
        FAIL() << "a 16464 x 15360 picture loaded under the default limit";
    } catch (const platform::EInvalidGraphic& error) {
        EXPECT_EQ(error.Message(), "Image is too large (16464 x 15360 pixels; the limit is 178956970)");
    }
    EXPECT_EQ(photo.Width(), 3);

    // The pixel limit alone, without the memory limit.
    ImageLimitsGuard limits;
    platform::SetMaxImageMemory(0);
    struct Case {
        uint64_t limit;
        bool loads;
    };
    for (const Case& c : {Case{16464ull * 15360, true}, Case{16464ull * 15360 - 1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.limit);
        platform::SetMaxImagePixels(c.limit);
        platform::TJPEGImage jpeg;
        if (c.loads) {
            EXPECT_NO_THROW(jpeg.LoadFromFile(vast));  // the header only
            EXPECT_EQ(jpeg.Width(), 16464);
        } else {
            EXPECT_THROW(jpeg.LoadFromFile(vast), platform::EInvalidGraphic);
        }
    }
    // Decoding checks the limit again: it may have been lowered since loading.
    platform::SetMaxImagePixels(0);
    platform::TJPEGImage loaded;
    loaded.LoadFromFile(vast);
    platform::SetMaxImagePixels(1000);
    EXPECT_THROW(loaded.Bitmap(), platform::EInvalidGraphic);
    platform::SetMaxImagePixels(platform::kDefaultMaxImagePixels);
    platform::SetMaxImageMemory(platform::kDefaultMaxImageMemory);

    for (const auto& entry : std::filesystem::directory_iterator(TestData(""))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".jpg" || name.rfind("photo-", 0) != 0) continue;
        SCOPED_TRACE(name);
        platform::TJPEGImage jpeg;
        EXPECT_NO_THROW(jpeg.LoadFromFile(entry.path().string()));
    }
}

TEST(PictureLoader, ChoosesByExtensionIgnoringCase) {
    ScratchDir dir;
    std::filesystem::copy_file(TestData("narrow-1x118.jpg"), dir.Path("strip.JpEg"));
    TBitmap32 photo;
    photo.LoadFromFile(dir.Path("strip.JpEg"));
    EXPECT_EQ(photo.Height(), 118);
    EXPECT_EQ(platform::TPicture::FileFormatDescription("JPG"), "JPEG Image File");
    EXPECT_EQ(platform::TPicture::FileFormatDescription("jpeg"), "JPEG Image File");

    FillPattern(photo, 2, 2);
    // A file that is not there is reported as such, whatever its name says
    // (the loader goes by the file's first bytes; there are none to read).
    for (const char* name : {"photo.xyz", "noextension"}) {
        try {
            photo.LoadFromFile(dir.Path(name));
            FAIL() << name;
        } catch (const platform::EFOpenError& error) {
            EXPECT_EQ(error.Message(), "Cannot open file " + dir.Path(name) + ": No such file or directory");
        }
    }
    EXPECT_EQ(photo.Width(), 2);
    // A metafile is a known kind with no renderer: a clear error.
    WriteFileBytes(dir.Path("drawing.wmf"), {1, 2, 3, 4});
    EXPECT_THROW(photo.LoadFromFile(dir.Path("drawing.wmf")), platform::EInvalidGraphic);
}

TEST(JpegEncode, SettingsReachTheCodec) {
    TBitmap32 photo;
    photo.LoadFromFile(TestData("narrow-1x118.jpg"));
    platform::TBitmap bitmap;
    bitmap.Assign(&photo);
    struct Case {
        bool grayscale, progressive;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.grayscale ? "greyscale" : "progressive");
        platform::TJPEGImage jpeg;
        jpeg.Assign(&bitmap);
        jpeg.SetGrayscale(c.grayscale);
        jpeg.SetProgressiveEncoding(c.progressive);
        jpeg.Compress();
        platform::TMemoryStream stream;
        jpeg.SaveToStream(&stream);
        stream.SetPosition(0);
        platform::TJPEGImage back;
        back.LoadFromStream(&stream);
        EXPECT_EQ(back.GrayscaleImage(), c.grayscale);
        EXPECT_EQ(back.ProgressiveImage(), c.progressive);
        EXPECT_EQ(back.Height(), 118);
    }
    // A listener that cancels compression leaves an empty picture.
    platform::TJPEGImage cancelled;
    cancelled.Assign(&bitmap);
    cancelled.OnProgress = [](platform::TObject*, platform::TProgressStage) { throw platform::EAbort(""); };
    cancelled.Compress();
    EXPECT_TRUE(cancelled.Data().empty());
    EXPECT_TRUE(cancelled.Empty());
}

TEST(JpegDecode, ScaledDecodingAndOffsetDrawsMatchTheCodecTool) {
    ScratchDir dir;
    const std::string file = TestData("oddsize-637x479.jpg");
    struct Case {
        platform::TJPEGScale scale;
        const char* option;
    };
    for (const Case c : {Case{platform::jsHalf, "1/2"}, Case{platform::jsEighth, "1/8"}}) {
        SCOPED_TRACE(c.option);
        const std::string reference = dir.Path("scaled.ppm");
        ASSERT_TRUE(RunTool(std::string("djpeg -dct float -scale ") + c.option + " -ppm -outfile '" + reference +
                            "' '" + file + "'"));
        const Pnm expected = ReadPnm(reference);
        platform::TJPEGImage jpeg;
        jpeg.LoadFromFile(file);
        jpeg.SetScale(c.scale);
        ASSERT_EQ(jpeg.Width(), expected.width);
        ASSERT_EQ(jpeg.Height(), expected.height);
        // Drawn at an offset into a larger bitmap: the pixels land shifted,
        // the margin stays as it was.
        TBitmap32 canvas_bitmap;
        canvas_bitmap.SetSize(expected.width + 5, expected.height + 4);
        canvas_bitmap.Clear(0xFF123456);
        platform::TCanvas canvas;
        canvas.SetHandle(canvas_bitmap.DC());
        jpeg.Draw(&canvas, TRect{3, 2, 3 + expected.width, 2 + expected.height});
        canvas.SetHandle(0);
        size_t mismatches = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const uint8_t* rgb = &expected.samples[(static_cast<size_t>(y) * expected.width + x) * 3];
                const uint32_t want = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
                mismatches += (canvas_bitmap.GetPixel(x + 3, y + 2) & 0xFFFFFF) != want;
            }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(canvas_bitmap.GetPixel(0, 0), 0xFF123456u);
        EXPECT_EQ(canvas_bitmap.GetPixel(expected.width + 4, expected.height + 3), 0xFF123456u);
    }
}

// Small hostile files are refused from their header or early in decoding,
// before they cost what they claim: vast pictures with no data behind them
// (the decoding budget) and thousands of empty scans (the scan cap).
TEST(JpegLoad, HostileFilesMeetTheBudgetAndTheScanCap) {
    const std::string regressions = std::string(PHOTOSTAMP_SOURCE_DIR) + "/fuzz/regressions/jpeg/";
    struct Case {
        const char* file;
        const char* kind;     // the error class raised
        const char* message;  // the start of the error's message
    } cases[] = {
        {"progressive-no-scan-data-13376x13376.jpg", "EInvalidGraphic",
         "Image needs too much memory (1707 MB to decode; the limit is 256 MB)"},
        {"progressive-cmyk-no-scan-data-13376x13376.jpg", "EInvalidGraphic", "Image needs too much memory ("},
        {"progressive-no-scan-data-30000x5000.jpg", "EInvalidGraphic", "Image needs too much memory ("},
        {"baseline-no-scan-data-13376x13376.jpg", "EInvalidGraphic",
         "Image needs too much memory (683 MB to decode; the limit is 256 MB)"},
        {"scan-bomb-5000-scans.jpg", "EJPEG",
         "JPEG image has too many scans for its size (65 scans, more than 64 passes over it)"},
        {"scan-bomb-20000-scans.jpg", "EJPEG", "JPEG image has too many scans for its size ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            platform::TJPEGImage jpeg;
            jpeg.LoadFromFile(regressions + c.file);
            jpeg.Bitmap();
            FAIL() << "loaded";
        } catch (const platform::Exception& error) {
            EXPECT_EQ(ErrorKind(error), c.kind) << error.Message();
            EXPECT_EQ(error.Message().rfind(c.message, 0), 0u) << error.Message();
        }
    }
    // The scan count itself: a 10-scan progressive photo loads under the
    // default cap and is refused under a cap of 5.
    platform::TJPEGImage progressive;
    progressive.LoadFromFile(TestData("progressive-1280x1024.jpg"));
    EXPECT_NE(progressive.Bitmap(), nullptr);
    ImageLimitsGuard limits;
    platform::SetMaxJpegScans(5);
    platform::TJPEGImage capped;
    capped.LoadFromFile(TestData("progressive-1280x1024.jpg"));
    EXPECT_THROW(
        try { capped.Bitmap(); } catch (const platform::EJPEG& error) {
            EXPECT_EQ(error.Message(), "JPEG image has more than 5 scans");
            throw;
        },
        platform::EJPEG);
    platform::SetMaxJpegScans(platform::kDefaultMaxJpegScans);
    // The budget counts the output at the chosen scale: an eighth of the
    // baseline claim fits.
    platform::TJPEGImage eighth;
    eighth.SetScale(platform::jsEighth);
    EXPECT_NO_THROW(eighth.LoadFromFile(regressions + "baseline-no-scan-data-13376x13376.jpg"));
    EXPECT_EQ(eighth.Width(), 1672);
}

// A JPEG followed by gigabytes of padding (a sparse file) is read only up to
// its end-of-image marker; a stream is left just after it.
TEST(JpegLoad, ReadsUpToTheEndOfTheImageOnly) {
    ScratchDir dir;
    const std::string padded = dir.Path("padded.jpg");
    std::filesystem::copy_file(TestData("photo-640x480.jpg"), padded);
    const auto size = std::filesystem::file_size(padded);
    std::filesystem::resize_file(padded, uintmax_t{2} << 30);
    TBitmap32 photo, reference;
    photo.LoadFromFile(padded);
    reference.LoadFromFile(TestData("photo-640x480.jpg"));
    EXPECT_TRUE(photo.Equal(&reference));
    platform::TFileStream stream(padded, platform::fmOpenRead);
    platform::TJPEGImage jpeg;
    jpeg.LoadFromStream(&stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(size));
    EXPECT_EQ(jpeg.Width(), 640);
}
