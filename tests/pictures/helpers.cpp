/*
 * Supplies the helpers shared by the picture tests. A global test environment registers the JPEG
 * and PNG readers before any test runs. The remaining free functions cover several jobs: building
 * test data paths, copying bytes between files and memory streams, reading binary PGM/PPM files,
 * writing a PPM file, filling a bitmap with a repeatable pattern and naming platform exceptions.
 * ScratchDir creates a unique temporary folder when it is built and deletes that folder with
 * everything in it when it is destroyed.
 */
#include "helpers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/startup.h"
#include "platform/base/errors.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/png_image.h"

namespace pictures_test {

namespace {

// The JPEG picture registers itself after the engine has started (the
// shared environment starts the engine first).
class JpegEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::RegisterJPEGImage();
        platform::RegisterPNGImage();
    }
};

// Adding the environment during static initialization hands it to gtest, which owns and runs it
// without any test naming it; the pointer itself is never read.
[[maybe_unused]] ::testing::Environment* const jpeg_environment =
    ::testing::AddGlobalTestEnvironment(new JpegEnvironment);

}  // namespace

std::string TestData(const std::string& name) { return std::string(PHOTOSTAMP_TESTDATA_DIR) + "/" + name; }

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pictures-test-XXXXXX").string();
    // mkdtemp replaces the trailing six X's in place, so the buffer must be writable and end in
    // them; afterwards pattern holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Restoring owner permissions first lets remove_all enter folders a test made unreadable or
    // unwritable; errors are ignored so the destructor never throws.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, since the iterator starts at end.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Fill(platform::TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
    stream.Clear();
    // An empty vector leaves the stream cleared and empty.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
}

Pnm ReadPnm(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    Pnm pnm;
    size_t pos = 0;
    auto token = [&]() {
        // Skips whitespace and '#' comments up to the newline, so "P6\n# c\n4 2\n255\n" yields the
        // tokens "P6", "4", "2", "255".
        while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#') while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            else ++pos;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
        return t;
    };
    const std::string magic = token();
    // Any other magic number, or a maximum other than 255, gives an all-zero Pnm, so callers can
    // test channels; std::stoi throws on a non-numeric token.
    if (magic != "P5" && magic != "P6") return pnm;
    pnm.channels = magic == "P5" ? 1 : 3;
    pnm.width = std::stoi(token());
    pnm.height = std::stoi(token());
    const int max = std::stoi(token());
    if (max != 255) return Pnm{};
    ++pos;  // the one whitespace byte after the header
    pnm.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
    return pnm;
}

void WritePpm(const std::string& path, const picture::TBitmap32& bitmap) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << bitmap.Width() << ' ' << bitmap.Height() << "\n255\n";
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t p = bitmap.GetPixel(x, y);
            // Red, green and blue come from bits 23-16, 15-8 and 7-0; the alpha byte is not
            // written.
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(rgb, 3);
        }
}

void FillPattern(picture::TBitmap32& bitmap, int32_t width, int32_t height, uint32_t seed) {
    bitmap.SetSize(width, height);
    // The seed is mixed once, then each pixel takes the next step of a linear congruential
    // generator modulo 2^32, so a given seed always gives the same pattern, row by row.
    uint32_t state = seed * 2654435761u + 12345u;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            bitmap.SetPixel(x, y, state);
        }
}

std::string ErrorKind(const std::exception& error) {
    // Derived classes before their bases.
    if (dynamic_cast<const platform::EFOpenError*>(&error)) return "EFOpenError";
    if (dynamic_cast<const platform::EFCreateError*>(&error)) return "EFCreateError";
    if (dynamic_cast<const platform::EReadError*>(&error)) return "EReadError";
    if (dynamic_cast<const platform::EWriteError*>(&error)) return "EWriteError";
    if (dynamic_cast<const platform::EStreamError*>(&error)) return "EStreamError";
    if (dynamic_cast<const platform::EInvalidGraphic*>(&error)) return "EInvalidGraphic";
    if (dynamic_cast<const platform::EOutOfMemory*>(&error)) return "EOutOfMemory";
    if (dynamic_cast<const platform::EJPEG*>(&error)) return "EJPEG";
    if (dynamic_cast<const platform::Exception*>(&error)) return "Exception";
    // Any exception outside these platform classes is named "foreign".
    return "foreign";
}

}  // namespace pictures_test
