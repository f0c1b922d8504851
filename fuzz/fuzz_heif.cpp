// HEIF data (HEIC, AVIF) through the HEIF picture and into a TBitmap32, as
// the load command takes it: any input is refused with an error or read,
// within the pixel and memory caps and libheif's own limits, never a crash.
// The metadata a JPEG copy would carry comes out as well-formed markers.
#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/heif_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    platform::RegisterHEIFImage();  // starts libheif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    platform::THEIFImage heif;
    try {
        heif.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;  // a refused input: what every reader of outside data must do
    }
    picture::TBitmap32 bitmap;
    bitmap.Assign(&heif);
    if (bitmap.Width() != heif.Width() || bitmap.Height() != heif.Height()) __builtin_trap();
    for (const platform::TJPEGMarker& marker : heif.Markers())
        if (marker.data.size() > 65533) __builtin_trap();
    return 0;
}
