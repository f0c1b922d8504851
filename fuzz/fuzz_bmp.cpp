// BMP data through TBitmap32::LoadFromStream; what loads goes back out
// through SaveToStream and in again, and must come back with the same size
// and the same pixels, alpha included.
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"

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
    out.SetPosition(0);
    picture::TBitmap32 reloaded;
    reloaded.LoadFromStream(&out);  // an error here is a finding: the fuzzer reports it
    if (reloaded.Width() != bitmap.Width() || reloaded.Height() != bitmap.Height()) std::abort();
    const size_t bytes = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()) * 4;
    if (bytes != 0 && std::memcmp(reloaded.Bits(), bitmap.Bits(), bytes) != 0) std::abort();
    return 0;
}
