// The EXIF orientation reader and the in-place update of a turned photo's
// EXIF and XMP. A JPEG input (FF D8) gives its EXIF and XMP markers as the
// loader keeps them; any other input is taken as an APP1 segment's bytes.
// Whenever an orientation is read and the block updated, reading it again
// must give 1; an XMP packet updated once must come out the same when
// updated again.
#include <vector>

#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/jpeg_metadata.h"

namespace {

void Check(const std::vector<uint8_t>& block) {
    const platform::TExifOrientation read = platform::ReadExifOrientation(block.data(), block.size());
    if (read.value == 0) return;
    std::vector<uint8_t> upright = block;
    if (!platform::SetExifUpright(upright, 640, 480)) return;
    if (upright.size() != block.size()) __builtin_trap();
    const platform::TExifOrientation again = platform::ReadExifOrientation(upright.data(), upright.size());
    if (again.value != 1 && again.problem.empty()) __builtin_trap();
}

void CheckXmp(const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> upright = packet;
    if (!platform::SetXmpUpright(upright, 640, 480)) {
        if (upright != packet) __builtin_trap();
        return;
    }
    std::vector<uint8_t> again = upright;
    if (!platform::SetXmpUpright(again, 640, 480) || again != upright) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        platform::TMemoryStream stream;
        fuzz::Fill(stream, data, size);
        platform::TJPEGImage jpeg;
        try {
            jpeg.LoadFromStream(&stream);
        } catch (const platform::Exception&) {
            return 0;
        }
        for (const platform::TJPEGMarker& marker : jpeg.Markers()) {
            if (platform::IsExifMarker(marker)) Check(marker.data);
            if (platform::IsXmpMarker(marker)) CheckXmp(marker.data);
        }
        return 0;
    }
    const std::vector<uint8_t> block(data, data + size);
    Check(block);
    if (platform::IsXmpMarker(platform::TJPEGMarker{platform::kMarkerAPP1, block})) CheckXmp(block);
    return 0;
}
