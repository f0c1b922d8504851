// Helpers of the application tests: a recording user interface, temporary
// folders, an independent JPEG decode and encode through the reference codec
// tools, and running photostamp-cli.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/common/error_display.h"
#include "bitmap/bitmap32.h"

namespace apptest {

std::string TestData(const std::string& name);

class RecordingUI : public app::TUserInterface {
public:
    void ShowNotice(const std::string& text) override {
        notices.push_back(text);
        if (on_notice) on_notice(text);
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> notices;
    std::vector<std::string> errors;
    std::function<void(const std::string&)> on_notice;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Pixels as $FFRRGGBB, top row first.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes with djpeg using the program's decoder settings (float DCT, RGB).
Image DecodeReference(const std::string& jpeg_file);
// Encodes with cjpeg: baseline, float DCT, the given quality.
void EncodeReference(const Image& image, int quality, const std::string& jpeg_file);
Image Crop(const Image& image, int32_t width, int32_t height);
Image Uniform(int32_t width, int32_t height, uint32_t rgb);
Image FromBitmap(const picture::TBitmap32& bitmap);

void CopyFile(const std::string& from, const std::string& to);
std::string ReadFile(const std::string& file);
bool FileExists(const std::string& file);

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// Runs photostamp-cli (or another copy of it) with the arguments (each one
// shell-quoted).
RunResult RunCli(const std::vector<std::string>& args, const std::string& program = PHOTOSTAMP_CLI);

// What a child process of photostamp-cli cost, as the kernel counted it.
struct ChildCost {
    int exit_code = -1;
    double seconds = 0;   // processor time, user and system
    long max_rss_kb = 0;  // peak resident memory
};

// Runs photostamp-cli with the arguments as a child process (output to
// /dev/null) and returns what it cost.
ChildCost RunCliMeasured(const std::vector<std::string>& args);

}  // namespace apptest
