// TIFF data through the TIFF picture and into a TBitmap32, as the load
// command takes it: any input is refused with an error or read, within the
// pixel and memory caps, never a crash or a leak.
#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/tiff_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    platform::TTIFFImage tiff;
    try {
        tiff.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;  // a refused input: what every reader of outside data must do
    }
    picture::TBitmap32 bitmap;
    bitmap.Assign(&tiff);
    if (bitmap.Width() != tiff.Width() || bitmap.Height() != tiff.Height()) __builtin_trap();
    return 0;
}
