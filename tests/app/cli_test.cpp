// photostamp-cli as a process: steps in order, notices on standard output,
// errors on standard error with exit status 1 naming the file and the reason,
// refused commands with status 1, exports with exact pixels, drive D's names
// matched without regard to case.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/cli/cli_options.h"
#include "app/common/unit1.h"
#include "platform/pictures/jpeg_image.h"
#include "support.h"

namespace {

using apptest::ChildCost;
using apptest::RunCli;
using apptest::RunCliMeasured;
using apptest::TempDir;
using apptest::TestData;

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
    // The reminder with its English, then what the run wrote.
    EXPECT_EQ(r.out, std::string(app::kMsgReloadAfterMerge) + " (if you did an image merge before, load the photo once)\n" +
                         "ok " + drive.file("mychildren.JPG") + " -> " + drive.file("mychildren_copy.JPG") + ", " +
                         drive.file("photo.bmp") + ", " + drive.file("overlay.bmp") + "\n");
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
// read-only folders, so as root it runs as nobody. The build tree may lie in
// a folder nobody cannot enter (a home folder of mode 700), so the program
// and its run-time files are copied into `reachable` (made enterable) first.
std::pair<std::string, std::vector<std::string>> AsOrdinaryUser(std::vector<std::string> args,
                                                                 const std::string& reachable) {
    if (geteuid() != 0) return {PHOTOSTAMP_CLI, args};
    namespace fs = std::filesystem;
    fs::create_directories(reachable);
    chmod(reachable.c_str(), 0755);
    const fs::path bin = fs::path(PHOTOSTAMP_CLI).parent_path();
    for (const char* name : {"photostamp-cli", "overlay.dat", "fonts.conf"})
        if (fs::exists(bin / name))
            fs::copy_file(bin / name, fs::path(reachable) / name, fs::copy_options::overwrite_existing);
    const std::string program = (fs::path(reachable) / "photostamp-cli").string();
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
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
                                                 "load", "write", "save"},
                                                drive.file("bin"));
    if (program == "setpriv") {
        // The temporary folder itself may lie where nobody cannot go (TMPDIR).
        const auto reach = RunCli({"--reuid=65534", "--regid=65534", "--clear-groups", "test", "-r",
                                   drive.file("p.jpg"), "-a", "-x", args[3]},
                                  "setpriv");
        if (reach.exit_code != 0) GTEST_SKIP() << "user nobody cannot reach " << drive.path() << " (its parents are closed)";
    }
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
    const std::string load_first = std::string(app::kMsgLoadFirst) + " (load an image first)\n";
    EXPECT_EQ(r.out, load_first + load_first + load_first + load_first);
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
                               ": Image is too large (640 x 480 pixels; the limit is 1000); --max-pixels raises the "
                               "limit (0: none)\n");
    for (const char* limit : {"307200", "0"}) EXPECT_EQ(RunCli({"--max-pixels", limit, "--in", photo, "load"}).exit_code, 0);
    for (const char* bad : {"abc", "-1", "12x", ""}) EXPECT_EQ(RunCli({"--max-pixels", bad, "load"}).exit_code, 2) << bad;
}

namespace {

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

// UTF-8 of the code points from `first` on: `count` of them, each repeated
// `times` times.
std::string Utf8Run(char32_t first, int count, int times = 1) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const char32_t c = first + static_cast<char32_t>(i);
        std::string one;
        if (c < 0x80) one = static_cast<char>(c);
        else if (c < 0x800) one = {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000) one = {char(0xE0 | c >> 12), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            one = {char(0xF0 | c >> 18), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                   char(0x80 | (c & 0x3F))};
        for (int k = 0; k < times; ++k) out += one;
    }
    return out;
}

