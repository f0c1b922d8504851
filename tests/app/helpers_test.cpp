// The error display's text and title rules, drive D paths, the colour key and
// where run-time files are looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>

#include "app/common/drive_paths.h"
#include "app/common/error_display.h"
#include "app/common/runtime_files.h"
#include "app/common/unit1.h"
#include "platform/base/errors.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "support.h"

namespace {

TEST(ErrorDisplay, FullStopOnlyAfterCharactersThatSortAfterIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot open file /d/mychildren.JPG", "Cannot open file /d/mychildren.JPG."},
        {"JPEG error #53", "JPEG error #53."},  // a digit
        {"Already ends.", "Already ends."},
        {"Ends with a bracket)", "Ends with a bracket)"},  // ')' sorts before '.'
        {"Ends with a comma,", "Ends with a comma,"},
        {"Ends with a slash/", "Ends with a slash/."},  // '/' sorts after '.'
        {"", ""},
        {"먼저 이미지를 불러 오세요", "먼저 이미지를 불러 오세요."},  // Hangul, several UTF-8 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(app::WithFullStop(c.message), c.shown) << c.message;
}

TEST(ErrorDisplay, TextForEachKindOfError) {
    auto text = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return app::ErrorDisplayText(std::current_exception());
        }
        return std::optional<std::string>("not thrown");
    };
    EXPECT_EQ(text([] { throw platform::EFOpenError("Cannot open file /x/a.JPG"); }), "Cannot open file /x/a.JPG.");
    EXPECT_EQ(text([] { throw platform::EJPEG("JPEG error #53"); }), "JPEG error #53.");
    EXPECT_EQ(text([] { throw std::bad_alloc(); }), "Out of memory.");
    EXPECT_EQ(text([] { throw 42; }), "");  // not an exception object: empty message
    EXPECT_EQ(text([] { throw platform::EAbort("silent"); }), std::nullopt);
}

TEST(ErrorDisplay, ApplicationTitleFromProgramFile) {
    EXPECT_EQ(app::ApplicationTitle("/usr/local/bin/photostamp"), "photostamp");
    EXPECT_EQ(app::ApplicationTitle("build/bin/photostamp-cli"), "photostamp-cli");
    EXPECT_EQ(app::ApplicationTitle("C/Project1.exe"), "Project1");
    EXPECT_EQ(app::ApplicationTitle("/opt/PhotoSTAMP.Tool.exe"), "Photostamp");
}

TEST(DrivePaths, DriveDNamesFilesInItsFolder) {
    EXPECT_EQ(app::MapDrivePath("D:\\mychildren.JPG", "/srv/photos"), "/srv/photos/mychildren.JPG");
    EXPECT_EQ(app::MapDrivePath("d:/sub\\x.jpg", "/srv/photos/"), "/srv/photos/sub/x.jpg");
    EXPECT_EQ(app::MapDrivePath("C:\\other.jpg", "/srv/photos"), "C:\\other.jpg");
    EXPECT_EQ(app::MapDrivePath("/abs/file.jpg", "/srv/photos"), "/abs/file.jpg");
    // A relative drive folder becomes absolute, so messages show the real path.
    const std::string mapped = app::MapDrivePath("D:\\a.JPG", "rel");
    EXPECT_EQ(mapped.front(), '/');
    EXPECT_EQ(mapped, app::DriveFolder("") + "/rel/a.JPG");
}

TEST(DrivePaths, NamesMatchWithoutRegardToCaseOneFolderAtATime) {
    apptest::TempDir d;
    std::filesystem::create_directories(d.file("photos"));
    for (const char* name : {"photos/img.JPG", "TWIN.jpg", "Twin.jpg"}) std::ofstream(d.file(name)) << "x";
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"D:\\Photos\\IMG.jpg", "photos/img.JPG"},  // both levels found by case
        {"D:\\photos\\img.JPG", "photos/img.JPG"},  // exact
        {"D:\\PHOTOS\\new.jpg", "photos/new.jpg"},  // the folder found, a new file as given
        {"D:\\Other\\IMG.jpg", "Other/IMG.jpg"},    // no such folder: the rest as given
        {"D:\\twin.jpg", "TWIN.jpg"},                // two differ in case only: the first in byte order
        {"D:\\Twin.jpg", "Twin.jpg"},                // the exact name wins
    };
    for (const auto& c : cases) EXPECT_EQ(app::MapDrivePath(c.path, d.path()), d.file(c.expected)) << c.path;

    // The window's load finds the photo the same way, also when it appears
    // after the window was made.
    apptest::RecordingUI ui;
    app::TForm1 form(ui, d.path());
    apptest::CopyFile(apptest::TestData("photo-640x480.jpg"), d.file("MyChildren.jpg"));
    EXPECT_TRUE(form.Click(&app::TForm1::BtnLoadClick));
    EXPECT_EQ(form.Photo()->Width(), 640);
}

