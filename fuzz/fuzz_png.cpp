// PNG data through the PNG picture and into a TBitmap32, as --overlay and
// the load command take it; a picture read without error must come back
// pixel for pixel through the PNG writer.
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/png_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    platform::TPNGImage png;
    try {
        png.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;  // a refused input: what every reader of outside data must do
    }
    picture::TBitmap32 bitmap;
    bitmap.Assign(&png);
    if (png.Empty()) return 0;
    platform::TMemoryStream written;
    png.SaveToStream(&written);
    written.SetPosition(0);
    platform::TPNGImage back;
    back.LoadFromStream(&written);
    const size_t bytes = static_cast<size_t>(png.Width()) * static_cast<size_t>(png.Height()) * 4;
    if (back.Width() != png.Width() || back.Height() != png.Height() ||
        std::memcmp(back.Bitmap()->ScanLine(0), bitmap.Bits(), bytes) != 0)
        __builtin_trap();
    return 0;
}
