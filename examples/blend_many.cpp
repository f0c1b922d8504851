// Blends one picture onto many, one thread per photo:
//   blend_many FRONT OPACITY OUT_DIR PHOTO...
// FRONT (a BMP with alpha, or any picture the engine reads) is drawn at the
// top-left of each PHOTO with its alpha scaled by OPACITY (0..255); each
// result is written as OUT_DIR/<photo name>.bmp, a 32-bit BMP.
//
// The engine's shared state is read-only after InitializeEngine, so separate
// bitmaps may be used on separate threads at once: each thread here has its
// own photo and its own copy of FRONT.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/base/errors.h"
#include "platform/pictures/jpeg_image.h"

namespace {

// Returns an error message, or an empty string on success.
std::string BlendOne(const std::string& front_file, int opacity, const std::string& photo_file,
                     const std::string& out_file) {
    try {
        picture::TBitmap32 photo, front;
        photo.LoadFromFile(photo_file);
        front.LoadFromFile(front_file);
        front.SetDrawMode(picture::dmBlend);
        front.SetMasterAlpha(static_cast<uint32_t>(opacity));
        photo.Draw(0, 0, &front);
        photo.SaveToFile(out_file);  // 32-bit BMP, alpha kept
        return {};
    } catch (const platform::Exception& e) {
        return e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: blend_many FRONT OPACITY OUT_DIR PHOTO...\n");
        return 2;
    }
    const int opacity = std::atoi(argv[2]);
    if (opacity < 0 || opacity > 255) {
        std::fprintf(stderr, "blend_many: OPACITY must be 0..255\n");
        return 2;
    }
    picture::InitializeEngine();
    platform::RegisterJPEGImage();

    const int count = argc - 4;
    std::vector<std::string> errors(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        const std::string photo = argv[4 + i];
        const std::string out = (std::filesystem::path(argv[3]) / std::filesystem::path(photo).stem()).string() + ".bmp";
        threads.emplace_back([&errors, i, front = std::string(argv[1]), opacity, photo, out] {
            errors[static_cast<size_t>(i)] = BlendOne(front, opacity, photo, out);
        });
    }
    for (std::thread& t : threads) t.join();

    int status = 0;
    for (int i = 0; i < count; ++i) {
        if (errors[static_cast<size_t>(i)].empty()) continue;
        std::fprintf(stderr, "blend_many: %s: %s\n", argv[4 + i], errors[static_cast<size_t>(i)].c_str());
        status = 1;
    }
    picture::FinalizeEngine();
    return status;
}