TEST(MakeColorTransparent, KeysOnColourOnlyAndSignalsNothing) {
    struct Case {
        picture::TColor32 pixel;
        picture::TColor32 key;
        picture::TColor32 expected;
    } cases[] = {
        {0xFF000000, 0x00000000, 0x00000000},
        {0xFF000000, 0xFF000000, 0x00000000},  // the key's alpha is ignored
        {0x80000000, 0x00000000, 0x00000000},  // so is the pixel's
        {0xFF100000, 0x00000000, 0xFF100000},  // a dark red edge pixel stays
        {0xFF010101, 0x00000000, 0xFF010101},
        {0xFF123456, 0x7F123456, 0x00123456},
    };
    picture::TBitmap32 bitmap;
    bitmap.SetSize(static_cast<int32_t>(std::size(cases)), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, cases[x].pixel);
    int changes = 0;
    bitmap.OnChange = [&](platform::TObject*) { ++changes; };
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
        picture::TBitmap32 one;
        one.SetSize(1, 1);
        one.SetPixel(0, 0, cases[x].pixel);
        app::MakeColorTransparent(&one, cases[x].key);
        EXPECT_EQ(one.GetPixel(0, 0), cases[x].expected) << "case " << x;
    }
    // One pass over a whole bitmap (both rows) with key 0.
    app::MakeColorTransparent(&bitmap, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            EXPECT_EQ(bitmap.GetPixel(x, y), (cases[x].pixel & 0xFFFFFF) == 0 ? 0u : cases[x].pixel);
    EXPECT_EQ(changes, 0);

    picture::TBitmap32 empty;
    app::MakeColorTransparent(&empty, 0);  // walks zero pixels
    EXPECT_TRUE(empty.Empty());
}

TEST(RuntimeFiles, BesideTheProgramFirstThenShareNeverTheCurrentFolder) {
    apptest::TempDir tree;
    const std::string bin = tree.file("bin"), share = tree.file("share/photostamp");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(share);
    auto put = [](const std::string& file) { std::ofstream(file) << "x"; };
    put(bin + "/both.conf");
    put(share + "/both.conf");
    put(share + "/shared.conf");
    // A file only in the current folder is not found.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tree.path());
    put(tree.file("cwd-only.conf"));

    EXPECT_EQ(app::FindRuntimeFile("both.conf", bin), bin + "/both.conf");
    EXPECT_EQ(app::FindRuntimeFile("shared.conf", bin), share + "/shared.conf");
    EXPECT_EQ(app::FindRuntimeFile("shared.conf", bin + "/"), share + "/shared.conf");
    try {
        app::FindRuntimeFile("cwd-only.conf", bin);
        ADD_FAILURE() << "no error";
    } catch (const platform::EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot find the program file cwd-only.conf in " + bin + " or " + share);
    }
    std::filesystem::current_path(cwd);
}

// A copy of photostamp-cli finds the overlay in an installed tree's
// share/photostamp, and without it names where it looked.
TEST(RuntimeFiles, ProgramWithoutItsOverlay) {
    apptest::TempDir tree;
    const std::string bin = tree.file("bin"), share = tree.file("share/photostamp");
    std::filesystem::create_directories(bin);
    apptest::CopyFile(PHOTOSTAMP_CLI, bin + "/photostamp-cli");
    std::filesystem::permissions(bin + "/photostamp-cli", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);

    const auto missing = apptest::RunCli({"export-overlay=" + tree.file("o.bmp")}, bin + "/photostamp-cli");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Cannot find the program file overlay.dat in " + bin + " or " + share + ".\n");

    std::filesystem::create_directories(share);
    apptest::CopyFile(std::string(PHOTOSTAMP_SOURCE_DIR) + "/assets/overlay.dat", share + "/overlay.dat");
    const auto found = apptest::RunCli({"export-overlay=" + tree.file("o.bmp")}, bin + "/photostamp-cli");
    EXPECT_EQ(found.exit_code, 0) << found.err;
    picture::TBitmap32 overlay;
    overlay.LoadFromFile(tree.file("o.bmp"));
    EXPECT_EQ(overlay.Width(), 300);
    EXPECT_EQ(overlay.Height(), 130);
}

}  // namespace

namespace {

// The caption's "Arial Black" is not installed; the program's font rules make
// it a black-weight face at the caption's size and at the 16-times size the
// renderer measures and draws it in, without synthetic emboldening.
TEST(CaptionFont, ArialBlackResolvesToABlackWeightFace) {
    for (const int32_t points : {36, 36 << 4}) {
        picture::TBitmap32 bitmap;
        platform::TFont* font = bitmap.Font();
        font->SetName("Arial Black");
        font->SetSize(points);
        font->SetStyle(font->Style() | platform::fsBold);
        platform::FontFaceInfo info;
        ASSERT_TRUE(platform::GetFontFaceInfo(font->Handle(), &info));
        EXPECT_GE(info.weight, 900) << points << " pt: " << info.family << " " << info.style << " " << info.file;
        EXPECT_FALSE(info.synthetic_bold) << info.family;
    }
}

}  // namespace
