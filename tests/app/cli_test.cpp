// photostamp-cli as a process: steps in order, notices on standard output,
// errors on standard error with exit status 1 naming the file and the reason,
// refused commands with status 1, exports with exact pixels, drive D's names
// matched without regard to case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
                             "export-overlay=", "--version", "Exit status:", "  0 ", "  1 ", "  2 ", "  130 "})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    const auto version = RunCli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("photostamp-cli ") + PHOTOSTAMP_VERSION + "\n");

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
    EXPECT_EQ(missing.err, "Cannot open file " + drive.file("mychildren.JPG") + ": No such file or directory.\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(apptest::FileExists(drive.file("mychildren_copy.JPG")));

    // A BMP under a JPEG name: the file's real path, and what it looks like.
    apptest::CopyFile(TestData("bmp-inside-160x120.jpg"), drive.file("a.JPG"));
    const auto not_jpeg = RunCli({"--in", drive.file("a.JPG"), "load"});
    EXPECT_EQ(not_jpeg.exit_code, 1);
    EXPECT_EQ(not_jpeg.err, drive.file("a.JPG") + " is not a JPEG file (it starts like a BMP)\n");

    const auto unwritable = RunCli({"--in", TestData("photo-640x480.jpg"), "--out",
                                    drive.file("missing-folder/out.jpg"), "load", "save"});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_EQ(unwritable.err,
              "Cannot create file " + drive.file("missing-folder/out.jpg") + ": No such file or directory.\n");
}

// Arguments that run photostamp-cli as an ordinary user: root writes into
// read-only folders, so as root it runs as nobody.
std::pair<std::string, std::vector<std::string>> AsOrdinaryUser(std::vector<std::string> args) {
    if (geteuid() != 0) return {PHOTOSTAMP_CLI, args};
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", PHOTOSTAMP_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return {"setpriv", all};
}

TEST(Cli, ARefusedSaveSaysWhy) {
    // A read-only folder.
    TempDir drive;
    chmod(drive.path().c_str(), 0755);
    apptest::CopyFile(TestData("photo-640x480.jpg"), drive.file("p.jpg"));
    chmod(drive.file("p.jpg").c_str(), 0644);
    const std::string locked = drive.file("locked");
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0555);
    const auto [program, args] = AsOrdinaryUser({"--in", drive.file("p.jpg"), "--out", locked + "/p_copy.jpg",
                                                 "load", "write", "save"});
    const auto r = RunCli(args, program);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "Cannot create file " + locked + "/p_copy.jpg: Permission denied.\n");
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

TEST(Cli, AFullDiskSaysSoAndLeavesNothing) {
    // A 16 KiB file system in a mount namespace of its own, so nothing stays
    // mounted whatever happens; the copy (about 30 KB) cannot fit.
    TempDir dir;
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    const std::string script = dir.file("on-small-disk.sh");
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 77\nshift\nexec \"$@\"\n", f);
        std::fclose(f);
    }
    auto on_small_disk = [&](const std::vector<std::string>& args) {
        for (const char* flags : {"-rm", "-m"}) {  // as an ordinary user, then as root
            std::vector<std::string> all = {flags, "sh", script, disk};
            all.insert(all.end(), args.begin(), args.end());
            const auto r = RunCli(all, "unshare");
            if (r.exit_code != 77 && r.err.rfind("unshare:", 0) != 0) return std::optional<apptest::RunResult>(r);
        }
        return std::optional<apptest::RunResult>();
    };
    if (!on_small_disk({"true"})) GTEST_SKIP() << "cannot mount a small file system here (unshare or mount refused)";
    const auto one = on_small_disk({PHOTOSTAMP_CLI, "--in", TestData("photo-640x480.jpg"), "--out",
                                    disk + "/p_copy.jpg", "load", "write", "save"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->exit_code, 1);
    EXPECT_EQ(one->err, "Cannot write " + disk + "/p_copy.jpg: No space left on device.\n");
    // The same in a batch: the file's line carries the message.
    const auto batch = on_small_disk({PHOTOSTAMP_CLI, "--out-dir", disk + "/copies", "load", "save", "--",
                                      TestData("photo-640x480.jpg")});
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->exit_code, 1);
    EXPECT_NE(batch->err.find(": Cannot write " + disk + "/copies/photo-640x480_copy.jpg: No space left on device."),
              std::string::npos)
        << batch->err;
}

