// photostamp-cli's band pipeline through the real program: the streamed
// copy is the whole-picture copy byte for byte (and says the same), a tall
// photo streams in memory that does not grow with its height, steps that
// need the whole picture fall back to it, and bad input and a failing
// output end as they do on the whole picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "support.h"

namespace {

using apptest::ReadFile;
using apptest::ChildCost;
using apptest::RunCli;
using apptest::RunCliMeasured;
using apptest::TempDir;
using apptest::TestData;

// Runs the same steps streamed (--stream: an error if the pipeline does not
// take them) and on the whole picture (--no-stream) and expects the same
// status, output, messages and copy.
void ExpectSameAsWholePicture(const std::string& photo, const std::vector<std::string>& options, bool streams = true) {
    TempDir tmp;
    auto run = [&](const char* mode, const std::string& out) {
        std::vector<std::string> args{mode, "--in", photo, "--out", out};
        args.insert(args.end(), options.begin(), options.end());
        return RunCli(args);
    };
    const auto whole = run("--no-stream", tmp.file("whole.jpg"));
    const auto streamed = run(streams ? "--stream" : "--max-memory=256", tmp.file("streamed.jpg"));
    // Lines and messages name the files, which differ only in the copy's name.
    auto as_whole = [&](std::string text) {
        const std::string from = tmp.file("streamed.jpg"), to = tmp.file("whole.jpg");
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    EXPECT_EQ(streamed.exit_code, whole.exit_code) << streamed.err;
    EXPECT_EQ(as_whole(streamed.out), whole.out);
    EXPECT_EQ(as_whole(streamed.err), whole.err);
    EXPECT_EQ(apptest::FileExists(tmp.file("streamed.jpg")), apptest::FileExists(tmp.file("whole.jpg")));
    if (apptest::FileExists(tmp.file("whole.jpg"))) {
        EXPECT_TRUE(ReadFile(tmp.file("streamed.jpg")) == ReadFile(tmp.file("whole.jpg")));
    }
}

TEST(Stream, CopiesEqualTheWholePicturesByteForByte) {
    const std::vector<std::string> photos = {
        "photo-640x480.jpg",          "oddsize-637x479.jpg",      "oddsize-progressive-1600x1203.jpg",
        "grayscale-512x512.jpg",      "cmyk-adobe-640x480.jpg",   "ycck-adobe-640x480.jpg",
        "restart-every-row-640x480.jpg", "truncated-half-640x480.jpg", "narrow-1x118.jpg",
        "photo-640x428-exif-rotated.jpg", "photo-1680x1050.jpg",  "progressive-1280x1024.jpg"};
    const std::string overlay = TestData("bmp32-alpha-bi_rgb-300x130.bmp");
    // Bands of a 640-wide photo hold 409 rows, of a 1680-wide one 156: the
    // captions and overlays below cross band edges, the photo's edges, or lie
    // off it.
    const std::vector<std::vector<std::string>> option_sets = {
        {"load", "write", "merge", "keyed", "save"},
        {"--text-at", "-40,140", "--font-size", "90", "--text-level", "0", "--text-color", "#C040FF80",
         "--overlay-at", "520,380", "--opacity", "200", "--quality", "95", "load", "keyed", "write", "merge", "save"},
        {"--text", "Merry\nChristmas \xF0\x9F\x8E\x84", "--text-at", "400,390", "--font", "DejaVu Serif",
         "--text-level", "2", "--keep-metadata", "--overlay", overlay, "--overlay-at", "-50,-20", "--key-color",
         "#FFFFFF", "--quality", "30", "load", "merge", "keyed", "write", "write", "save"},
        {"--text-at", "5000,5000", "--overlay-at", "-400,-400", "--auto-orient", "load", "write", "merge", "save"},
    };
    for (const std::string& name : photos) {
        for (const auto& options : option_sets) {
            SCOPED_TRACE(name + " with options #" + std::to_string(&options - option_sets.data()));
            // --auto-orient turns the rotated photo: the whole picture then.
            const bool turns = name == "photo-640x428-exif-rotated.jpg" &&
                               std::find(options.begin(), options.end(), "--auto-orient") != options.end();
            ExpectSameAsWholePicture(TestData(name), options, !turns);
        }
    }
}

// A batch streams each file on its own threads: the same copies and lines
// as the whole-picture batch, a file that fails failing alike.
TEST(Stream, BatchCopiesEqualTheWholePictures) {
    TempDir tmp;
    std::vector<std::string> files;
    for (const char* name : {"photo-640x480.jpg", "progressive-1280x1024.jpg", "grayscale-512x512.jpg",
                             "truncated-half-640x480.jpg", "random-bytes.jpg"}) {
        apptest::CopyFile(TestData(name), tmp.file(name));
        files.push_back(tmp.file(name));
    }
    auto batch = [&](const char* mode, const std::string& out_dir) {
        std::vector<std::string> args{mode, "--jobs", "2", "--out-dir", tmp.file(out_dir), "load", "write", "keyed",
                                      "save", "--"};
        args.insert(args.end(), files.begin(), files.end());
        auto r = RunCli(args);
        // The copies' folder is named in the lines; the lines come in any order.
        std::vector<std::string> lines;
        for (std::string text : {r.out, r.err}) {
            for (size_t at; (at = text.find(tmp.file(out_dir))) != std::string::npos;)
                text.replace(at, tmp.file(out_dir).size(), "OUT");
            for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(text.substr(start, end - start));
        }
        std::sort(lines.begin(), lines.end());
        return std::pair{r.exit_code, lines};
    };
    const auto whole = batch("--no-stream", "whole");
    const auto streamed = batch("--max-memory=256", "streamed");
    EXPECT_EQ(whole.first, 1);  // random-bytes.jpg is not a JPEG
    EXPECT_EQ(streamed, whole);
    for (const char* copy : {"photo-640x480_copy.jpg", "progressive-1280x1024_copy.jpg", "grayscale-512x512_copy.jpg",
                             "truncated-half-640x480_copy.jpg"}) {
        SCOPED_TRACE(copy);
        EXPECT_TRUE(ReadFile(tmp.file(std::string("streamed/") + copy)) == ReadFile(tmp.file(std::string("whole/") + copy)));
    }
    // The JPEG files did stream: --stream takes them all, and refuses the other.
    files.pop_back();
    EXPECT_EQ(batch("--stream", "forced").first, 0);
    files.push_back(tmp.file("random-bytes.jpg"));
    const auto forced = batch("--stream", "forced2");
    EXPECT_EQ(forced.first, 1);
    EXPECT_NE(std::find(forced.second.begin(), forced.second.end(),
                        tmp.file("random-bytes.jpg") + ": --stream: cannot stream: the photo is not a JPEG file that "
                                                       "can be opened"),
              forced.second.end());
}

// A caption taller than a band may reach (8 MB of rows: 546 rows of this
// photo; two lines of 400 points are over 1000) is drawn into each band it
// meets.
TEST(Stream, TallCaptionAcrossManyBands) {
    ExpectSameAsWholePicture(TestData("restart-markers-3840x2400.jpg"),
                             {"--text", "Wg\nWg", "--font-size", "400", "--text-level", "1", "--text-at", "100,60",
                              "load", "write", "save"});
}

// --- Generated photos ------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// A baseline photo of width x height, quality 75, with a few bands of colour
// (cheap to compress), written row by row so the test holds one row.
bool WriteTallJpeg(const std::string& file, int width, int height) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c{};
    JpegError error;
    c.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); };
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        std::fclose(out);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const unsigned y = c.next_scanline;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>((y / 97) * 40);
            row[3 * x + 1] = static_cast<JSAMPLE>(x / 8);
            row[3 * x + 2] = static_cast<JSAMPLE>((x ^ y) & 0x40);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}


