// photostamp-cli over a whole photo library, through the real program:
// folder trees walked and mirrored, copies never stamped twice, damaged
// photos, the messages a user acts on, dry runs, the JSON Lines report, kept
// times, and names that must not reach the terminal raw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/common/unit1.h"
#include "app/common/visible_text.h"
#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::ReadFile;
using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;

void WriteFile(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file below a folder (relative path -> bytes).
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
    return files;
}

std::set<std::string> Names(const std::map<std::string, std::string>& tree) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : tree) names.insert(name);
    return names;
}

// photos/ with two levels, every case of the JPEG extensions, a PNG, a
// hidden file and folder, a file that is no picture, and a link to a folder.
void MakeLibrary(const std::string& photos) {
    fs::create_directories(photos + "/2024/summer");
    fs::create_directories(photos + "/.thumbnails");
    apptest::CopyFile(TestData("photo-640x480.jpg"), photos + "/a.jpg");
    apptest::CopyFile(TestData("oddsize-637x479.jpg"), photos + "/B.JPG");
    apptest::CopyFile(TestData("grayscale-512x512.jpg"), photos + "/2024/c.jpeg");
    apptest::CopyFile(TestData("sample-800x533.jpg"), photos + "/2024/summer/D.JPEG");
    apptest::CopyFile(std::string(PHOTOSTAMP_SOURCE_DIR) + "/assets/icons/photostamp-64.png", photos + "/2024/e.png");
    apptest::CopyFile(TestData("photo-640x480.jpg"), photos + "/.hidden.jpg");
    apptest::CopyFile(TestData("photo-640x480.jpg"), photos + "/.thumbnails/t.jpg");
    WriteFile(photos + "/notes.txt", "not a picture\n");
    fs::create_directory_symlink("2024", photos + "/link-to-2024");
}

const std::set<std::string> kMirrored = {"a_copy.jpg", "B_copy.jpg", "2024/c_copy.jpg", "2024/e_copy.jpg",
                                         "2024/summer/D_copy.jpg"};

TEST(Library, ATreeIsMirroredAndNoRunStampsACopyAgain) {
    TempDir dir;
    const std::string photos = dir.file("photos"), out = dir.file("stamped");
    MakeLibrary(photos);
    const auto library = Tree(photos);
    const std::vector<std::string> mirrored = {"-r", "--out-dir", out, "load", "write", "save", "--", photos};
    const auto first = RunCli(mirrored);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // The only warning: the caption at its fixed corner misses the 64 x 64 picture.
    EXPECT_EQ(first.err, "warning: " + photos + "/2024/e.png: the caption lies wholly off the photo (64 x 64); nothing of it is drawn\n");
    EXPECT_NE(first.out.find("5 stamped (1 with warnings), 0 skipped, 0 failed\n"), std::string::npos) << first.out;
    const auto copies = Tree(out);
    EXPECT_EQ(Names(copies), kMirrored);
    EXPECT_TRUE(Tree(photos) == library);  // nothing written among the photos

    // The copies beside the photos, twice: the second run skips each copy
    // with a line and refreshes it, and stamps no copy of a copy.
    const std::vector<std::string> in_place = {"-r", "load", "write", "save", "--", photos};
    ASSERT_EQ(RunCli(in_place).exit_code, 0);
    const auto again = RunCli(in_place);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("skip " + photos + "/2024/c_copy.jpg: the copy of " + photos + "/2024/c.jpeg"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("5 stamped (1 with warnings), 5 skipped, 0 failed\n"), std::string::npos) << again.out;
    // And the mirrored run after the in-place ones still writes only the five.
    const auto mirrored_again = RunCli(mirrored);
    EXPECT_EQ(mirrored_again.exit_code, 0) << mirrored_again.err;
    EXPECT_TRUE(Tree(out) == copies);
    for (const auto& [name, bytes] : Tree(photos))
        EXPECT_EQ(name.find("_copy_copy"), std::string::npos) << name;

    // --follow walks the link too, into the copies' sub-folder of its name;
    // a link back up (a loop) is walked once, with a warning.
    fs::create_directory_symlink("..", photos + "/2024/summer/up");
    const auto followed = RunCli({"-r", "--follow", "--out-dir", dir.file("followed"), "load", "save", "--", photos});
    EXPECT_EQ(followed.exit_code, 0) << followed.err;
    EXPECT_NE(followed.err.find("a folder already walked"), std::string::npos) << followed.err;
}

