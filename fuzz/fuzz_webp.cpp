// WebP data through the WebP picture and into a TBitmap32, as the load
// command takes it; a picture read without error must come back pixel for
// pixel (alpha and the colour under it included) through the lossless writer.
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/webp_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    platform::TWebPImage webp;
    try {
        webp.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;  // a refused input: what every reader of outside data must do
    }
    picture::TBitmap32 bitmap;
    bitmap.Assign(&webp);
    if (webp.Empty()) return 0;
    platform::TMemoryStream written;
    webp.SaveToStream(&written);
    written.SetPosition(0);
    platform::TWebPImage back;
    back.LoadFromStream(&written);
    const size_t bytes = static_cast<size_t>(webp.Width()) * static_cast<size_t>(webp.Height()) * 4;
    if (back.Width() != webp.Width() || back.Height() != webp.Height() ||
        std::memcmp(back.Bitmap()->ScanLine(0), bitmap.Bits(), bytes) != 0)
        __builtin_trap();
    return 0;
}
