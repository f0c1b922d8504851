// photostamp-cli's batch and stamp options through the real program on real
// photos: one thread and four give the same bytes, failures stay with their
// file, inputs are never replaced, copies are JPEG and a second run refreshes
// them, duplicates are stamped once, file lists, bad options stop before any
// file is touched, the options reach the commands, and Ctrl-C leaves only
// whole files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>

#include "app/common/unit1.h"
#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::FileExists;
using apptest::ReadFile;
using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;

const std::vector<std::string> kWorkflow = {"load", "write", "merge", "keyed", "save"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every file in a folder, by name, with its bytes.
std::map<std::string, std::string> Folder(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = ReadFile(entry.path());
    return files;
}

// NAME_copy.jpg of a file, in a folder.
std::string CopyIn(const std::string& dir, const std::string& file) {
    return dir + "/" + fs::path(file).stem().string() + "_copy.jpg";
}

TEST(Batch, OneThreadAndFourWriteTheSameBytesAsOneRunPerFile) {
    TempDir in, one, four;
    // Different sizes, a progressive and a greyscale photo, so the threads
    // finish out of order.
    const char* photos[] = {"photo-640x480.jpg", "sample-800x533.jpg", "oddsize-637x479.jpg",
                            "grayscale-512x512.jpg", "progressive-1280x1024.jpg", "restart-every-row-640x480.jpg",
                            "photo-640x428-exif-rotated.jpg", "oddsize-progressive-1600x1203.jpg"};
    std::vector<std::string> files;
    for (const char* photo : photos) {
        files.push_back(in.file(photo));
        apptest::CopyFile(TestData(photo), files.back());
    }
    // The stamp options too: a Hangul caption (a fallback face on another
    // thread) and an overlay from a file.
    const std::vector<std::string> stamp = {"--text", "메리 Christmas", "--overlay",
                                            TestData("bmp32-alpha-bi_rgb-300x130.bmp"), "--opacity", "200"};
    for (const auto& [dir, jobs] : {std::pair{&one, "1"}, std::pair{&four, "4"}}) {
        auto args = Concat(Concat({"--jobs", jobs, "--out-dir", dir->path()}, stamp), kWorkflow);
        args.push_back("--");
        const auto r = RunCli(Concat(args, files));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // A keyed merge after a merge: the reminder, once for the batch.
        EXPECT_EQ(r.err, std::string("photostamp-cli: ") + app::kMsgReloadAfterMerge +
                             " (if you did an image merge before, load the photo once)\n");
        EXPECT_NE(r.out.find("8 stamped, 0 skipped, 0 failed\n"), std::string::npos) << r.out;
        for (const std::string& file : files)
            EXPECT_NE(r.out.find("ok " + file + " -> " + CopyIn(dir->path(), file) + "\n"), std::string::npos) << file;
    }
    const auto by_one = Folder(one.path()), by_four = Folder(four.path());
    ASSERT_EQ(by_one.size(), 8u);
    EXPECT_TRUE(by_one == by_four);
    // The batch shares the overlay and keys it while drawing it (streamed,
    // and on the whole picture): the same bytes as one run that keys its own
    // copy of the overlay.
    TempDir whole;
    auto whole_args = Concat(Concat({"--no-stream", "--jobs", "2", "--out-dir", whole.path()}, stamp), kWorkflow);
    whole_args.push_back("--");
    ASSERT_EQ(RunCli(Concat(whole_args, {files[0], files[1]})).exit_code, 0);
    for (const std::string& file : {files[0], files[1]}) {
        const std::string single = whole.file("single.jpg");
        ASSERT_EQ(RunCli(Concat(Concat({"--no-stream", "--in", file, "--out", single}, stamp), kWorkflow)).exit_code, 0);
        EXPECT_EQ(ReadFile(CopyIn(one.path(), file)), ReadFile(single)) << file;
        EXPECT_EQ(ReadFile(CopyIn(whole.path(), file)), ReadFile(single)) << file;
    }

    // Without options a batch writes exactly what one run per file writes.
    TempDir plain;
    auto args = Concat({"--jobs", "4", "--out-dir", plain.path()}, kWorkflow);
    args.push_back("--");
    ASSERT_EQ(RunCli(Concat(args, {files[0], files[1]})).exit_code, 0);
    for (const std::string& file : {files[0], files[1]}) {
        const std::string single = plain.file("single.jpg");
        ASSERT_EQ(RunCli(Concat({"--in", file, "--out", single}, kWorkflow)).exit_code, 0);
        EXPECT_EQ(ReadFile(CopyIn(plain.path(), file)), ReadFile(single)) << file;
    }
}

TEST(Batch, AFailingFileStopsNoOtherAndNoInputIsReplaced) {
    TempDir dir;
    const std::string good = dir.file("good.jpg"), missing = dir.file("missing.jpg"), bmp = dir.file("bmp.JPG"),
                      empty = dir.file("empty.jpg"), blocked = dir.file("blocked.jpg"), twin = dir.file("twin.jpg"),
                      twin_bmp = dir.file("twin.bmp");
    apptest::CopyFile(TestData("photo-640x480.jpg"), good);
    // A GIF under a JPEG name (a BMP would load as the BMP it is).
    std::ofstream(bmp, std::ios::binary) << std::string("GIF89a\1\0\1\0\0\0\0;", 14);
    apptest::CopyFile(TestData("empty.jpg"), empty);
    apptest::CopyFile(TestData("photo-640x480.jpg"), blocked);
    fs::create_directory(dir.file("blocked_copy.jpg"));  // the copy cannot be written
    // twin.jpg and twin.bmp would both write twin_copy.jpg: the first given wins.
    apptest::CopyFile(TestData("sample-800x533.jpg"), twin);
    apptest::CopyFile(TestData("bmp24-150x57.bmp"), twin_bmp);
    // An existing copy is replaced.
    apptest::CopyFile(TestData("random-bytes.jpg"), dir.file("good_copy.jpg"));
    fs::permissions(dir.file("good_copy.jpg"), fs::perms::owner_write, fs::perm_options::add);
    const auto before = Folder(dir.path());

    const auto r = RunCli({"--jobs", "3", "load", "write", "save", "--", missing, bmp, good, empty, blocked, twin,
                           twin_bmp});
    EXPECT_EQ(r.exit_code, 1);
    // Only the files stamped are on standard output, then the summary.
    EXPECT_NE(r.out.find("ok " + good + " -> " + dir.file("good_copy.jpg") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok " + twin + " -> " + dir.file("twin_copy.jpg") + "\n"), std::string::npos) << r.out;
    const std::string summary = "2 stamped, 0 skipped, 5 failed\n";
    EXPECT_EQ(r.out.rfind(summary), r.out.size() - summary.size()) << r.out;
    // Each failure names its file and says why.
    for (const std::string& line :
         {"Cannot open file " + missing + ": No such file or directory.",
          bmp + ": a GIF picture, which photostamp does not read", empty + " is empty",
          blocked + ": Cannot create file " + dir.file("blocked_copy.jpg") + ": Is a directory.",
          twin_bmp + ": its copy " + dir.file("twin_copy.jpg") + " is also the copy of " + twin + "; not stamped"})
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << "\n" << r.err;

    const auto after = Folder(dir.path());
    for (const auto& [name, bytes] : before)
        if (name != "good_copy.jpg") {
            EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
        }
    EXPECT_EQ(apptest::DecodeReference(dir.file("good_copy.jpg")).width, 640);
    EXPECT_EQ(apptest::DecodeReference(dir.file("twin_copy.jpg")).width, 800);
    // Nothing else appeared: no copy of a failed file, no temporary file.
    EXPECT_EQ(after.size(), before.size() + 1);
}

// The names in a folder, sorted, as a shell's "dir/*" gives them.
std::vector<std::string> Glob(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Batch, CopiesAreJpegAndTheSameCommandTwiceRefreshesThem) {
    TempDir dir;
    // A mixed folder: JPEG, BMP and icon photos.
    for (const auto& [from, to] : {std::pair{"photo-640x480.jpg", "a.JPG"}, std::pair{"bmp24-640x480.bmp", "b.bmp"},
                                   std::pair{"icon-32bit-alpha-5sizes.ico", "c.ico"}})
        apptest::CopyFile(TestData(from), dir.file(to));
    const std::vector<std::string> command = {"load", "write", "keyed", "save", "--"};
    const auto first = RunCli(Concat(command, Glob(dir.path())));
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // The caption at its fixed corner runs off the 32 x 32 icon: stamped
    // with that warning.
    EXPECT_NE(first.out.find("3 stamped (1 with warnings), 0 skipped, 0 failed\n"), std::string::npos) << first.out;
    const auto copies = Folder(dir.path());
    ASSERT_EQ(copies.size(), 6u);
    // Each copy is a JPEG the reference decoder and the program read back.
    for (const auto& [name, size] : {std::pair{"a_copy.jpg", 640}, std::pair{"b_copy.jpg", 640}, std::pair{"c_copy.jpg", 0}}) {
        const std::string copy = dir.file(name);
        const auto decoded = apptest::DecodeReference(copy);
        if (size != 0) {
            EXPECT_EQ(decoded.width, size) << name;
        }
        const auto again = RunCli({"--in", copy, "load", "export-photo=" + dir.file("check.bmp")});
        EXPECT_EQ(again.exit_code, 0) << again.err;
        picture::TBitmap32 loaded;
        loaded.LoadFromFile(dir.file("check.bmp"));
        EXPECT_EQ(loaded.Width(), decoded.width) << name;
        fs::remove(dir.file("check.bmp"));
    }

    // Again over the same folder, copies included: each copy is skipped as
    // the copy of its input, each input refreshes its copy, nothing fails.
    const auto second = RunCli(Concat(command, Glob(dir.path())));
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out.find("skip " + dir.file("b_copy.jpg") + ": the copy of " + dir.file("b.bmp")),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("3 stamped (1 with warnings), 3 skipped, 0 failed\n"), std::string::npos) << second.out;
    EXPECT_TRUE(Folder(dir.path()) == copies);
}

TEST(Batch, ASecondNameOfAFileIsStampedOnce) {
    TempDir dir;
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("a.jpg"));
    fs::create_hard_link(dir.file("a.jpg"), dir.file("link.jpg"));
    const auto r = RunCli({"--jobs", "1", "--out-dir", dir.file("out"), "load", "save", "--", dir.file("a.jpg"),
                           dir.path() + "/./a.jpg", dir.file("link.jpg")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "ok " + dir.file("a.jpg") + " -> " + dir.file("out/a_copy.jpg") + "\n" +
                         "skip " + dir.path() + "/./a.jpg: the same file as " + dir.file("a.jpg") + "; stamped once\n" +
                         "skip " + dir.file("link.jpg") + ": the same file as " + dir.file("a.jpg") +
                         "; stamped once\n" + "1 stamped, 2 skipped, 0 failed\n");
    EXPECT_EQ(Folder(dir.file("out")).size(), 1u);
}

// A copy name that is a symbolic link is replaced by the copy, the file it
// pointed at left as it was: another input, the input itself, a file
// outside the copies' folder, or nothing (a dangling link creates nothing).
// With --follow-links the copy goes where the link points, except onto an
// input or the overlay, which is refused for that file.
TEST(Batch, ACopyNameThatIsALinkNeverWritesOntoAnotherFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it points at
        std::vector<std::string> options, inputs;
        int exit_code;
        std::vector<std::string> refused;  // inputs refused for their copy
    } cases[] = {
        {"link to another input", {{"a_copy.jpg", "b.jpg"}}, {}, {"a.jpg", "b.jpg"}, 0, {}},
        {"the link given too", {{"a_copy.jpg", "b.jpg"}}, {}, {"a.jpg", "a_copy.jpg", "b.jpg"}, 0, {}},
        {"link to its own input", {{"a_copy.jpg", "a.jpg"}}, {}, {"a.jpg", "a_copy.jpg"}, 0, {}},
        {"out folder links outside", {{"out/a_copy.jpg", "../b.jpg"}, {"out/b_copy.jpg", "../outside.jpg"}},
         {"--out-dir", "out"}, {"a.jpg", "b.jpg"}, 0, {}},
        {"followed onto an input", {{"a_copy.jpg", "b.jpg"}}, {"--follow-links"}, {"a.jpg", "b.jpg"}, 1,
         {"a.jpg"}},
        {"followed onto the overlay", {{"a_copy.jpg", "overlay.jpg"}}, {"--follow-links", "--overlay", "overlay.jpg"},
         {"a.jpg"}, 1, {"a.jpg"}},
        {"followed out of the folder", {{"out/a_copy.jpg", "../outside.jpg"}}, {"--follow-links", "--out-dir", "out"},
         {"a.jpg"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.file("out"));
        apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("a.jpg"));
        apptest::CopyFile(TestData("sample-800x533.jpg"), dir.file("b.jpg"));
        apptest::CopyFile(TestData("grayscale-512x512.jpg"), dir.file("overlay.jpg"));
        for (const auto& [link, to] : c.links) fs::create_symlink(to, dir.file(link));
        const auto originals = Folder(dir.path());
        std::vector<std::string> args = {"--jobs", "1"};
        for (const std::string& o : c.options) args.push_back(o == "out" || o == "overlay.jpg" ? dir.file(o) : o);
        args = Concat(args, {"load", "write", "save", "--"});
        for (const std::string& input : c.inputs) args.push_back(dir.file(input));
        const auto r = RunCli(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        // The pictures read are as they were; only the copies were written.
        for (const char* kept : {"a.jpg", "b.jpg", "overlay.jpg"})
            EXPECT_EQ(ReadFile(dir.file(kept)), originals.at(kept)) << kept;
        const bool follow = !c.options.empty() && c.options[0] == "--follow-links";
        for (const auto& [link, to] : c.links) {
            EXPECT_EQ(fs::is_symlink(dir.file(link)), follow) << link;
            if (!follow) EXPECT_GT(fs::file_size(dir.file(link)), 0u) << link;
        }
        for (const std::string& input : c.refused)
            EXPECT_NE(r.err.find(dir.file(input) + ": its copy " + dir.file("a_copy.jpg") + " is a link to "),
                      std::string::npos)
                << r.err;
        EXPECT_EQ(FileExists(dir.file("outside.jpg")), follow && c.exit_code == 0);
    }
}

// One run (drive D) the same way: the copy's name, a link to the photo, is
// replaced; with --follow-links it is refused, the photo kept.
TEST(Batch, OneRunReplacesALinkedCopyNameAndNeverFollowsItOntoThePhoto) {
    TempDir drive;
    apptest::CopyFile(TestData("photo-640x480.jpg"), drive.file("mychildren.JPG"));
    const std::string photo = ReadFile(drive.file("mychildren.JPG"));
    fs::create_symlink("mychildren.JPG", drive.file("mychildren_copy.JPG"));
    const auto followed = RunCli({"--follow-links", "--drive-d", drive.path(), "load", "write", "save"});
    EXPECT_EQ(followed.exit_code, 1);
    EXPECT_NE(followed.err.find("a picture this run reads"), std::string::npos) << followed.err;
    EXPECT_EQ(ReadFile(drive.file("mychildren.JPG")), photo);
    EXPECT_TRUE(fs::is_symlink(drive.file("mychildren_copy.JPG")));
    const auto r = RunCli({"--drive-d", drive.path(), "load", "write", "save"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(drive.file("mychildren.JPG")), photo);
    EXPECT_FALSE(fs::is_symlink(drive.file("mychildren_copy.JPG")));
    EXPECT_NE(ReadFile(drive.file("mychildren_copy.JPG")), photo);
}

TEST(Batch, FileListsHoldAnyNameAndTheCopiesFolderIsMade) {
    TempDir in, out;
    // Names with spaces, Hangul and a newline (only a NUL-separated list can
    // carry that one).
    const std::vector<std::string> names = {in.file("with space.jpg"), in.file("메리 크리스마스.jpg"),
                                            in.file("new\nline.jpg")};
    for (const std::string& name : names) apptest::CopyFile(TestData("photo-640x480.jpg"), name);
    std::string nul_list, line_list;
    for (const std::string& name : names) nul_list += name + '\0';
    for (size_t i = 0; i < 2; ++i) line_list += names[i] + "\n";
    const std::string nul_file = out.file("list0"), line_file = out.file("list");
    for (const auto& [file, text] : {std::pair{nul_file, nul_list}, std::pair{line_file, line_list}}) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // From standard input, NUL-separated, into a folder that does not exist yet.
    const std::string deep = out.file("a/b/c");
    const auto piped = RunCli({"-c", "\"$1\" --out-dir \"$2\" --files-from - -0 load save < \"$3\"", "sh",
                               PHOTOSTAMP_CLI, deep, nul_file},
                              "sh");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_NE(piped.out.find("3 stamped, 0 skipped, 0 failed\n"), std::string::npos) << piped.out;
    const auto copies = Folder(deep);
    for (const std::string& name : names)
        EXPECT_EQ(copies.count(fs::path(name).stem().string() + "_copy.jpg"), 1u) << name;
    // From a file, one name a line; the same bytes.
    const auto listed = RunCli({"--out-dir", out.file("lines"), "--files-from", line_file, "load", "save"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    for (size_t i = 0; i < 2; ++i) {
        const std::string copy_name = fs::path(names[i]).stem().string() + "_copy.jpg";
        EXPECT_TRUE(ReadFile(out.file("lines/" + copy_name)) == copies.at(copy_name)) << names[i];
    }
    // An empty list is a batch of no files.
    const auto none = RunCli({"--files-from", "/dev/null", "load", "save"});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "0 stamped, 0 skipped, 0 failed\n");
}

TEST(Batch, BadCommandLinesStopBeforeAnyFileIsTouched) {
    TempDir dir;
    const std::string photo = dir.file("p.jpg");
    apptest::CopyFile(TestData("photo-640x480.jpg"), photo);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--jobs", "0"}, "--jobs"},
        {{"--jobs", "two"}, "--jobs"},
        {{"--out-dir", photo}, "--out-dir"},  // a file, not a folder
        {{"--files-from", dir.file("no-list")}, "--files-from"},
        {{"-0"}, "-0"},
        {{"--text-at", "10"}, "--text-at"},
        {{"--text-at", "10,x"}, "--text-at"},
        {{"--text-color", "#FF00000"}, "--text-color"},
        {{"--text-color", "#GG00FF00"}, "--text-color"},
        {{"--text", "\xff\xfe"}, "--text"},
        {{"--font", std::string(40, 'A')}, "--font"},
        {{"--font-size", "0"}, "--font-size"},
        {{"--text-level", "5"}, "--text-level"},
        {{"--overlay", TestData("random-bytes.jpg")}, "--overlay"},
        {{"--overlay", dir.file("missing.bmp")}, "--overlay"},
        {{"--overlay-at", "1,2,3"}, "--overlay-at"},
        {{"--opacity", "256"}, "--opacity"},
        {{"--key-color", "#0000000"}, "--key-color"},
        {{"--quality", "0"}, "--quality"},
        {{"--quality=101"}, "--quality"},
        {{"--quality"}, "--quality"},
        {{"--in", photo}, "--in"},
        {{"export-photo=" + dir.file("x.bmp")}, "export-photo="},
    };
    for (const auto& [options, named] : cases) {
        std::vector<std::string> args = options;
        for (const char* step : {"load", "write", "save", "--"}) args.push_back(step);
        args.push_back(photo);
        const auto r = RunCli(args);
        EXPECT_EQ(r.exit_code, 2) << named;
        EXPECT_EQ(r.err.rfind("photostamp-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Folder(dir.path()).size(), 1u);  // no copy was written
    EXPECT_EQ(RunCli({"load", "--"}).exit_code, 2);               // no files
    EXPECT_EQ(RunCli({"--jobs", "2", "load"}).exit_code, 2);     // --jobs without a batch

    const auto help = RunCli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* word : {"--jobs", "--out-dir", "--text", "--text-at", "--text-color", "--font", "--font-size",
                             "--text-level", "--overlay", "--overlay-at", "--opacity", "--key-color", "--quality",
                             "-- FILE", "stamped", "Examples"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(Batch, TheOptionsReachTheCommands) {
    TempDir dir;
    const std::string photo = TestData("photo-640x480.jpg");
    const std::string overlay = TestData("bmp24-150x57.bmp");

    // The caption: every text option, against the same settings in process.
    const auto r = RunCli({"--in", photo, "--text", "메리 크리스마스", "--text-at", "-20,300", "--text-color", "#FF0000FF",
                           "--font", "DejaVu Serif", "--font-size", "20", "--text-level", "2", "load", "write",
                           "export-photo=" + dir.file("text.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    apptest::RecordingUI ui;
    app::TForm1 form(ui);
    form.LoadPath = photo;
    form.Stamp.Text = "메리 크리스마스";
    form.Stamp.TextX = -20;
    form.Stamp.TextY = 300;
    form.Stamp.TextColor = 0xFF0000FF;
    form.Stamp.FontName = "DejaVu Serif";
    form.Stamp.FontSize = 20;
    form.Stamp.TextLevel = 2;
    ASSERT_TRUE(form.Click(&app::TForm1::BtnLoadClick));
    const apptest::Image loaded = apptest::FromBitmap(*form.Photo());
    ASSERT_TRUE(form.Click(&app::TForm1::BtnWriteClick));
    picture::TBitmap32 exported;
    exported.LoadFromFile(dir.file("text.bmp"));
    const apptest::Image stamped = apptest::FromBitmap(exported);
    EXPECT_EQ(stamped.pixels, apptest::FromBitmap(*form.Photo()).pixels);
    // Opaque blue where the glyphs cover whole pixels; nothing above y 300.
    bool blue = false;
    for (int32_t y = 0; y < stamped.height; ++y)
        for (int32_t x = 0; x < stamped.width; ++x) {
            if (y < 300) {
                ASSERT_EQ(stamped.at(x, y), loaded.at(x, y)) << x << "," << y;
            }
            blue |= stamped.at(x, y) == 0xFF0000FF;
        }
    EXPECT_TRUE(blue);

    // The overlay from a BMP at (10, 20), fully opaque, keyed on the colour of
    // its top-left pixel: the photo shows the overlay exactly, except where
    // the overlay has the key colour.
    picture::TBitmap32 picture;
    picture.LoadFromFile(overlay);
    const apptest::Image logo = apptest::FromBitmap(picture);
    const uint32_t key = logo.at(0, 0) & 0xFFFFFF;
    char key_text[8];
    std::snprintf(key_text, sizeof key_text, "#%06X", key);
    for (const char* step : {"merge", "keyed"}) {
        const auto m = RunCli({"--in", photo, "--overlay", overlay, "--overlay-at", "10,20", "--opacity", "255",
                               "--key-color", key_text, "load", step, "export-photo=" + dir.file("m.bmp")});
        ASSERT_EQ(m.exit_code, 0) << m.err;
        exported.LoadFromFile(dir.file("m.bmp"));
        const apptest::Image merged = apptest::FromBitmap(exported);
        size_t keyed_out = 0;
        for (int32_t y = 0; y < merged.height; ++y)
            for (int32_t x = 0; x < merged.width; ++x) {
                const bool inside = x >= 10 && x < 10 + logo.width && y >= 20 && y < 20 + logo.height;
                const uint32_t over = inside ? logo.at(x - 10, y - 20) : 0;
                const bool shows_photo =
                    !inside || (std::string(step) == "keyed" && (over & 0xFFFFFF) == key && ++keyed_out);
                ASSERT_EQ(merged.at(x, y), shows_photo ? loaded.at(x, y) : over) << step << " " << x << "," << y;
            }
        if (std::string(step) == "keyed") {
            EXPECT_GT(keyed_out, 0u);
        }
    }

    // The stored "Data" form of the built-in overlay changes nothing, and
    // --quality sets the saved file's quality.
    const auto d = RunCli({"--in", photo, "--out", dir.file("d.jpg"), "--overlay",
                           std::string(PHOTOSTAMP_SOURCE_DIR) + "/assets/overlay.dat", "--quality", "55", "load",
                           "keyed", "save", "export-photo=" + dir.file("d.bmp")});
    ASSERT_EQ(d.exit_code, 0) << d.err;
    const auto b = RunCli({"--in", photo, "load", "keyed", "export-photo=" + dir.file("b.bmp")});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_TRUE(ReadFile(dir.file("d.bmp")) == ReadFile(dir.file("b.bmp")));
    exported.LoadFromFile(dir.file("d.bmp"));
    apptest::EncodeReference(apptest::FromBitmap(exported), 55, dir.file("ref.jpg"));
    EXPECT_TRUE(ReadFile(dir.file("d.jpg")) == ReadFile(dir.file("ref.jpg")));
}

// Runs photostamp-cli with standard output on a pipe, sends Ctrl-C once the
// first file is reported, and returns the exit status.
int InterruptAfterFirstFile(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {PHOTOSTAMP_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Ctrl-C as at a terminal, also when this test runs with it ignored (a
    // background job inherits that, and the program keeps it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PHOTOSTAMP_CLI, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) return -1;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
    }
    ::kill(pid, SIGINT);
    while (::read(pipe_fds[0], &c, 1) == 1) {
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Batch, CtrlCFinishesTheFilesBeingSavedAndStartsNoOther) {
    TempDir in, out, whole;
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'p');
        files.push_back(in.file(name + ".jpg"));
        apptest::CopyFile(TestData("photo-1680x1050.jpg"), files.back());
    }
    auto args = Concat({"--jobs", "2", "--out-dir", out.path()}, kWorkflow);
    args.push_back("--");
    EXPECT_EQ(InterruptAfterFirstFile(Concat(args, files)), 130);
    // Some copies are written, not all, and each one whole: the same bytes as
    // an uninterrupted run gives. No temporary file is left behind.
    ASSERT_EQ(RunCli(Concat(Concat({"--out-dir", whole.path()}, kWorkflow), {"--", files[0]})).exit_code, 0);
    const std::string reference = ReadFile(whole.file("p0_copy.jpg"));
    const auto written = Folder(out.path());
    EXPECT_GE(written.size(), 1u);
    EXPECT_LT(written.size(), files.size());
    for (const auto& [name, bytes] : written) {
        EXPECT_EQ(name.size() > 9 ? name.substr(name.size() - 9) : name, "_copy.jpg");
        EXPECT_TRUE(bytes == reference) << name;
    }
}

TEST(Batch, AProgressLineOnlyOnATerminal) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* photo : {"photo-640x480.jpg", "grayscale-512x512.jpg"}) {
        files.push_back(dir.file(photo));
        apptest::CopyFile(TestData(photo), files.back());
    }
    // Standard error on a terminal: the progress line is drawn and wiped
    // again before each line and at the end.
    int terminal = -1, follower = -1;
    ASSERT_EQ(::openpty(&terminal, &follower, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, follower, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, terminal);
    std::vector<std::string> all = {PHOTOSTAMP_CLI, "--jobs", "2", "load", "save", "--"};
    all.insert(all.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, PHOTOSTAMP_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(follower);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(seen.find("2/2 files, "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" files/s"), std::string::npos) << seen;
    EXPECT_EQ(seen.size() >= 4 ? seen.substr(seen.size() - 4) : seen, "\r\x1b[K");

    // Not a terminal: nothing but the lines.
    const auto r = RunCli(Concat({"--jobs", "2", "load", "save", "--"}, files));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
