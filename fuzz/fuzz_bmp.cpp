// BMP data through TBitmap32::LoadFromStream, then back out through
// SaveToStream (which reads every pixel that was loaded).
#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    picture::TBitmap32 bitmap;
    try {
        bitmap.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    platform::TMemoryStream out;
    bitmap.SaveToStream(&out);
    return 0;
}
