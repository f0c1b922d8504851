// photostamp-cli as a process: steps in order, notices on standard output,
// errors on standard error with exit status 1 naming the file and the reason,
// refused commands with status 1, exports with exact pixels, drive D's names
// matched without regard to case.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/common/unit1.h"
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

    // A GIF under a JPEG name: the file's real path, and what it is.
    // (A BMP under a JPEG name loads as the BMP it is.)
    std::ofstream(drive.file("a.JPG"), std::ios::binary) << std::string("GIF89a\1\0\1\0\0\0\0;", 14);
    const auto not_jpeg = RunCli({"--in", drive.file("a.JPG"), "load"});
    EXPECT_EQ(not_jpeg.exit_code, 1);
    EXPECT_EQ(not_jpeg.err, drive.file("a.JPG") + ": a GIF picture, which photostamp does not read.\n");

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

namespace {

struct ChildCost {
    int exit_code = -1;
    double seconds = 0;   // processor time, user and system
    long max_rss_kb = 0;  // peak resident memory
};

// Runs photostamp-cli with the arguments as a child process (output to
// /dev/null) and returns what it cost, as the kernel counted it.
ChildCost RunCliMeasured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = PHOTOSTAMP_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildCost cost;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cost.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.max_rss_kb = usage.ru_maxrss;
    return cost;
}

// An icon of 65,535 entries, each pointing at the same 5 MB range: one image
// whose header claims 65535 x 65535 pixels, so every entry is refused. Each
// entry used to be copied out whole before its header was looked at.
void WriteManyEntryIcon(const std::string& file) {
    const uint32_t count = 65535, data_size = 5 << 20;
    std::vector<uint8_t> bytes(6 + size_t{count} * 16 + data_size, 0);
    auto put16 = [&](size_t at, uint32_t v) { bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    put16(2, 1);
    put16(4, count);
    const uint32_t offset = 6 + count * 16;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 6 + size_t{i} * 16;
        bytes[e] = bytes[e + 1] = 32;
        put16(e + 6, 32);
        put32(e + 8, data_size);
        put32(e + 12, offset);
    }
    put32(offset, 40);
    put32(offset + 4, 65535);
    put32(offset + 8, 2 * 65535);
    put16(offset + 12, 1);
    put16(offset + 14, 32);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Hostile files at the default limits: each costs at most a second of
// processor time and 512 MB of memory in "load save", whatever it claims.
TEST(Cli, HostileFilesStayCheap) {
    TempDir tmp;
    const std::string regressions = std::string(PHOTOSTAMP_SOURCE_DIR) + "/fuzz/regressions/jpeg/";
    // A valid photo padded to 2 GiB (sparse: a few KB on disk).
    const std::string padded = tmp.file("padded-2GiB.jpg");
    apptest::CopyFile(TestData("photo-640x480.jpg"), padded);
    ASSERT_EQ(truncate(padded.c_str(), off_t{2} << 30), 0);
    const std::string bmp_padded = tmp.file("padded-2GiB.bmp");
    apptest::CopyFile(TestData("bmp24-150x57.bmp"), bmp_padded);
    ASSERT_EQ(truncate(bmp_padded.c_str(), off_t{2} << 30), 0);
    const std::string icon = tmp.file("65535-entries.ico");
    WriteManyEntryIcon(icon);
    struct Case {
        std::string file;
        int exit_code;  // 0 loaded and saved, 1 refused
    } cases[] = {
        {regressions + "progressive-no-scan-data-13376x13376.jpg", 1},
        {regressions + "progressive-cmyk-no-scan-data-13376x13376.jpg", 1},
        {regressions + "progressive-no-scan-data-30000x5000.jpg", 1},
        {regressions + "baseline-no-scan-data-13376x13376.jpg", 1},
        {regressions + "scan-bomb-5000-scans.jpg", 1},
        {regressions + "scan-bomb-20000-scans.jpg", 1},
        {padded, 0},
        {bmp_padded, 0},
        {icon, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ChildCost cost = RunCliMeasured({"--in", c.file, "--out", tmp.file("out.jpg"), "load", "save"});
        EXPECT_EQ(cost.exit_code, c.exit_code);
        EXPECT_LT(cost.seconds, 1.0);
        EXPECT_LT(cost.max_rss_kb, 512 * 1024);
    }
}

// --max-memory sets the decoding budget: a progressive photo that fits the
// default is refused under a smaller one, with the size in the message.
TEST(Cli, MaxMemoryRefusesCostlierPictures) {
    TempDir tmp;
    const std::string photo = TestData("progressive-1280x1024.jpg");
    EXPECT_EQ(RunCli({"--in", photo, "--out", tmp.file("a.jpg"), "load", "save"}).exit_code, 0);
    const auto r = RunCli({"--max-memory", "5", "--in", photo, "--out", tmp.file("b.jpg"), "load", "save"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Image needs too much memory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the limit is 5 MB"), std::string::npos) << r.err;
    EXPECT_EQ(RunCli({"--max-memory", "-1", "load"}).exit_code, 2);
}

}  // namespace
