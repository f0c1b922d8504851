/*
 * Test helpers that shell out to the libjpeg command-line tools and the photostamp CLI and pass
 * pixels between them as plain files. DecodeReference and EncodeReference each make a TempDir,
 * convert through an intermediate binary PPM with ReadPPM or WritePPM, and call djpeg or cjpeg
 * through System with every path passed through Quote. RunCli captures output the same way,
 * through files in a temporary folder. RunCliMeasured instead forks and execs the CLI directly so
 * that wait4 can report its processor time and peak memory.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace apptest {

namespace fs = std::filesystem;

// Joins the build-time test data folder and the name with a single slash; the name is not checked
// for existence.
std::string TestData(const std::string& name) { return std::string(PHOTOSTAMP_TESTDATA_DIR) + "/" + name; }

TempDir::TempDir() {
    // mkdtemp needs a writable buffer ending in six X characters, which it replaces in place, so
    // the pattern is built as a std::string and passed through data().
    std::string pattern = (fs::temp_directory_path() / "photostamp-app-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Adds owner read, write and search rights first so that folders a test left read-only can
    // still be emptied; the error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

// Wraps the text in single quotes for /bin/sh and turns each embedded quote into '\'' so, for
// example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

int System(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command killed by a signal has no exit status, so it is reported as -1, the same value
    // RunResult starts with.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Image ReadPPM(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Consumes the single whitespace byte after maxval so that the binary rows start at the next
    // read.
    in.get();
    if (magic != "P6" || maxval != 255) throw std::runtime_error("not a binary 8-bit PPM: " + file);
    // Each pixel becomes $FFRRGGBB; bytes 12 34 56 give 0xFF123456.
    Image image{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
        for (int x = 0; x < w; ++x)
            image.at(x, y) = 0xFF000000u | (uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    }
    // Checked once after all rows, so a file cut short anywhere, or a bad header, ends in this
    // throw.
    if (!in) throw std::runtime_error("short PPM: " + file);
    return image;
}

void WritePPM(const Image& image, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) {
        // The casts keep only the low byte of each shift, and the alpha byte is dropped.
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
}

}  // namespace

Image DecodeReference(const std::string& jpeg_file) {
    TempDir tmp;
    const std::string ppm = tmp.file("ref.ppm");
    // djpeg writes into the temporary folder; ReadPPM runs before the return completes, so the
    // file still exists when it is read.
    if (System("djpeg -dct float -pnm -outfile " + Quote(ppm) + " " + Quote(jpeg_file)) != 0)
        throw std::runtime_error("djpeg failed on " + jpeg_file);
    return ReadPPM(ppm);
}

// The image goes through a temporary PPM because cjpeg reads its input from a file; its alpha is
// not stored.
void EncodeReference(const Image& image, int quality, const std::string& jpeg_file) {
    TempDir tmp;
    const std::string ppm = tmp.file("src.ppm");
    WritePPM(image, ppm);
    if (System("cjpeg -quality " + std::to_string(quality) + " -baseline -dct float -outfile " + Quote(jpeg_file) +
               " " + Quote(ppm)) != 0)
        throw std::runtime_error("cjpeg failed for " + jpeg_file);
}

// Copies the top-left width by height corner of the source, row by row; width and height are
// expected to be no larger than the source's.
Image Crop(const Image& image, int32_t width, int32_t height) {
    Image out{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) out.at(x, y) = image.at(x, y);
    return out;
}

// The alpha byte is forced to $FF, so the rgb argument needs only its low 24 bits.
Image Uniform(int32_t width, int32_t height, uint32_t rgb) {
    return Image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0xFF000000u | rgb)};
}

// Copies Width times Height words from Bits() in order into a new Image of the same size.
Image FromBitmap(const picture::TBitmap32& bitmap) {
    Image out{bitmap.Width(), bitmap.Height(), {}};
    const size_t n = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height());
    out.pixels.assign(bitmap.Bits(), bitmap.Bits() + n);
    return out;
}

void CopyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& file) { return fs::exists(file); }

RunResult RunCli(const std::vector<std::string>& args, const std::string& program) {
    TempDir tmp;
    std::string command = Quote(program);
    for (const auto& a : args) command += " " + Quote(a);
    // stdout and stderr go to two files in the temporary folder and are read back after the
    // command ends, before the folder is removed.
    command += " >" + Quote(tmp.file("out")) + " 2>" + Quote(tmp.file("err"));
    RunResult result;
    result.exit_code = System(command);
    result.out = ReadFile(tmp.file("out"));
    result.err = ReadFile(tmp.file("err"));
    return result;
}

ChildCost RunCliMeasured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = PHOTOSTAMP_CLI;
    argv.push_back(program.data());
    // execv wants non-const char pointers, so the arguments are copied; argv points into program
    // and copies, which live until the parent returns.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child runs this branch; its output is discarded so the measurement covers the
        // CLI alone.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails; 127 then becomes the measured exit code.
        _exit(127);
    }
    ChildCost cost;
    int status = 0;
    rusage usage{};
    // If fork or wait4 fails, the default ChildCost with exit_code -1 and zero costs is returned.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return cost;
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // User and system times are added separately for seconds and microseconds; 1 s 600000 us plus
    // 0 s 500000 us gives 1 + 1.1 = 2.1 seconds.
    cost.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is counted in kilobytes.
    cost.max_rss_kb = usage.ru_maxrss;
    return cost;
}

}  // namespace apptest