TEST(Library, ACopyBesideItsPhotoIsSkippedUnlessAskedFor) {
    TempDir dir;
    // The photo (under another case and extension) is not in the batch.
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("IMG_0042.JPG"));
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("IMG_0042_copy.jpg"));
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("alone_copy.jpg"));  // no photo beside it
    const auto r = RunCli({"--out-dir", dir.file("out"), "load", "write", "save", "--", dir.file("IMG_0042_copy.jpg"),
                           dir.file("alone_copy.jpg")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("skip " + dir.file("IMG_0042_copy.jpg") + ": the copy of " + dir.file("IMG_0042.*") +
                         " beside it; not stamped again (--include-copies stamps it)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 stamped, 1 skipped, 0 failed\n"), std::string::npos) << r.out;
    const auto forced = RunCli({"--include-copies", "--out-dir", dir.file("out"), "load", "write", "save", "--",
                                dir.file("IMG_0042_copy.jpg")});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_TRUE(apptest::FileExists(dir.file("out/IMG_0042_copy_copy.jpg")));
}

TEST(Library, ADamagedPhotoIsStampedWithAWarningOrFailedWhenStrict) {
    TempDir dir;
    const std::string photo = ReadFile(TestData("photo-640x480.jpg"));
    WriteFile(dir.file("cut.jpg"), photo.substr(0, photo.size() / 3));
    const std::string cut = dir.file("cut.jpg"), copy = dir.file("cut_copy.jpg");
    const auto batch = RunCli({"load", "write", "save", "--", cut});
    EXPECT_EQ(batch.exit_code, 0) << batch.err;
    EXPECT_NE(batch.err.find("warning: " + cut + ": Premature end of JPEG file\n"), std::string::npos) << batch.err;
    EXPECT_NE(batch.out.find("1 stamped (1 with warnings), 0 skipped, 0 failed\n"), std::string::npos) << batch.out;
    EXPECT_EQ(apptest::DecodeReference(copy).width, 640);
    const auto one = RunCli({"--in", cut, "--out", dir.file("one.jpg"), "load", "save"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_NE(one.err.find("photostamp-cli: warning: " + cut + ": Premature end of JPEG file\n"), std::string::npos)
        << one.err;

    fs::remove(copy);
    for (const auto& args : std::vector<std::vector<std::string>>{{"--strict", "load", "save", "--", cut},
                                                                  {"--strict", "--in", cut, "--out", copy, "load",
                                                                   "save"}}) {
        const auto strict = RunCli(args);
        EXPECT_EQ(strict.exit_code, 1);
        EXPECT_NE(strict.err.find(cut + ": damaged (--strict): Premature end of JPEG file"), std::string::npos)
            << strict.err;
        EXPECT_FALSE(apptest::FileExists(copy));
    }
}

TEST(Library, MessagesSayWhatToDo) {
    TempDir dir;
    const std::string photo = dir.file("p.jpg"), empty = dir.file("empty.jpg");
    apptest::CopyFile(TestData("progressive-1280x1024.jpg"), photo);
    WriteFile(empty, "");
    const std::string load_first = std::string(app::kMsgLoadFirst) + " (load an image first)";
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out, err;  // parts each stream holds
    } cases[] = {
        {{"load", "save", "--", empty}, 1, "0 stamped, 0 skipped, 1 failed", empty + " is empty\n"},
        {{"--in", empty, "load", "save"}, 1, "", empty + " is empty\n"},
        {{"--max-memory", "2", "load", "--", photo}, 1, "", "; --max-memory raises the limit (0: none)\n"},
        {{"--max-pixels", "100", "--in", photo, "load"}, 1, "", "; --max-pixels raises the limit (0: none)\n"},
        {{"--in", photo, "merge"}, 1, load_first + "\n", ""},
        {{"merge", "--", photo}, 1, "", photo + ": " + load_first + "\n"},
        {{"--font", "No Such Font 36", "--in", photo, "load", "write"}, 0, "ok " + photo,
         "photostamp-cli: warning: --font: no font 'No Such Font 36' is installed; the caption is drawn in '"},
        {{"--report", dir.file("missing/report.jsonl"), "load", "--", photo}, 2, "", "--report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The path is printed once on a line.
        const auto line = r.err.substr(0, r.err.find('\n'));
        const auto at = line.find(photo);
        if (at != std::string::npos) {
            EXPECT_EQ(line.find(photo, at + 1), std::string::npos) << line;
        }
    }
    // A font that is installed says nothing.
    EXPECT_EQ(RunCli({"--font", "DejaVu Sans", "--in", photo, "load", "write"}).err, "");

    // Colours: #RRGGBB keeps the caption's default opacity; the key's alpha
    // plays no part.
    auto exported = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        for (const std::string& arg : {std::string("--in"), TestData("photo-640x480.jpg"), std::string("load"),
                                       std::string("write"), std::string("keyed")})
            args.push_back(arg);
        args.push_back("export-photo=" + dir.file("x.bmp"));
        const auto r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return ReadFile(dir.file("x.bmp"));
    };
    EXPECT_TRUE(exported({"--text-color", "#0000FF"}) == exported({"--text-color", "#800000FF"}));
    EXPECT_FALSE(exported({"--text-color", "#0000FF"}) == exported({"--text-color", "#FF0000FF"}));
    EXPECT_TRUE(exported({"--key-color", "#FF102030"}) == exported({"--key-color", "#102030"}));
}

TEST(Library, ADryRunWritesNothing) {
    TempDir dir;
    const std::string photos = dir.file("photos");
    MakeLibrary(photos);
    WriteFile(photos + "/empty.jpg", "");
    const auto before = Tree(dir.path());
    // The names from standard input, as find gives them.
    const auto r = RunCli({"-c", "find \"$2\" -name '*.jpg' -print0 | \"$1\" -n --out-dir \"$3\" --files-from - -0 "
                           "load write save",
                           "sh", PHOTOSTAMP_CLI, photos, dir.file("out")},
                          "sh");
    EXPECT_EQ(r.exit_code, 1);  // the empty file would fail
    EXPECT_NE(r.out.find("would stamp " + photos + "/a.jpg -> " + dir.file("out/a_copy.jpg") + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(photos + "/empty.jpg is empty"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("(dry run: nothing written)"), std::string::npos) << r.out;
    const auto walked = RunCli({"-r", "-n", "load", "write", "save", "--", photos});
    EXPECT_NE(walked.out.find("5 to stamp, 0 skipped, 1 failed"), std::string::npos) << walked.out;
    EXPECT_TRUE(Tree(dir.path()) == before);
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(Library, TheReportAndEveryLineKeepNamesExactAndHarmless) {
    TempDir dir;
    // Names with an escape sequence, a window-title sequence, a newline that
    // would forge an "ok" line, and a byte that is not UTF-8.
    const std::vector<std::string> names = {dir.file("red\033[31m.jpg"), dir.file("title\033]0;pwned\007.jpg"),
                                            dir.file("x.jpg\nok forged.jpg"), dir.file("latin1-\xe9.jpg")};
    std::string list;
    for (const std::string& name : names) {
        apptest::CopyFile(TestData("photo-640x480.jpg"), name);
        list += name + '\0';
    }
    const std::string cut = dir.file("cut.jpg");
    const std::string photo = ReadFile(TestData("photo-640x480.jpg"));
    WriteFile(cut, photo.substr(0, photo.size() / 3));
    list += cut + '\0' + dir.file("missing\033[2J.jpg") + '\0';
    WriteFile(dir.file("list"), list);
    const std::string report = dir.file("report.jsonl");
    const auto r = RunCli({"--report", report, "--out-dir", dir.file("out"), "--files-from", dir.file("list"), "-0",
                           "load", "save"});
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& stream : {r.out, r.err}) {
        EXPECT_EQ(stream.find('\033'), std::string::npos) << stream;
        EXPECT_EQ(stream.find('\007'), std::string::npos) << stream;
        EXPECT_EQ(stream.find("\nok forged"), std::string::npos) << stream;
        EXPECT_EQ(stream.find('\xe9'), std::string::npos) << stream;
    }
    EXPECT_NE(r.out.find("ok " + dir.file("red\\033[31m.jpg")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x.jpg\\nok forged.jpg"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("missing\\033[2J.jpg"), std::string::npos) << r.err;

    // Python's json module reads each line back; each input, with its bytes,
    // is a file of the list, and the statuses are what happened.
    const std::string check = dir.file("check.py");
    WriteFile(check, R"(import json, os, sys
names = set(open(sys.argv[2], 'rb').read().split(b'\0')[:-1])
seen = {}
for line in open(sys.argv[1], encoding='utf-8'):
    r = json.loads(line)
    assert set(r) == {'input', 'output', 'status', 'warnings', 'message', 'milliseconds'}, r
    name = r['input'].encode('utf-8', 'surrogateescape')
    assert name in names, name
    assert isinstance(r['milliseconds'], (int, float)) and r['milliseconds'] >= 0
    if r['output'] is not None:
        assert os.path.exists(r['output'].encode('utf-8', 'surrogateescape')), r
    seen[name] = r
assert set(seen) == names, (set(seen), names)
statuses = sorted(r['status'] for r in seen.values())
assert statuses == ['failed'] + ['stamped'] * 4 + ['stamped-with-warnings'], statuses
cut = [r for r in seen.values() if r['status'] == 'stamped-with-warnings'][0]
assert 'Premature end of JPEG file' in cut['warnings'][0], cut
failed = [r for r in seen.values() if r['status'] == 'failed'][0]
assert failed['output'] is None and 'No such file' in failed['message'], failed
)");
    const auto parsed = RunCli({check, report, dir.file("list")}, "python3");
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
}

// Bytes from inside a file reach a warning shown, not raw: an ICC profile
// whose colour space is a NUL and the start of an escape sequence.
TEST(Library, BytesFromAFileAreShownEscaped) {
    TempDir dir;
    const std::string photo = ReadFile(TestData("photo-640x480.jpg"));
    std::string profile(128, '\0');
    profile.replace(16, 4, std::string("\0\033[2", 4));
    const std::string data = std::string("ICC_PROFILE\0", 12) + '\1' + '\1' + profile;
    const size_t length = data.size() + 2;
    const std::string marker = std::string("\xFF\xE2") + static_cast<char>(length >> 8) +
                               static_cast<char>(length & 0xFF) + data;
    WriteFile(dir.file("icc.jpg"), photo.substr(0, 2) + marker + photo.substr(2));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--keep-metadata", "load", "save", "--", dir.file("icc.jpg")},
             {"--keep-metadata", "--in", dir.file("icc.jpg"), "--out", dir.file("one.jpg"), "load", "save"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("its ICC profile is for \\000\\033[2 pixels, not RGB; the profile is not copied"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find('\033'), std::string::npos);
    }
}

TEST(Library, VisibleTextAndJsonStringsAreExact) {
    const struct {
        std::string in, visible, json;
    } cases[] = {
        {"plain 메리 🎄.jpg", "plain 메리 🎄.jpg", "\"plain 메리 🎄.jpg\""},
        {"a\nb\tc\\d", "a\\nb\\tc\\\\d", "\"a\\nb\\tc\\\\d\""},
        {"\033]0;x\007", "\\033]0;x\\a", "\"\\u001b]0;x\\u0007\""},
        {std::string("nul\0cut", 7), "nul\\000cut", "\"nul\\u0000cut\""},
        {"\xe9\xff", "\\351\\377", "\"\\udce9\\udcff\""},
        {"\xc2\x9b" "31m", "\\302\\23331m", "\"\\u009b31m\""},  // C1 CSI
        {"quote\"", "quote\"", "\"quote\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::VisibleText(c.in), c.visible) << c.in;
        EXPECT_EQ(app::JsonString(c.in), c.json) << c.in;
    }
}

TEST(Library, KeptTimes) {
    TempDir dir;
    const std::string photo = dir.file("old.jpg");
    apptest::CopyFile(TestData("photo-640x480.jpg"), photo);
    const timespec old_times[2] = {{1'000'000'000, 0}, {1'234'567'890, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, photo.c_str(), old_times, 0), 0);
    auto mtime = [](const std::string& file) {
        struct stat info {};
        stat(file.c_str(), &info);
        return std::pair{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    };
    const auto kept = std::pair{old_times[1].tv_sec, old_times[1].tv_nsec};
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--keep-times", "--out-dir", dir.file("a"), "load", "save", "--", photo},
             {"--keep-metadata", "--out-dir", dir.file("b"), "load", "save", "--", photo},
             {"--keep-times", "--in", photo, "--out", dir.file("c.jpg"), "load", "save"}}) {
        ASSERT_EQ(RunCli(args).exit_code, 0);
    }
    EXPECT_EQ(mtime(dir.file("a/old_copy.jpg")), kept);
    EXPECT_EQ(mtime(dir.file("b/old_copy.jpg")), kept);
    EXPECT_EQ(mtime(dir.file("c.jpg")), kept);
    ASSERT_EQ(RunCli({"--out-dir", dir.file("d"), "load", "save", "--", photo}).exit_code, 0);
    EXPECT_NE(mtime(dir.file("d/old_copy.jpg")), kept);
}

TEST(Library, BadFoldersAndQuietRuns) {
    TempDir dir;
    apptest::CopyFile(TestData("photo-640x480.jpg"), dir.file("p.jpg"));
    fs::create_directory(dir.file("folder"));
    // A folder without -r is refused; -r on a file stamps it; -r on a missing
    // folder says so.
    const auto no_r = RunCli({"load", "save", "--", dir.file("folder")});
    EXPECT_EQ(no_r.exit_code, 1);
    EXPECT_NE(no_r.err.find(dir.file("folder") + " is a folder (-r/--recursive walks it)"), std::string::npos)
        << no_r.err;
    const auto file = RunCli({"-r", "-q", "load", "save", "--", dir.file("p.jpg")});
    EXPECT_EQ(file.exit_code, 0) << file.err;
    EXPECT_EQ(file.out, "");  // quiet
    EXPECT_TRUE(apptest::FileExists(dir.file("p_copy.jpg")));
    const auto missing = RunCli({"-r", "load", "save", "--", dir.file("nowhere")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Cannot open " + dir.file("nowhere") + ": No such file or directory"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(RunCli({"-q", "--in", dir.file("p.jpg"), "--out", dir.file("q.jpg"), "load", "save"}).out, "");
    EXPECT_EQ(RunCli({"--follow", "load", "--", dir.file("p.jpg")}).exit_code, 2);  // --follow needs -r
    EXPECT_EQ(RunCli({"-n", "--in", dir.file("p.jpg"), "load"}).exit_code, 2);     // a dry run is a batch's

    // Every form of the command line is a usage line (the manual page's
    // SYNOPSIS is made from them), and every option is explained.
    const auto help = RunCli({"--help"});
    for (const char* word : {"Usage: photostamp-cli [OPTIONS] STEP...\n", "  or:  photostamp-cli [OPTIONS] STEP... -- FILE...",
                             "  or:  photostamp-cli [OPTIONS] -r STEP... -- FOLDER|FILE...",
                             "  or:  photostamp-cli [OPTIONS] --files-from LIST STEP...", "--recursive", "--follow",
                             "--include-copies", "--dry-run", "--report FILE", "--strict", "--keep-times", "--quiet"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// Runs photostamp-cli with standard error on a terminal and returns what the
// terminal showed.
std::string OnATerminal(const std::vector<std::string>& args) {
    int terminal = -1, follower = -1;
    if (::openpty(&terminal, &follower, nullptr, nullptr, nullptr) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, follower, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, terminal);
    std::vector<std::string> all = {PHOTOSTAMP_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PHOTOSTAMP_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(follower);
    std::string seen;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    return seen;
}

// More files than the queue between the walk and the threads holds: files
// are done while the walk still goes on (the total shows "+"), and once it
// has ended the progress line gives the whole total (with the time left
// while files remain, which depends on the threads' speed, so it is not
// checked here).
TEST(Library, StampingStartsBeforeTheWalkEnds) {
    TempDir dir;
    const std::string photo = ReadFile(TestData("narrow-1x118.jpg"));
    fs::create_directory(dir.file("many"));
    for (int i = 0; i < 400; ++i) WriteFile(dir.file("many/p" + std::to_string(1000 + i) + ".jpg"), photo);
    const std::string seen = OnATerminal({"-r", "-n", "--jobs", "1", "load", "save", "--", dir.file("many")});
    EXPECT_NE(seen.find("/400+ files, "), std::string::npos) << seen.substr(0, 400);
    EXPECT_NE(seen.find("/400 files, "), std::string::npos) << seen.substr(seen.size() > 400 ? seen.size() - 400 : 0);
}

}  // namespace
