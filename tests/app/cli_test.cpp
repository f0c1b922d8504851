// photostamp-cli as a process: steps in order, notices on standard output,
// errors on standard error with exit status 1, exports with exact pixels.
#include <gtest/gtest.h>

#include "app/unit1.h"
#include "support.h"

namespace {

using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;

std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\n";
    return s;
}

TEST(Cli, HelpAndBadCommandLines) {
    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* word : {"--drive-d", "--in", "--out", "load", "write", "merge", "keyed", "save", "export-photo=",
                             "export-overlay=", "exit status 1"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"--drive-d"}, {"export-photo="}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Cli, WholeWorkflowOnDriveD) {
    TempDir drive;
    apptest::CopyFile(TestData("photo-640x480.jpg"), drive.file("mychildren.JPG"));
    const auto r = RunCli({"--drive-d", drive.path(), "load", "write", "merge", "keyed", "save",
                           "export-photo=" + drive.file("photo.bmp"), "export-overlay=" + drive.file("overlay.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, Lines({app::kMsgReloadAfterMerge}));
    EXPECT_EQ(r.err, "");

    // The same steps on a TForm1 in this process give the same pixels.
    apptest::RecordingUI ui;
    app::TForm1 form(ui, drive.path());
    for (auto h : {&app::TForm1::BtnLoadClick, &app::TForm1::BtnWriteClick, &app::TForm1::BtnImageMergeClick,
                   &app::TForm1::BtnTransferClick})
        ASSERT_TRUE(form.Click(h));
    picture::TBitmap32 exported_photo, exported_overlay;
    exported_photo.LoadFromFile(drive.file("photo.bmp"));
    exported_overlay.LoadFromFile(drive.file("overlay.bmp"));
    EXPECT_EQ(apptest::FromBitmap(exported_photo).pixels, apptest::FromBitmap(*form.Photo()).pixels);
    EXPECT_EQ(apptest::FromBitmap(exported_overlay).pixels, apptest::FromBitmap(*form.Overlay()).pixels);

    // The saved JPEG is the photo at quality 80.
    TempDir tmp;
    apptest::EncodeReference(apptest::FromBitmap(*form.Photo()), 80, tmp.file("ref.jpg"));
    EXPECT_EQ(apptest::ReadFile(drive.file("mychildren_copy.JPG")), apptest::ReadFile(tmp.file("ref.jpg")));
}

TEST(Cli, FirstErrorStopsTheRunWithStatus1) {
    TempDir drive;
    const auto missing = RunCli({"--drive-d", drive.path(), "load", "save"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Cannot open file " + drive.file("mychildren.JPG") + ".\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(apptest::FileExists(drive.file("mychildren_copy.JPG")));

    const auto not_jpeg = RunCli({"--in", TestData("bmp-inside-160x120.jpg"), "load"});
    EXPECT_EQ(not_jpeg.exit_code, 1);
    EXPECT_EQ(not_jpeg.err.rfind("JPEG error #", 0), 0u) << not_jpeg.err;

    const auto unwritable = RunCli({"--in", TestData("photo-640x480.jpg"), "--out",
                                    drive.file("missing-folder/out.jpg"), "load", "save"});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_EQ(unwritable.err, "Cannot create file " + drive.file("missing-folder/out.jpg") + ".\n");
}

TEST(Cli, NoticesAreNotErrors) {
    TempDir drive;
    const auto r = RunCli({"--drive-d", drive.path(), "merge", "keyed", "save", "write",
                           "export-photo=" + drive.file("photo.bmp")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Lines({app::kMsgLoadFirst, app::kMsgLoadFirst, app::kMsgLoadFirst, app::kMsgLoadFirst}));
    EXPECT_FALSE(apptest::FileExists(drive.file("mychildren_copy.JPG")));
    EXPECT_FALSE(apptest::FileExists(drive.file("photo.bmp")));

    // --in and --out replace both fixed paths for batch work.
    const auto batch = RunCli({"--in", TestData("photo-640x480.jpg"), "--out", drive.file("batch.jpg"), "load", "merge",
                               "save"});
    EXPECT_EQ(batch.exit_code, 0) << batch.err;
    EXPECT_EQ(apptest::DecodeReference(drive.file("batch.jpg")).width, 640);
}

}  // namespace

TEST(Cli, MaxPixelsRefusesLargerPictures) {
    const std::string photo = TestData("photo-640x480.jpg");
    const auto refused = RunCli({"--max-pixels", "1000", "--in", photo, "load"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Image is too large (640 x 480 pixels; the limit is 1000)\n");
    for (const char* limit : {"307200", "0"}) EXPECT_EQ(RunCli({"--max-pixels", limit, "--in", photo, "load"}).exit_code, 0);
    for (const char* bad : {"abc", "-1", "12x", ""}) EXPECT_EQ(RunCli({"--max-pixels", bad, "load"}).exit_code, 2) << bad;
}
