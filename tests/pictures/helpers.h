// Shared helpers of the picture tests: test data paths, a scratch folder,
// the codec's command-line tools and PNM reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/base/streams.h"
#include "platform/pictures/graphics.h"

namespace pictures_test {

std::string TestData(const std::string& name);

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// Runs a shell command; true when it exits with 0.
bool RunTool(const std::string& command);

struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 (PGM) or 3 (PPM)
    std::vector<uint8_t> samples;
};
Pnm ReadPnm(const std::string& path);
void WritePpm(const std::string& path, const picture::TBitmap32& bitmap);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Replaces the stream's content with bytes and rewinds it.
void Fill(platform::TMemoryStream& stream, const std::vector<uint8_t>& bytes);

// Counts OnChange calls of a bitmap.
struct ChangeCounter {
    int changes = 0;
    explicit ChangeCounter(picture::TBitmap32& bitmap) {
        bitmap.OnChange = [this](platform::TObject*) { ++changes; };
    }
};

// The most derived platform error class of an exception, by name
// ("EReadError", "EInvalidGraphic", ...), so a table of failures can say
// which kind each case must raise: a base class would accept any of them.
std::string ErrorKind(const std::exception& error);

// Holds the reader limits (pixels, decoding memory, JPEG scans) a test may
// change and restores the values it found when it leaves scope, so a failed
// assertion cannot leave a lowered or lifted limit to every later test.
class ImageLimitsGuard {
public:
    ImageLimitsGuard()
        : pixels_(platform::MaxImagePixels()), memory_(platform::MaxImageMemory()), scans_(platform::MaxJpegScans()) {}
    ~ImageLimitsGuard() {
        platform::SetMaxImagePixels(pixels_);
        platform::SetMaxImageMemory(memory_);
        platform::SetMaxJpegScans(scans_);
    }
    ImageLimitsGuard(const ImageLimitsGuard&) = delete;
    ImageLimitsGuard& operator=(const ImageLimitsGuard&) = delete;

private:
    uint64_t pixels_;
    uint64_t memory_;
    uint32_t scans_;
};

// A small bitmap with distinct pixels (alpha varies too).
void FillPattern(picture::TBitmap32& bitmap, int32_t width, int32_t height, uint32_t seed = 1);

}  // namespace pictures_test
