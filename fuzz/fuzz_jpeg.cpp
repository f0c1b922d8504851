// JPEG data through the JPEG picture and its draw into a TBitmap32, as the
// load command takes it; the data's size picks one of the decoder settings
// (full size or scaled, 24 bits or the quantised 8-bit road, grey output).
// Headers may claim up to 16 Mi pixels; the scale is then reduced (down to
// an eighth) until at most 256 Ki pixels are decoded.
#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/jpeg_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    platform::SetMaxImagePixels(fuzz::kMaxJpegHeaderPixels);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    try {
        platform::TJPEGImage jpeg;
        switch (size % 4) {
            case 1: jpeg.SetScale(platform::jsHalf); break;
            case 2: jpeg.SetPixelFormat(platform::jf8Bit); break;
            case 3: jpeg.SetGrayscale(true); break;
            default: break;
        }
        // Loaded at an eighth (the memory check sees the smallest output),
        // then decoded at the largest scale within the cap.
        const platform::TJPEGScale least = jpeg.Scale();
        jpeg.SetScale(platform::jsEighth);
        jpeg.LoadFromStream(&stream);
        for (platform::TJPEGScale scale : {platform::jsFullSize, platform::jsHalf, platform::jsQuarter, platform::jsEighth}) {
            if (scale < least) continue;
            jpeg.SetScale(scale);
            if (static_cast<uint64_t>(jpeg.Width()) * static_cast<uint64_t>(jpeg.Height()) <= fuzz::kMaxPixels) break;
        }
        if (static_cast<uint64_t>(jpeg.Width()) * static_cast<uint64_t>(jpeg.Height()) > fuzz::kMaxPixels) return 0;
        picture::TBitmap32 bitmap;
        bitmap.Assign(&jpeg);
    } catch (const platform::Exception&) {
        // A refused input: what every reader of outside data must do.
    }
    return 0;
}