std::pair<int, int> JpegSize(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return {0, 0};
    jpeg_decompress_struct d{};
    jpeg_error_mgr error;
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE);
    const std::pair<int, int> size{static_cast<int>(d.image_width), static_cast<int>(d.image_height)};
    jpeg_destroy_decompress(&d);
    std::fclose(in);
    return size;
}

// 2000 x 40000 pixels are 320 MB as a whole picture (refused by the default
// budget); streamed, the program holds a few bands whatever the height.
TEST(Stream, TallPhotoStreamsInMemoryThatDoesNotGrowWithItsHeight) {
    TempDir tmp;
    const std::string photo = tmp.file("tall.jpg");
    ASSERT_TRUE(WriteTallJpeg(photo, 2000, 40000));
    const ChildCost cost = RunCliMeasured({"--stream", "--in", photo, "--out", tmp.file("copy.jpg"), "load", "write",
                                           "merge", "keyed", "save"});
    EXPECT_EQ(cost.exit_code, 0);
    EXPECT_LT(cost.max_rss_kb, 48 * 1024);
    EXPECT_EQ(JpegSize(tmp.file("copy.jpg")), (std::pair<int, int>{2000, 40000}));
    // The whole picture is refused by the same default budget.
    EXPECT_EQ(RunCli({"--no-stream", "--in", photo, "--out", tmp.file("whole.jpg"), "load", "save"}).exit_code, 1);
}

