// Icon data through the icon class, then drawn into a TBitmap32 both ways the
// bitmap takes an icon: directly, and inside a picture (two backgrounds).
#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/picture.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    try {
        platform::TIcon icon;
        icon.LoadFromStream(&stream);
        picture::TBitmap32 direct;
        direct.Assign(&icon);
        platform::TPicture held;
        held.SetGraphic(&icon);
        picture::TBitmap32 detected;
        detected.Assign(&held);
    } catch (const platform::Exception&) {
    }
    return 0;
}