// Captions cost what is drawn, not what is typed: long, huge, off-photo and
// piled-up captions are clipped before any glyph is loaded. Each used to
// take seconds and gigabytes.
TEST(Cli, HostileCaptionsStayCheap) {
    TempDir tmp;
    std::string latin;
    while (latin.size() < 1500) latin += "Merry Christmas and a happy new year ";
    std::string emoji;
    for (int i = 0; i < 12000; ++i) emoji += Utf8Run(0x1F600 + static_cast<char32_t>(i * 7 % 80), 1);
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "abcdefghij";
    std::string breaks;
    for (int i = 0; i < 10000; ++i) breaks += "x\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {
        {"1.5 KB at 400 pt", {"--font-size", "400", "--text", latin}},
        {"the same off the photo", {"--font-size", "400", "--text-at", "-1000000,-1000000", "--text", latin}},
        {"the same far to the left", {"--font-size", "400", "--text-at", "-1000000,0", "--text", latin}},
        {"300 trees at 400 pt", {"--font-size", "400", "--text", Utf8Run(0x1F384, 1, 300)}},
        {"12,000 emoji", {"--text", emoji}},
        {"10,000 distinct CJK", {"--text", Utf8Run(0x4E00, 10000)}},
        {"10,000 distinct CJK at level 0", {"--text-level", "0", "--text", Utf8Run(0x4E00, 10000)}},
        {"100,000 characters", {"--text", many}},
        {"10,000 marks on one base", {"--text", "a" + Utf8Run(0x301, 1, 10000)}},
        {"10,000 line breaks", {"--text", breaks}},
        {"1.5 KB at 400 pt, outlined, shadowed and boxed",
         {"--font-size", "400", "--text-outline", "5%", "--text-shadow", "30,30,10", "--text-box", "--text", latin}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--in", TestData("photo-640x480.jpg"), "--out", tmp.file("out.jpg")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (const char* step : {"load", "write", "save"}) args.emplace_back(step);
        const ChildCost cost = RunCliMeasured(args);
        EXPECT_EQ(cost.exit_code, 0);
        EXPECT_LT(cost.seconds, 1.0);
        EXPECT_LT(cost.max_rss_kb, 512 * 1024);
    }
}

// --text's escapes, and the drawing through the binary: "\\n" typed
// breaks the line exactly as a real line feed does.
TEST(Cli, TextEscapes) {
    const struct {
        std::string typed, meant;
    } cases[] = {
        {"Line one\\nLine two", "Line one\nLine two"},
        {"a\\tb", "a\tb"},
        {"C:\\\\photos", "C:\\photos"},
        {"\\\\n", "\\n"},        // an escaped backslash, then a plain n
        {"50\\% off \\x", "50\\% off \\x"},  // other backslashes stay
        {"abc\\", "abc\\"},        // a trailing backslash stays
        {"\\", "\\"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::UnescapeCaption(c.typed), c.meant) << c.typed;

    TempDir tmp;
    const std::string photo = TestData("photo-640x480.jpg");
    ASSERT_EQ(RunCli({"--in", photo, "--text", "Line one\\nLine two", "load", "write",
                      "export-photo=" + tmp.file("escaped.bmp")})
                  .exit_code,
              0);
    ASSERT_EQ(RunCli({"--in", photo, "--text", "Line one\nLine two", "load", "write",
                      "export-photo=" + tmp.file("real.bmp")})
                  .exit_code,
              0);
    ASSERT_EQ(RunCli({"--in", photo, "--text", "Line one", "load", "write", "export-photo=" + tmp.file("one.bmp")})
                  .exit_code,
              0);
    auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(tmp.file("escaped.bmp")), bytes(tmp.file("real.bmp")));
    EXPECT_NE(bytes(tmp.file("escaped.bmp")), bytes(tmp.file("one.bmp")));
}

