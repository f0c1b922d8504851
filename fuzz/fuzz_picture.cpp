// A picture file through TBitmap32::LoadFromFile: the picture loader picks
// the kind by the file name's extension. The first byte of the input picks
// the extension, the rest is the file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/png_image.h"

namespace {

const char* const kExtensions[] = {"jpg", "jpeg", "bmp", "ico", "wmf", "emf", "JPG", "png"};
std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    platform::RegisterJPEGImage();
    platform::RegisterPNGImage();
    folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const std::string name =
        folder + "/photostamp-fuzz-" + std::to_string(getpid()) + "." + extension;
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    try {
        picture::TBitmap32 bitmap;
        bitmap.LoadFromFile(name);
    } catch (const platform::Exception&) {
    }
    std::remove(name.c_str());
    return 0;
}
