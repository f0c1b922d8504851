// Stamp placement: the nine anchors with margins on an odd-sized photo
// (boxes worked out by hand), sizes relative to the shorter side on portrait
// and landscape photos, a scaled keyed overlay without a dark fringe,
// caption templates as a table, a turned caption against the unturned one
// turned by the engine's quarter and half turns, tiles and their gap, and
// the bad command lines. Photos are made here, small, in lossless BMP
// where pixels are compared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <tuple>

#include "app/common/stamp_layout.h"
#include "app/common/unit1.h"
#include "support.h"

namespace {

using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;
using picture::TBitmap32;
using picture::TColor32;
using picture::TRect;

constexpr TColor32 kMagenta = 0xFFFF00FF;

// A uniform photo (BMP, so it loads exactly) or a small solid overlay (PNG).
void WriteUniform(const std::string& file, int32_t width, int32_t height, TColor32 colour) {
    TBitmap32 bitmap;
    bitmap.SetSize(width, height);
    bitmap.Clear(colour);
    bitmap.SaveToFile(file);
}

std::unique_ptr<TBitmap32> Load(const std::string& file) {
    auto bitmap = std::make_unique<TBitmap32>();
    bitmap->LoadFromFile(file);
    return bitmap;
}

// The box of the pixels that differ from `background` (RGB only).
TRect ChangedBox(const TBitmap32& b, TColor32 background) {
    TRect box{b.Width(), b.Height(), 0, 0};
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            if (((b.PixelPtr(x, y)[0] ^ background) & 0xFFFFFF) != 0) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

std::string Show(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

// --- Anchors --------------------------------------------------------------------------

TEST(StampLayout, NineAnchorsWithMarginsOnAnOddSizedPhoto) {
    // 637 x 479 photo, 41 x 23 overlay, --margin 3% = 14.37 -> 14 pixels.
    // Centred axes: (637 - 41) / 2 = 298, (479 - 23) / 2 = 228; far edges:
    // 637 - 41 - 14 = 582, 479 - 23 - 14 = 442.
    TempDir dir;
    WriteUniform(dir.file("photo.bmp"), 637, 479, 0xFF808080);
    WriteUniform(dir.file("logo.png"), 41, 23, kMagenta);
    struct Case {
        const char* anchor;
        std::vector<std::string> extra;
        TRect box;
    };
    const Case cases[] = {
        {"top-left", {"--margin", "3%"}, {14, 14, 55, 37}},
        {"n", {"--margin", "3%"}, {298, 14, 339, 37}},
        {"top-right", {"--margin", "3%"}, {582, 14, 623, 37}},
        {"w", {"--margin", "3%"}, {14, 228, 55, 251}},
        {"center", {"--margin", "3%"}, {298, 228, 339, 251}},
        {"e", {"--margin", "3%"}, {582, 228, 623, 251}},
        {"bottom-left", {"--margin", "3%"}, {14, 442, 55, 465}},
        {"s", {"--margin", "3%"}, {298, 442, 339, 465}},
        {"se", {"--margin", "3%"}, {582, 442, 623, 465}},
        // Pixels, and --overlay-at as the inward offset (a centred axis
        // moves right or down by its offset).
        {"bottom-right", {"--margin", "5px"}, {591, 451, 632, 474}},
        {"bottom-right", {"--overlay-at", "10,20"}, {586, 436, 627, 459}},
        {"top", {"--overlay-at", "-4,7"}, {294, 7, 335, 30}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--overlay", dir.file("logo.png"), "--opacity", "255", "--overlay-anchor",
                                         c.anchor};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"--in", dir.file("photo.bmp"), "load", "merge", "export-photo=" + dir.file("out.bmp")});
        const auto run = RunCli(args);
        ASSERT_EQ(run.exit_code, 0) << c.anchor << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.anchor;
        const auto loaded = Load(dir.file("out.bmp"));
        const TBitmap32& out = *loaded;
        EXPECT_EQ(Show(ChangedBox(out, 0xFF808080)), Show(c.box)) << c.anchor << " " << c.extra[0] << " " << c.extra[1];
    }
}

TEST(StampLayout, CaptionInkedBoxIsAnchored) {
    // Opaque red text on white: every inked pixel changes the photo.
    TempDir dir;
    WriteUniform(dir.file("photo.bmp"), 301, 157, 0xFFFFFFFF);
    struct Case {
        const char* anchor;
        int32_t left, top, right, bottom;  // -1: not fixed by this anchor
    };
    const Case cases[] = {{"nw", 9, 9, -1, -1}, {"se", -1, -1, 292, 148}, {"ne", -1, 9, 292, -1}, {"sw", 9, -1, -1, 148}};
    for (const Case& c : cases) {
        const auto run = RunCli({"--text", "Hag", "--text-color", "#FFFF0000", "--text-anchor", c.anchor, "--margin",
                                 "9", "--in", dir.file("photo.bmp"), "load", "write",
                                 "export-photo=" + dir.file("out.bmp")});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const TRect box = ChangedBox(*Load(dir.file("out.bmp")), 0xFFFFFFFF);
        if (c.left >= 0) {
            EXPECT_EQ(box.Left, c.left) << c.anchor;
        }
        if (c.top >= 0) {
            EXPECT_EQ(box.Top, c.top) << c.anchor;
        }
        if (c.right >= 0) {
            EXPECT_EQ(box.Right, c.right) << c.anchor;
        }
        if (c.bottom >= 0) {
            EXPECT_EQ(box.Bottom, c.bottom) << c.anchor;
        }
    }
}

// --- Relative sizes ------------------------------------------------------------

TEST(StampLayout, RelativeSizesGiveTheSameShareOnPortraitAndLandscape) {
    TempDir dir;
    const std::pair<int32_t, int32_t> photos[] = {{500, 300}, {300, 500}, {1000, 600}};
    WriteUniform(dir.file("logo.png"), 40, 20, kMagenta);
    std::vector<TRect> ink, logo;
    for (const auto& [w, h] : photos) {
        const std::string photo = dir.file(std::to_string(w) + "x" + std::to_string(h) + ".bmp");
        WriteUniform(photo, w, h, 0xFFFFFFFF);
        const auto run = RunCli({"--text", "Hello", "--text-color", "#FF0000FF", "--text-size", "10%",
                                 "--text-anchor", "nw", "--overlay", dir.file("logo.png"), "--opacity", "255",
                                 "--overlay-size", "20%", "--overlay-anchor", "se", "--overlay-filter", "nearest",
                                 "--in", photo, "load", "write", "merge", "export-photo=" + dir.file("out.bmp")});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto loaded = Load(dir.file("out.bmp"));
        const TBitmap32& out = *loaded;
        // The caption (blue) is in the top half, the overlay (magenta) at the bottom right.
        TBitmap32 top, bottom;
        top.SetSize(w, h / 2);
        bottom.SetSize(w, h - h / 2);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(y < h / 2 ? top.ScanLine(y) : bottom.ScanLine(y - h / 2), out.ScanLine(y), w * 4u);
        ink.push_back(ChangedBox(top, 0xFFFFFFFF));
        logo.push_back(ChangedBox(bottom, 0xFFFFFFFF));
    }
    auto height = [](const TRect& r) { return r.Bottom - r.Top; };
    auto width = [](const TRect& r) { return r.Right - r.Left; };
    // Portrait and landscape of one shorter side: the same stamps.
    EXPECT_EQ(Show(ink[0]), Show(ink[1]));
    EXPECT_EQ(width(logo[0]), 60);
    EXPECT_EQ(height(logo[0]), 30);
    EXPECT_EQ(width(logo[1]), 60);
    // Twice the shorter side: twice the stamp (the caption within the
    // rounding of a whole point size).
    EXPECT_EQ(width(logo[2]), 120);
    EXPECT_NEAR(height(ink[2]), 2 * height(ink[0]), 3);
    EXPECT_NEAR(width(ink[2]), 2 * width(ink[0]), 6);
}

TEST(StampLayout, ScaledKeyedOverlayHasNoDarkFringe) {
    // A white disc-like square on the black key colour, scaled up 3.3 times
    // with Lanczos onto mid grey: next to the keyed edge no pixel may be
    // darker than both the grey and the white, as black bleeding in would be.
    TempDir dir;
    TBitmap32 logo;
    logo.SetSize(30, 30);
    logo.Clear(0xFF000000);
    logo.FillRectS(8, 8, 22, 22, 0xFFFFFFFF);
    logo.SaveToFile(dir.file("logo.bmp"));
    WriteUniform(dir.file("photo.bmp"), 200, 100, 0xFF808080);
    for (const char* filter : {"lanczos", "linear", "mitchell"}) {
        const auto run = RunCli({"--overlay", dir.file("logo.bmp"), "--opacity", "255", "--overlay-size", "99%",
                                 "--overlay-anchor", "c", "--overlay-filter", filter, "--in", dir.file("photo.bmp"),
                                 "load", "keyed", "export-photo=" + dir.file("out.bmp")});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto loaded = Load(dir.file("out.bmp"));
        const TBitmap32& out = *loaded;
        int darker = 0;
        for (int32_t y = 0; y < out.Height(); ++y)
            for (int32_t x = 0; x < out.Width(); ++x)
                for (int shift = 0; shift < 24; shift += 8)
                    if (((out.PixelPtr(x, y)[0] >> shift) & 0xFF) < 0x80 - 1) ++darker;
        EXPECT_EQ(darker, 0) << filter;
        // The white square is there, scaled.
        EXPECT_EQ(out.PixelPtr(100, 50)[0] & 0xFFFFFF, 0xFFFFFFu) << filter;
    }
}

TEST(StampLayout, AnchorsApplyToTheUprightPhoto) {
    // The phone photo is stored 640 x 428 and shown 428 x 640: with
    // --auto-orient the overlay goes to the bottom-right corner of the
    // upright photo, its size from the upright photo's shorter side.
    TempDir dir;
    WriteUniform(dir.file("logo.png"), 40, 20, kMagenta);
    const auto run = RunCli({"--auto-orient", "--overlay", dir.file("logo.png"), "--opacity", "255",
                             "--overlay-size", "10%", "--overlay-filter", "nearest", "--overlay-anchor", "se",
                             "--margin", "7", "--in", TestData("photo-640x428-exif-rotated.jpg"), "load", "merge",
                             "export-photo=" + dir.file("out.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto out = Load(dir.file("out.bmp"));
    ASSERT_EQ(out->Width(), 428);
    ASSERT_EQ(out->Height(), 640);
    // 10 % of 428 = 42.8 -> 43 wide, 21.4 -> 21 high, 7 from the edges:
    // x 378..420, y 612..632.
    for (const auto& [x, y, inside] : {std::tuple{378, 612, true}, {420, 632, true}, {377, 620, false},
                                       {400, 611, false}, {421, 620, false}, {400, 633, false}})
        EXPECT_EQ(out->PixelPtr(x, y)[0] == kMagenta, inside) << x << "," << y;
}

// --- Templates ----------------------------------------------------------------

// A little-endian EXIF APP1 block: IFD0 with Model and a pointer to the EXIF
// IFD holding DateTimeOriginal.
std::vector<uint8_t> ExifBlock(const std::string& model, const std::string& date) {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // TIFF offsets count from the "II".
    const uint32_t ifd0 = 8, ifd0_size = 2 + 2 * 12 + 4;
    const uint32_t exif_ifd = ifd0 + ifd0_size, exif_size = 2 + 12 + 4;
    const uint32_t model_at = exif_ifd + exif_size;
    const uint32_t date_at = model_at + static_cast<uint32_t>(model.size()) + 1;
    u16(2);
    u16(0x0110), u16(2), u32(static_cast<uint32_t>(model.size()) + 1), u32(model_at);
    u16(0x8769), u16(4), u32(1), u32(exif_ifd);
    u32(0);
    u16(1);
    u16(0x9003), u16(2), u32(static_cast<uint32_t>(date.size()) + 1), u32(date_at);
    u32(0);
    for (char c : model) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    for (char c : date) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    return b;
}

TEST(StampLayout, TemplateExpansion) {
    app::TPhotoFacts with;
    with.file = "IMG_1.jpg";
    with.name = "IMG_1";
    with.width = 640;
    with.height = 480;
    with.exif = ExifBlock("Cam %s {x}\n\x01Pro", "2013:06:23 14:05:09");
    app::TPhotoFacts without = with;
    without.exif.clear();
    without.modified = std::time_t{1700000000};
    std::tm local{};
    localtime_r(&*without.modified, &local);
    char mtime[32];
    std::strftime(mtime, sizeof mtime, "%Y-%m-%d", &local);

    struct Case {
        const char* caption;
        const app::TPhotoFacts& facts;
        const char* format;
        std::string expected;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"{name} {file} {width}x{height}", with, "%Y-%m-%d", "IMG_1 IMG_1.jpg 640x480", {}},
        // Values are text: '%' and braces stay, control characters become spaces.
        {"{exif:Model}", with, "%Y-%m-%d", "Cam %s {x}  Pro", {}},
        {"{date}", with, "%Y-%m-%d", "2013-06-23", {}},
        {"{date}", with, "%d.%m.%Y %H:%M", "23.06.2013 14:05", {}},
        {"{date}", without, "%Y-%m-%d", mtime, {}},
        {"{exif:Model}!", without, "%Y-%m-%d", "!", {"{exif:Model}"}},
        {"{exif:LensModel|no lens} {exif:FNumber|f/?}", with, "%Y-%m-%d", "no lens f/?", {}},
        {"{exif:LensModel}{exif:ISOSpeedRatings}", with, "%Y-%m-%d", "", {"{exif:LensModel}", "{exif:ISOSpeedRatings}"}},
        {"{{name}} }} {{", with, "%Y-%m-%d", "{name} } {", {}},
        {"100% {name|x}", with, "%Y-%m-%d", "100% IMG_1", {}},
    };
    for (const Case& c : cases) {
        auto parsed = app::ParseCaptionTemplate(c.caption);
        ASSERT_TRUE(std::holds_alternative<app::TCaptionTemplate>(parsed)) << c.caption;
        std::vector<std::string> missing;
        EXPECT_EQ(app::ExpandCaption(std::get<app::TCaptionTemplate>(parsed), c.facts, c.format, &missing), c.expected)
            << c.caption;
        EXPECT_EQ(missing, c.missing) << c.caption;
    }
    for (const char* bad : {"{", "a}b", "{name", "{nam}", "{exif:NoSuchTag}", "{exif:}", "{{name}", "{a{b}}"})
        EXPECT_TRUE(std::holds_alternative<std::string>(app::ParseCaptionTemplate(bad))) << bad;
}

TEST(StampLayout, TemplatesThroughTheProgram) {
    // The phone photo's EXIF gives the date and the camera; a missing value
    // without fallback is warned once for the file.
    TempDir dir;
    const std::string phone = TestData("photo-640x428-exif-rotated.jpg");
    const auto run = RunCli({"--text", "{name} {date} {exif:Model} {exif:LensModel} {exif:ImageUniqueID}",
                             "--text-anchor", "sw", "--text-size", "3%", "--in", phone, "--out", dir.file("o.jpg"),
                             "load", "write", "save"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "photostamp-cli: warning: " + phone +
                           ": no value for {exif:LensModel}, {exif:ImageUniqueID} in the caption; left empty\n");
}

// --- Angles and tiles ------------------------------------------------------------

// The caption on a grey photo, its inked box's top-left corner at (60, 200),
// turned by `angle` about that corner.
std::unique_ptr<TBitmap32> Turned(double angle) {
    apptest::RecordingUI ui;
    app::TStampSettings stamp;
    stamp.Text = "Turn me";
    stamp.TextColor = 0xC0FF2000;
    stamp.Layout.TextAnchor = app::TAnchor::kTopLeft;
    stamp.Layout.TextAtGiven = true;
    stamp.TextX = 60;
    stamp.TextY = 200;
    if (angle != 0) stamp.Layout.TextAngle = angle;
    auto photo = std::make_unique<TBitmap32>();
    photo->SetSize(301, 301);
    photo->Clear(0xFF406080);
    app::DrawLaidOutCaption(photo.get(), stamp, stamp.Text, "p", ui);
    return photo;
}

TEST(StampLayout, TurnedCaptionIsTheUnturnedOneTurned) {
    // Quarter and half turns about a whole pixel map pixels onto pixels:
    // every pixel of the turned caption is the unturned caption's pixel the
    // turn brings there (within the transformation's fixed-point rounding).
    const auto upright = Turned(0);
    struct Case {
        double angle;
        // The unturned pixel shown at (x, y), about the pivot (60, 200).
        picture::TPoint (*source)(int32_t x, int32_t y);
    };
    const Case cases[] = {
        {90, [](int32_t x, int32_t y) { return picture::TPoint{260 - y, 140 + x}; }},   // counter-clockwise
        {-90, [](int32_t x, int32_t y) { return picture::TPoint{y - 140, 260 - x}; }},  // clockwise
        {180, [](int32_t x, int32_t y) { return picture::TPoint{120 - x, 400 - y}; }},
    };
    for (const Case& c : cases) {
        const auto turned = Turned(c.angle);
        int compared = 0, different = 0;
        for (int32_t y = 0; y < 301; ++y)
            for (int32_t x = 0; x < 301; ++x) {
                const picture::TPoint s = c.source(x, y);
                if (s.X < 0 || s.Y < 0 || s.X >= 301 || s.Y >= 301) continue;
                const TColor32 p = turned->PixelPtr(x, y)[0], q = upright->PixelPtr(s.X, s.Y)[0];
                ++compared;
                for (int k = 0; k < 24; k += 8)
                    if (std::abs(static_cast<int>((p >> k) & 0xFF) - static_cast<int>((q >> k) & 0xFF)) > 3) {
                        ++different;
                        break;
                    }
            }
        EXPECT_GT(compared, 20000) << c.angle;
        EXPECT_EQ(different, 0) << c.angle;
        EXPECT_FALSE(std::equal(turned->Bits(), turned->Bits() + 301 * 301, upright->Bits())) << c.angle;
    }
}

TEST(StampLayout, TilesCoverThePhotoWithTheGap) {
    TempDir dir;
    WriteUniform(dir.file("photo.bmp"), 203, 151, 0xFF808080);
    WriteUniform(dir.file("logo.png"), 20, 10, kMagenta);
    const auto run = RunCli({"--overlay", dir.file("logo.png"), "--opacity", "255", "--overlay-tile", "6", "--in",
                             dir.file("photo.bmp"), "load", "merge", "export-photo=" + dir.file("out.bmp")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto loaded = Load(dir.file("out.bmp"));
    const TBitmap32& out = *loaded;
    auto magenta = [&](int32_t x, int32_t y) { return out.PixelPtr(x, y)[0] == kMagenta; };
    // A copy is centred on the photo's centre (101.5, 75.5): x 92..111, y 71..80.
    EXPECT_TRUE(magenta(92, 71) && magenta(111, 80));
    EXPECT_FALSE(magenta(91, 75) || magenta(112, 75) || magenta(100, 70) || magenta(100, 81));
    // Every row and column: runs of 20 (10) with gaps of 6, wall to wall.
    for (int32_t x = 0; x < out.Width(); ++x)
        EXPECT_EQ(magenta(x, 75), ((x - 92) % 26 + 26) % 26 < 20) << x;
    for (int32_t y = 0; y < out.Height(); ++y)
        EXPECT_EQ(magenta(100, y), ((y - 71) % 16 + 16) % 16 < 10) << y;
}

// --- Warnings and bad input -----------------------------------------------------

TEST(StampLayout, NothingCutSilently) {
    TempDir dir;
    WriteUniform(dir.file("small.bmp"), 120, 90, 0xFF808080);
    const std::string small = dir.file("small.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // part of the one warning line
    };
    const Case cases[] = {
        {{"--text-anchor", "sw", "--text-size", "10%", "--text", "A caption far too long for this photo", "write"},
         "the caption is wider than the photo (120 pixels); wrapped to fit"},
        {{"--text-anchor", "c", "--text-size", "20%", "--text", "Hi", "--text-at", "0,45", "write"}, "the caption lies partly off the photo"},
        {{"--overlay-anchor", "nw", "--overlay-at", "500,500", "merge"},
         "the overlay lies wholly off the photo (120 x 90); nothing of it is drawn"},
        {{"merge"}, "the overlay lies wholly off the photo"},  // the fixed corner (150, 162)
        {{"--text", "Merry", "write"}, "the caption lies partly off the photo"},  // the fixed corner (96, 32)
        {{"--overlay-size", "0.5%", "merge"}, "--overlay-size makes the overlay less than one pixel"},
        {{"--text-size", "0.5%", "write"}, "--text-size makes the caption less than one pixel high"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--in", small, "load"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunCli(args);
        EXPECT_EQ(run.exit_code, 0) << c.warning << run.err;
        EXPECT_NE(run.err.find(small + ": " + c.warning), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // With --text-width the caption is wrapped without a word.
    const auto wrapped = RunCli({"--text-anchor", "sw", "--text-width", "50%", "--text-size", "8%", "--text",
                                 "A caption in three lines", "--in", small, "load", "write"});
    EXPECT_EQ(wrapped.exit_code, 0);
    EXPECT_EQ(wrapped.err, "");
}

TEST(StampLayout, BadPlacementIsACommandLineError) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--text-anchor", "middle"}, "--text-anchor: 'middle' is not a place; one of top-left, top, top-right"},
        {{"--overlay-anchor", ""}, "--overlay-anchor: '' is not a place"},
        {{"--text-size", "0%"}, "--text-size: '0%' is not a size"},
        {{"--overlay-size", "101%"}, "--overlay-size: '101%' is not a size"},
        {{"--overlay-size", "20"}, "--overlay-size: '20' is not a size N%"},
        {{"--margin", "-2"}, "--margin: '-2' is not a margin"},
        {{"--margin", "2 %"}, "--margin: '2 %' is not a margin"},
        {{"--text-angle", "ten"}, "--text-angle: 'ten' is not an angle"},
        {{"--overlay-angle", "nan"}, "--overlay-angle: 'nan' is not an angle"},
        {{"--overlay-filter", "bicubic"}, "--overlay-filter: 'bicubic' is not a filter"},
        {{"--text-width", "0%"}, "--text-width: '0%' is not a width"},
        {{"--overlay-tile=-3"}, "--overlay-tile: '-3' is not a gap"},
        {{"--text", "{nope}"}, "--text: unknown field {nope}"},
        {{"--text", "{exif:Modle}"}, "--text: unknown EXIF tag 'Modle'"},
        {{"--text", "50} off"}, "--text: unbalanced '}'"},
        {{"--text", "{date"}, "--text: unbalanced '{'"},
        {{"--font-size", "20", "--text-size", "4%"}, "--font-size and --text-size"},
        {{"--margin", "5"}, "--margin is the offset from an anchor"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A file that does not exist: nothing may be touched before the check.
        for (const char* a : {"load", "write", "save", "--", ""}) args.emplace_back(a);
        args.back() = dir.file("none.jpg");
        const auto run = RunCli(args);
        EXPECT_EQ(run.exit_code, 2) << c.message;
        EXPECT_NE(run.err.find("photostamp-cli: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(StampLayout, LaidOutAtTheFixedCornersDrawsTheSameBytes) {
    // The caption (through the layout, with a wrap width it does not need)
    // and the overlay (anchored at the window's own corner) are drawn by the
    // same engine calls as at the fixed corners: the copies are the same files.
    TempDir dir;
    for (const char* photo : {"photo-1680x1050.jpg", "progressive-1280x1024.jpg"}) {
        const auto plain = RunCli({"--in", TestData(photo), "--out", dir.file("a.jpg"), "load", "write", "merge", "keyed", "save"});
        const auto laid = RunCli({"--in", TestData(photo), "--out", dir.file("b.jpg"), "--overlay-anchor", "nw",
                                  "--overlay-at", "150,162", "--text-width", "100%", "--date-format", "%Y", "load",
                                  "write", "merge", "keyed", "save"});
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        ASSERT_EQ(laid.exit_code, 0) << laid.err;
        EXPECT_TRUE(apptest::ReadFile(dir.file("a.jpg")) == apptest::ReadFile(dir.file("b.jpg"))) << photo;
    }
}

}  // namespace