TEST(Cli, ACommandRefusedWithANoticeGivesStatus1) {
    TempDir drive;
    const auto r = RunCli({"--drive-d", drive.path(), "merge", "keyed", "save", "write",
                           "export-photo=" + drive.file("photo.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, Lines({app::kMsgLoadFirst, app::kMsgLoadFirst, app::kMsgLoadFirst, app::kMsgLoadFirst}));
    EXPECT_FALSE(apptest::FileExists(drive.file("mychildren_copy.JPG")));
    EXPECT_FALSE(apptest::FileExists(drive.file("photo.bmp")));

    // --in and --out replace both fixed paths for batch work.
    const auto batch = RunCli({"--in", TestData("photo-640x480.jpg"), "--out", drive.file("batch.jpg"), "load", "merge",
                               "save"});
    EXPECT_EQ(batch.exit_code, 0) << batch.err;
    EXPECT_EQ(apptest::DecodeReference(drive.file("batch.jpg")).width, 640);
}

TEST(Cli, DriveDNamesMatchWithoutRegardToCase) {
    TempDir drive;
    // The photo as mychildren.jpg: D:\mychildren.JPG finds it. An existing
    // copy under another case is the one replaced; no second copy appears.
    apptest::CopyFile(TestData("photo-640x480.jpg"), drive.file("mychildren.jpg"));
    apptest::CopyFile(TestData("random-bytes.jpg"), drive.file("MyChildren_Copy.jpg"));
    chmod(drive.file("MyChildren_Copy.jpg").c_str(), 0644);
    const auto r = RunCli({"--drive-d", drive.path(), "load", "save"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(apptest::DecodeReference(drive.file("MyChildren_Copy.jpg")).width, 640);
    EXPECT_FALSE(apptest::FileExists(drive.file("mychildren_copy.JPG")));

    // Folder by folder: D:\Album\Day1\IMG.JPG is album/DAY1/img.jpg; a new
    // file keeps its name as given below the last folder found.
    std::filesystem::create_directories(drive.file("album/DAY1"));
    apptest::CopyFile(TestData("photo-640x480.jpg"), drive.file("album/DAY1/img.jpg"));
    const auto deep = RunCli({"--drive-d", drive.path(), "--in", "D:\\Album\\Day1\\IMG.JPG", "--out",
                              "D:\\ALBUM\\day1\\New\\Out.JPG", "load", "save"});
    EXPECT_EQ(deep.exit_code, 1);
    EXPECT_EQ(deep.err, "Cannot create file " + drive.file("album/DAY1/New/Out.JPG") + ": No such file or directory.\n");
    const auto shallow = RunCli({"--drive-d", drive.path(), "--in", "D:\\Album\\Day1\\IMG.JPG", "--out",
                                 "D:\\ALBUM\\day1\\Out.JPG", "load", "save"});
    EXPECT_EQ(shallow.exit_code, 0) << shallow.err;
    EXPECT_TRUE(apptest::FileExists(drive.file("album/DAY1/Out.JPG")));
}

}  // namespace

TEST(Cli, MaxPixelsRefusesLargerPictures) {
    const std::string photo = TestData("photo-640x480.jpg");
    const auto refused = RunCli({"--max-pixels", "1000", "--in", photo, "load"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, std::filesystem::path(photo).lexically_normal().string() +
                               ": Image is too large (640 x 480 pixels; the limit is 1000)\n");
    for (const char* limit : {"307200", "0"}) EXPECT_EQ(RunCli({"--max-pixels", limit, "--in", photo, "load"}).exit_code, 0);
    for (const char* bad : {"abc", "-1", "12x", ""}) EXPECT_EQ(RunCli({"--max-pixels", bad, "load"}).exit_code, 2) << bad;
}
