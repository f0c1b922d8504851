// Icon data through the icon class, then drawn into a TBitmap32 both ways the
// bitmap takes an icon: directly, and inside a picture (two backgrounds).
// What loads must round-trip: the icon saved and loaded again gives the same
// image, and the bitmap it made comes back from a BMP stream unchanged.
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/picture.h"

namespace {

bool SamePixels(const picture::TBitmap32& a, const picture::TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    const size_t bytes = static_cast<size_t>(a.Width()) * static_cast<size_t>(a.Height()) * 4;
    return bytes == 0 || std::memcmp(a.Bits(), b.Bits(), bytes) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    fuzz::Fill(stream, data, size);
    platform::TIcon icon;
    try {
        icon.LoadFromStream(&stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    if (icon.Width() <= 0 || icon.Height() <= 0 ||
        icon.Pixels().size() != static_cast<size_t>(icon.Width()) * static_cast<size_t>(icon.Height()))
        std::abort();
    // The icon keeps the bytes it was read from: they load again to the same image.
    platform::TMemoryStream saved;
    icon.SaveToStream(&saved);
    saved.SetPosition(0);
    platform::TIcon reloaded;
    reloaded.LoadFromStream(&saved);  // an error here is a finding
    if (reloaded.Width() != icon.Width() || reloaded.Height() != icon.Height() || reloaded.Pixels() != icon.Pixels())
        std::abort();

    picture::TBitmap32 direct;
    try {
        direct.Assign(&icon);
        platform::TPicture held;
        held.SetGraphic(&icon);
        picture::TBitmap32 detected;
        detected.Assign(&held);
    } catch (const platform::Exception&) {
        return 0;
    }
    // The bitmap made from the icon goes through a BMP stream unchanged.
    platform::TMemoryStream bmp;
    direct.SaveToStream(&bmp);
    bmp.SetPosition(0);
    picture::TBitmap32 back;
    back.LoadFromStream(&bmp);
    if (!SamePixels(back, direct)) std::abort();
    return 0;
}