// Photos shorter than a band, and a caption above the photo reaching into it.
TEST(Stream, ShortPhotosEqualTheWholePictures) {
    TempDir tmp;
    for (const auto& [width, height] : {std::pair{3000, 5}, std::pair{1, 3}, std::pair{17, 1}}) {
        const std::string photo = tmp.file("short-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
        ASSERT_TRUE(WriteTallJpeg(photo, width, height));
        SCOPED_TRACE(photo);
        ExpectSameAsWholePicture(photo, {"--text-at", "0,-20", "--overlay-at", "0,-100", "load", "write", "merge", "save"});
    }
}

// --- Fallback, refusals, bad input, failing output ------------------------------------------

TEST(Stream, StepsThatNeedTheWholePictureFallBack) {
    TempDir tmp;
    const std::string photo = TestData("photo-640x480.jpg");
    struct Case {
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{"--in", photo, "load", "write", "export-photo=" + tmp.file("p.bmp"), "save"}, "the steps are not"},
        {{"--in", photo, "write", "load", "save"}, "the steps are not"},
        {{"--in", photo, "load", "save", "save"}, "the steps are not"},
        {{"--auto-orient", "--in", TestData("photo-640x428-exif-rotated.jpg"), "load", "save"}, "--auto-orient turns"},
        {{"--in", TestData("bmp24-640x480.bmp"), "load", "save"}, "not a JPEG"},
        {{"--in", TestData("empty.jpg"), "load", "save"}, "not a JPEG"},
        {{"--in", TestData("random-bytes.jpg"), "load", "save"}, "not a JPEG"},
        {{"--in", TestData("crafted-cve-2017-2862.jpg"), "load", "save"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 3]);
        std::vector<std::string> plain = c.args, whole = c.args, forced = c.args;
        plain.insert(plain.begin(), {"--out", tmp.file("plain.jpg")});
        whole.insert(whole.begin(), {"--no-stream", "--out", tmp.file("whole.jpg")});
        forced.insert(forced.begin(), {"--stream", "--out", tmp.file("forced.jpg")});
        const auto a = RunCli(plain), b = RunCli(whole);
        EXPECT_EQ(a.exit_code, b.exit_code);
        // The ok lines name the copies, which differ only in their names.
        std::string out = a.out;
        for (size_t at = out.find(tmp.file("plain.jpg")); at != std::string::npos;
             at = out.find(tmp.file("plain.jpg"), at))
            out.replace(at, tmp.file("plain.jpg").size(), tmp.file("whole.jpg"));
        EXPECT_EQ(out, b.out);
        EXPECT_EQ(apptest::FileExists(tmp.file("plain.jpg")), apptest::FileExists(tmp.file("whole.jpg")));
        if (apptest::FileExists(tmp.file("whole.jpg"))) {
            EXPECT_TRUE(ReadFile(tmp.file("plain.jpg")) == ReadFile(tmp.file("whole.jpg")));
        }
        if (!c.why.empty()) {
            const auto f = RunCli(forced);
            EXPECT_EQ(f.exit_code, 1);
            EXPECT_NE(f.err.find("--stream: cannot stream: "), std::string::npos) << f.err;
            EXPECT_NE(f.err.find(c.why), std::string::npos) << f.err;
        }
        std::filesystem::remove(tmp.file("plain.jpg"));
        std::filesystem::remove(tmp.file("whole.jpg"));
    }
    EXPECT_EQ(RunCli({"--stream", "--no-stream", "load", "save"}).exit_code, 2);
    // A photo from a pipe is not read here first (it could be read only once).
    ASSERT_EQ(mkfifo(tmp.file("fifo.jpg").c_str(), 0600), 0);
    const auto fifo = RunCli({"--stream", "--in", tmp.file("fifo.jpg"), "--out", tmp.file("f.jpg"), "load", "save"});
    EXPECT_EQ(fifo.exit_code, 1);
    EXPECT_NE(fifo.err.find("the photo is not a regular file"), std::string::npos) << fifo.err;
    // A copy into a device cannot be taken back: the whole picture writes it.
    const auto device = RunCli({"--stream", "--in", photo, "--out", "/dev/null", "load", "save"});
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_NE(device.err.find("the copy goes to a pipe or device"), std::string::npos) << device.err;
    EXPECT_EQ(RunCli({"--in", photo, "--out", "/dev/null", "load", "save"}).exit_code, 0);
}

