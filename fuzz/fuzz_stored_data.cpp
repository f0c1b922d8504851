// The stored "Data" form through ReadData. A value read without error must
// come back byte for byte through WriteData.
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/gdi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t width = 0, height = 0;
    if (size >= 8) {
        std::memcpy(&width, data, 4);
        std::memcpy(&height, data + 4, 4);
        // A size the pixel store can hold is allocated before the pixels are
        // read, as the stored form requires; keep those within the cap. Sizes
        // it cannot hold go through: ReadData must refuse them itself.
        const int64_t bytes = platform::SectionBytes(width, height);
        if (bytes > 0 && static_cast<uint64_t>(bytes / 4) > fuzz::kMaxStoredPixels) return 0;
    }
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    picture::TBitmap32 bitmap;
    try {
        bitmap.ReadData(&stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    if (width > 0 && height > 0) {
        platform::TMemoryStream out;
        bitmap.WriteData(&out);
        const size_t expected = 8 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        if (static_cast<size_t>(out.Size()) != expected || std::memcmp(out.Memory(), data, expected) != 0) std::abort();
    }
    return 0;
}