// The effects' options: what they accept, what they refuse, and an effect
// too large for the memory budget refused by the option's name.
TEST(Cli, TextEffectOptions) {
    TempDir tmp;
    const std::string photo = TestData("photo-640x480.jpg");
    auto write = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"--in", photo};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"load", "write", "export-photo=" + tmp.file("out.bmp")});
        return RunCli(args);
    };
    for (const auto& good : std::vector<std::vector<std::string>>{
             {"--text-outline", "2"},
             {"--text-outline", "2.5,#FF0000FF"},
             {"--text-outline=8%"},
             {"--text-shadow", "3,-2"},
             {"--text-shadow", "3,3,0,#80FFFFFF"},
             {"--text-box"},
             {"--text-box", "4"},
             {"--text-box=0,#C0000000"},
             {"--lang", "sr"},
             {"--lang=zh-Hant"},
         })
        EXPECT_EQ(write(good).exit_code, 0) << good[0] << " " << (good.size() > 1 ? good[1] : "");
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--text-outline", "0"},
             {"--text-outline", "-1"},
             {"--text-outline", "1001"},
             {"--text-outline", "101%"},
             {"--text-outline", "2,red"},
             {"--text-shadow", "3"},
             {"--text-shadow", "3,3,-1"},
             {"--text-shadow", "3,3,1,#FFF"},
             {"--text-box=x"},
             {"--text-box", "#12"},
             {"--lang", "x"},
             {"--lang", "en_US"},
         }) {
        const auto r = write(bad);
        EXPECT_EQ(r.exit_code, 2) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
        EXPECT_NE(r.err.find(bad[0].substr(0, bad[0].find('='))), std::string::npos) << r.err;
    }
    // A 1000-pixel outline around a 200-point caption would need some 400 MB.
    const auto refused = RunCli({"--in", TestData("photo-3120x4208.jpg"), "--font-size", "200", "--text-outline", "1000", "load", "write",
                                 "export-photo=" + tmp.file("refused.bmp")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("--text-outline"), std::string::npos) << refused.err;
    const auto help = RunCli({"--help"});
    for (const char* option : {"--text-outline", "--text-shadow", "--text-box", "\\n"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The caption's face is remembered between runs in the user's cache folder,
// so a later run resolves it without starting fontconfig; the pixels are the
// same, and a remembered entry that no longer fits its font file is not used.
TEST(Cli, RememberedFontMatchesDrawTheSame) {
    TempDir tmp;
    const std::string cache = tmp.file("cache");
    const char* old_cache = std::getenv("XDG_CACHE_HOME");
    const std::string kept = old_cache != nullptr ? old_cache : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string photo = TestData("photo-640x480.jpg");
    auto draw = [&](const std::string& out) {
        return RunCli({"--in", photo, "--text", "Merry Christmas \xED\x95\x9C", "load", "write", "export-photo=" + out})
            .exit_code;
    };
    auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(draw(tmp.file("first.bmp")), 0);
    std::vector<std::filesystem::path> memos;
    for (const auto& entry : std::filesystem::directory_iterator(cache + "/photostamp")) memos.push_back(entry.path());
    ASSERT_EQ(memos.size(), 1u);
    const std::string memo = bytes(memos[0].string());
    EXPECT_NE(memo.find("\n---\n"), std::string::npos);
    EXPECT_EQ(draw(tmp.file("second.bmp")), 0);
    EXPECT_EQ(bytes(tmp.file("second.bmp")), bytes(tmp.file("first.bmp")));
    // Every remembered face's file size made wrong: the entries are passed
    // over and fontconfig asked again, with the same pixels.
    std::string stale = memo.substr(0, memo.find("\n---\n") + 5);
    std::istringstream lines(memo.substr(stale.size()));
    for (std::string line; std::getline(lines, line);) {
        const size_t last = line.rfind('\t'), size = line.rfind('\t', last - 1);
        stale += line.substr(0, size + 1) + "1" + line.substr(last) + "\n";
    }
    std::ofstream(memos[0]) << stale << "garbage\twithout\tenough fields\n";
    EXPECT_EQ(draw(tmp.file("third.bmp")), 0);
    EXPECT_EQ(bytes(tmp.file("third.bmp")), bytes(tmp.file("first.bmp")));
    if (old_cache != nullptr) setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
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

namespace {

// photo-640x480.jpg with `markers` inserted right after its start.
void WriteWithMarkers(const std::string& file, const std::string& markers) {
    const std::string photo = apptest::ReadFile(TestData("photo-640x480.jpg"));
    std::ofstream(file, std::ios::binary) << photo.substr(0, 2) << markers << photo.substr(2);
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

// The second round of hostile inputs, each through the real program within
// the budget: many metadata markers (whose saved list once took quadratic
// time on every load, with or without the metadata options), a pipe and a
// device given as the photo, a list that never ends.
TEST(Cli, HostileFilesStayCheapSecondRound) {
    TempDir tmp;
    const std::string app1 = tmp.file("200000-empty-app1.jpg");
    WriteWithMarkers(app1, Repeat(std::string("\xFF\xE1\x00\x02", 4), 200000));
    const std::string com = tmp.file("50000-empty-com.jpg");
    WriteWithMarkers(com, Repeat(std::string("\xFF\xFE\x00\x02", 4), 50000));
    const std::string fifo = tmp.file("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = tmp.file("out.jpg");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"--in", app1, "--out", out, "load", "save"}, 0},
        {{"--keep-metadata", "--in", app1, "--out", out, "load", "save"}, 0},
        {{"--auto-orient", "--keep-metadata", "--in", app1, "--out", out, "load", "save"}, 0},
        {{"--overlay", app1, "--in", com, "--out", out, "load", "merge", "save"}, 0},
        {{"--keep-metadata", "--in", com, "--out", out, "load", "save"}, 0},
        {{"--keep-metadata", "load", "save", "--", app1, com}, 0},
        {{"--in", fifo, "--out", out, "load", "save"}, 1},
        {{"--overlay", fifo, "load"}, 2},
        {{"load", "save", "--", fifo}, 1},
        {{"--in", "/dev/zero", "--out", out, "load", "save"}, 1},
        {{"--files-from", "/dev/zero", "load", "save"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildCost cost = RunCliMeasured(c.args);
        EXPECT_EQ(cost.exit_code, c.exit_code);
        EXPECT_LT(cost.seconds, 1.0);
        EXPECT_LT(cost.max_rss_kb, 512 * 1024);
    }
}

// Metadata markers past the limits are left out of the copy with a warning
// that says how many; those within are copied as they are.
TEST(Cli, MetadataMarkersPastTheLimitsAreLeftOutWithAWarning) {
    TempDir tmp;
    const std::string photo = tmp.file("many.jpg");
    // 1,100 comments "n" (1,024 kept), then one of 10 bytes.
    std::string markers;
    for (int i = 0; i < 1100; ++i) markers += std::string("\xFF\xFE\x00\x03", 4) + static_cast<char>('a' + i % 26);
    WriteWithMarkers(photo, markers + std::string("\xFF\xFE\x00\x0C", 4) + "0123456789");
    const auto r = RunCli({"--keep-metadata", "--in", photo, "--out", tmp.file("copy.jpg"), "load", "save"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "photostamp-cli: warning: " + photo +
                         ": 77 metadata markers (86 bytes) past the first 1024 markers or 16 MiB are left out of "
                         "the copy\n");
    platform::TJPEGImage copy;
    copy.LoadFromFile(tmp.file("copy.jpg"));
    ASSERT_EQ(copy.Markers().size(), 1024u);
    EXPECT_EQ(copy.Markers()[1023].data, std::vector<uint8_t>{static_cast<uint8_t>('a' + 1023 % 26)});
    // Without the option nothing is said.
    const auto plain = RunCli({"--in", photo, "--out", tmp.file("plain.jpg"), "load", "save"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.err, "");
}

// Pipes, devices and folders are refused as photos with a reason before
// they are opened for reading; a list longer than 16 MiB is refused.
TEST(Cli, InputsThatAreNotFilesAreRefusedWithAReason) {
    TempDir tmp;
    const std::string fifo = tmp.file("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto one = RunCli({"--in", fifo, "--out", tmp.file("out.jpg"), "load", "save"});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_NE(one.err.find(fifo + ": a device, pipe or socket, not a picture file"), std::string::npos) << one.err;
    const auto batch = RunCli({"load", "save", "--", fifo, "/dev/null"});
    EXPECT_EQ(batch.exit_code, 1);
    EXPECT_NE(batch.err.find(fifo + ": it is a pipe, not a photo file; not read"), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find("/dev/null: it is a character device, not a photo file; not read"), std::string::npos)
        << batch.err;
    EXPECT_FALSE(apptest::FileExists(tmp.file("pipe_copy.jpg")));
    const auto list = RunCli({"--files-from", "/dev/zero", "load", "save"});
    EXPECT_EQ(list.exit_code, 2);
    EXPECT_NE(list.err.find("/dev/zero holds more than 16 MiB of names"), std::string::npos) << list.err;
}

// A photo wider than a JPEG can hold is refused before encoding, naming the
// file and the limit; the one of 65,500 pixels is saved.
TEST(Cli, PhotosWiderThanAJpegHoldsAreRefusedByName) {
    TempDir tmp;
    for (const int width : {65500, 65501}) {
        picture::TBitmap32 wide;
        wide.SetSize(width, 2);
        wide.Clear(0xFF336699);
        const std::string png = tmp.file(std::to_string(width) + ".png");
        wide.SaveToFile(png);
        const std::string out = tmp.file(std::to_string(width) + ".jpg");
        const auto r = RunCli({"--in", png, "--out", out, "load", "save"});
        if (width == 65500) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(apptest::FileExists(out));
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "Cannot save " + out + ": the photo is 65501 x 2 pixels, and a JPEG holds at most 65500 "
                             "pixels a side.\n");
            EXPECT_FALSE(apptest::FileExists(out));
        }
    }
}

namespace {

void PutBigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// A PNG chunk: length, type, data, CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    PutBigEndian32(out, static_cast<uint32_t>(
                            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

// A 1 x 1 grey PNG whose image data inflates to `mib` MiB of zero bytes
// (the picture needs 2), with `before` put ahead of the image data. The
// compressed stream is one flushed block of a MiB of zeros repeated, so a
// gigabyte costs the test a few milliseconds.
std::string PngOfOnePixel(size_t mib, const std::string& before = {}) {
    std::string ihdr;
    PutBigEndian32(ihdr, 1);
    PutBigEndian32(ihdr, 1);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    const std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(1 << 16);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // raw: the zlib header is written here
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    std::string block;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        block.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
    deflateEnd(&z);
    const uLong one = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
    uLong adler = adler32(0, nullptr, 0);
    std::string compressed = "\x78\xDA";
    for (size_t i = 0; i < mib; ++i) {
        compressed += block;
        adler = adler32_combine(adler, one, static_cast<z_off_t>(zeros.size()));
    }
    compressed += std::string("\x03\x00", 2);  // an empty last block
    PutBigEndian32(compressed, static_cast<uint32_t>(adler));
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + before + PngChunk("IDAT", compressed) +
           PngChunk("IEND", "");
}

}  // namespace

// PNG read from the stream: 4 GiB after the end chunk (sparse) is never
// read, a 500 MB chunk ahead of the image data is refused from its length,
// and image data that inflates far past the last row is not inflated.
TEST(Cli, HostilePngsStayCheap) {
    TempDir tmp;
    const std::string padded = tmp.file("padded-4GiB.png");
    std::ofstream(padded, std::ios::binary) << PngOfOnePixel(1);
    ASSERT_EQ(truncate(padded.c_str(), off_t{4} << 30), 0);
    const std::string big_chunk = tmp.file("500MB-chunk.png");
    {
        std::string header;
        PutBigEndian32(header, 500u << 20);
        std::ofstream(big_chunk, std::ios::binary) << PngOfOnePixel(1, header + "teXt");
    }
    const std::string bomb = tmp.file("inflates-to-2GiB.png");
    std::ofstream(bomb, std::ios::binary) << PngOfOnePixel(2048);
    struct Case {
        std::string file;
        int exit_code;
    } cases[] = {{padded, 0}, {big_chunk, 1}, {bomb, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ChildCost cost = RunCliMeasured({"--in", c.file, "--out", tmp.file("out.jpg"), "load", "save"});
        EXPECT_EQ(cost.exit_code, c.exit_code);
        EXPECT_LT(cost.seconds, 1.0);
        EXPECT_LT(cost.max_rss_kb, 512 * 1024);
    }
    const auto refused = RunCli({"--in", big_chunk, "--out", tmp.file("out.jpg"), "load"});
    EXPECT_NE(refused.err.find("PNG image is not valid"), std::string::npos) << refused.err;
}

namespace {

// A grey JPEG header of side x side pixels (side a multiple of 256) with no
// scan data, which decodes as flat grey, and with EXIF Orientation
// `orientation` when not 0.
std::string NoScanDataJpeg(int side, int orientation) {
    auto segment = [](int code, const std::string& payload) {
        const size_t length = payload.size() + 2;
        return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length)} +
               payload;
    };
    std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    exif[22] = static_cast<char>(orientation);
    const std::string size = {static_cast<char>(side >> 8), static_cast<char>(side & 0xFF)};
    const std::string sof = std::string("\x08", 1) + size + size + std::string("\x01\x01\x11\x00", 4);
    const std::string counts = std::string("\x01", 1) + std::string(15, '\0');
    const std::string dht = std::string("\x00", 1) + counts + std::string("\x00\x10", 2) + counts + std::string("\x00", 1);
    return std::string("\xFF\xD8", 2) + (orientation != 0 ? segment(0xE1, exif) : std::string()) +
           segment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) + segment(0xC0, sof) + segment(0xC4, dht) +
           segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + std::string("\xFF\xD9", 2);
}

}  // namespace

// --auto-orient turns a JPEG as it decodes it: a quarter turn costs no
// second copy of the photo (2048 x 2048, Orientation 6).
TEST(Cli, AutoOrientHoldsOneCopyOfThePhoto) {
    TempDir tmp;
    const std::string photo = tmp.file("sideways-2048.jpg");
    std::ofstream(photo, std::ios::binary) << NoScanDataJpeg(2048, 6);
    const ChildCost plain = RunCliMeasured({"--in", photo, "load"});
    const ChildCost turned = RunCliMeasured({"--auto-orient", "--in", photo, "load"});
    ASSERT_EQ(plain.exit_code, 0);
    ASSERT_EQ(turned.exit_code, 0);
    // The photo is 16 MiB; a second copy would show as that much more.
    EXPECT_LT(turned.max_rss_kb, plain.max_rss_kb + 8 * 1024) << plain.max_rss_kb;
}

// A batch's --overlay is shared by its jobs, not copied into each: four
// jobs over a 16 MiB overlay cost about what one does (a copy each would add
// 48 MiB), merged and keyed alike.
TEST(Cli, BatchJobsShareTheOverlay) {
    TempDir tmp;
    const std::string overlay = tmp.file("overlay-2048.jpg");
    std::ofstream(overlay, std::ios::binary) << NoScanDataJpeg(2048, 0);
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(tmp.file("p" + std::to_string(i) + ".jpg"));
        apptest::CopyFile(TestData("photo-640x480.jpg"), files.back());
    }
    for (const char* keyed : {"merge", "keyed"}) {
        SCOPED_TRACE(keyed);
        ChildCost cost[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args = {"--jobs", k == 0 ? "1" : "4", "--overlay", overlay, "--out-dir",
                                             tmp.file("out"), "load", keyed, "save", "--"};
            args.insert(args.end(), files.begin(), files.end());
            cost[k] = RunCliMeasured(args);
            ASSERT_EQ(cost[k].exit_code, 0);
        }
        EXPECT_LT(cost[1].max_rss_kb, cost[0].max_rss_kb + 24 * 1024) << cost[0].max_rss_kb;
    }
}

// A PNG photo is decoded straight into the photo, as a JPEG is: a 2048 x
// 2048 one costs what a JPEG of that size does (a second copy would add
// 16 MiB).
TEST(Cli, PngPhotoHoldsOneCopy) {
    TempDir tmp;
    std::string ihdr;
    PutBigEndian32(ihdr, 2048);
    PutBigEndian32(ihdr, 2048);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    const std::string raw(size_t{2049} * 2048, '\0');  // each row: filter 0, then 2048 grey samples
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                       static_cast<uLong>(raw.size())),
              Z_OK);
    compressed.resize(size);
    const std::string png = tmp.file("grey-2048.png"), jpeg = tmp.file("grey-2048.jpg");
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << PngChunk("IHDR", ihdr)
                                         << PngChunk("IDAT", compressed) << PngChunk("IEND", "");
    std::ofstream(jpeg, std::ios::binary) << NoScanDataJpeg(2048, 0);
    const ChildCost from_jpeg = RunCliMeasured({"--in", jpeg, "load"});
    const ChildCost from_png = RunCliMeasured({"--in", png, "load"});
    ASSERT_EQ(from_jpeg.exit_code, 0);
    ASSERT_EQ(from_png.exit_code, 0);
    EXPECT_LT(from_png.max_rss_kb, from_jpeg.max_rss_kb + 8 * 1024) << from_jpeg.max_rss_kb;
}