// A progressive photo whose last scan asks for a Huffman table it never
// defined fails as the whole picture does, and the old copy stays.
TEST(Stream, CorruptLaterScanFailsWithTheSameMessage) {
    TempDir tmp;
    std::string data = ReadFile(TestData("progressive-1280x1024.jpg"));
    const size_t last_scan = data.rfind("\xFF\xDA");
    ASSERT_NE(last_scan, std::string::npos);
    // Ls(2) Ns(1) then per component Cs(1) Td/Ta(1): tables 3 and 3.
    data[last_scan + 6] = '\x33';
    const std::string photo = tmp.file("bad.jpg");
    { std::ofstream(photo, std::ios::binary) << data; }
    for (const char* name : {"streamed.jpg", "whole.jpg"}) { std::ofstream(tmp.file(name)) << "old copy"; }
    const auto whole = RunCli({"--no-stream", "--in", photo, "--out", tmp.file("whole.jpg"), "load", "write", "save"});
    const auto streamed = RunCli({"--stream", "--in", photo, "--out", tmp.file("streamed.jpg"), "load", "write", "save"});
    EXPECT_EQ(whole.exit_code, 1);
    EXPECT_EQ(streamed.exit_code, 1);
    EXPECT_NE(whole.err.find("JPEG error #"), std::string::npos) << whole.err;
    EXPECT_EQ(streamed.err, whole.err);
    EXPECT_EQ(ReadFile(tmp.file("streamed.jpg")), "old copy");
}

// The copy's file system refuses more bytes half-way (a file size limit):
// the save fails with the system's reason, the old copy is left whole and
// no partial file remains.
TEST(Stream, OutputFailingMidStreamLeavesTheOldCopy) {
    TempDir tmp;
    const std::string out = tmp.file("copy.jpg");
    { std::ofstream(out) << "old copy"; }
    const auto r = RunCli({"-c", "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"", PHOTOSTAMP_CLI, "--stream", "--in",
                           TestData("photo-3120x4208.jpg"), "--out", out, "load", "write", "save"},
                          "/bin/sh");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out), "old copy");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tmp.path())) ++files;
    EXPECT_EQ(files, 1u);
}

// The limits count what the path holds: a small file claiming a huge
// picture is refused at once naming the option; --max-pixels, when given,
// is the limit; a progressive photo counts its whole-image coefficients.
TEST(Stream, LimitsFitWhatThePathHolds) {
    TempDir tmp;
    const std::string regressions = std::string(PHOTOSTAMP_SOURCE_DIR) + "/fuzz/regressions/jpeg/";
    const auto tiny = RunCli({"--stream", "--in", regressions + "baseline-no-scan-data-13376x13376.jpg", "--out",
                              tmp.file("a.jpg"), "load", "save"});
    EXPECT_EQ(tiny.exit_code, 1);
    EXPECT_NE(tiny.err.find("Image is too large for its file (13376 x 13376 pixels from 146 bytes"), std::string::npos)
        << tiny.err;
    EXPECT_NE(tiny.err.find("--max-pixels"), std::string::npos) << tiny.err;
    const auto capped = RunCli({"--stream", "--max-pixels", "300000", "--in", TestData("photo-640x480.jpg"), "--out",
                                tmp.file("b.jpg"), "load", "save"});
    EXPECT_EQ(capped.exit_code, 1);
    EXPECT_NE(capped.err.find("Image is too large (640 x 480 pixels; the limit is 300000); a larger --max-pixels"),
              std::string::npos)
        << capped.err;
    const auto progressive = RunCli({"--stream", "--max-memory", "4", "--in", TestData("progressive-1280x1024.jpg"),
                                     "--out", tmp.file("c.jpg"), "load", "save"});
    EXPECT_EQ(progressive.exit_code, 1);
    EXPECT_NE(progressive.err.find("to stream, its scans held whole; the limit is 4 MB); --max-memory"),
              std::string::npos)
        << progressive.err;
    // The whole picture's refusals by a default limit name the option too.
    const auto whole = RunCli({"--no-stream", "--in", regressions + "baseline-no-scan-data-13376x13376.jpg", "--out",
                               tmp.file("c.jpg"), "load", "save"});
    EXPECT_NE(whole.err.find("the limit is 256 MB); --max-memory raises the limit (0: none)"), std::string::npos)
        << whole.err;
    EXPECT_EQ(RunCli({"--stream", "--max-memory", "4", "--in", TestData("photo-1680x1050.jpg"), "--out",
                      tmp.file("d.jpg"), "load", "write", "save"})
                  .exit_code,
              0);
}

}  // namespace
