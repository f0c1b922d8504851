// JPEG data through the band reader and writer against the whole picture:
// the data is a file (a memory file), read a few rows at a time as
// photostamp-cli's band pipeline reads it, and decoded whole through the
// JPEG picture as the load command decodes it. Where both decode, the rows
// must be the same pixels; the rows compressed band by band must be the
// same bytes as the whole picture compressed. Headers may claim up to 16 Mi
// pixels; only pictures of at most 256 Ki pixels are decoded.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/jpeg_band.h"
#include "platform/pictures/jpeg_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

namespace {

// The input as a file of its own, closed again at the end of the run.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz_jpeg_band", 0)) {
        if (fd_ < 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file(data, size);
    // Band by band.
    std::vector<uint32_t> streamed;
    int32_t width = 0, height = 0;
    try {
        platform::TJPEGBandReader reader(file.path(), size % 2 == 1);
        width = reader.Width();
        height = reader.Height();
        if (uint64_t(width) * uint64_t(height) > fuzz::kMaxPixels) return 0;
        if (reader.CoefficientBytes() > fuzz::kMaxImageMemory) return 0;
        reader.Start();
        streamed.resize(size_t(width) * size_t(height));
        const int32_t band = 1 + static_cast<int32_t>(size % 7);
        std::vector<uint32_t*> rows(static_cast<size_t>(band));
        for (int32_t top = 0; top < height;) {
            const int32_t count = std::min(band, height - top);
            for (int32_t i = 0; i < count; ++i) rows[size_t(i)] = streamed.data() + size_t(top + i) * size_t(width);
            const int32_t got = reader.ReadRows(rows.data(), count);
            if (got <= 0) std::abort();  // the codec always delivers every row
            top += got;
        }
        reader.Finish();
    } catch (const platform::Exception&) {
        return 0;
    }

    // Whole, as the load command decodes it.
    picture::TBitmap32 whole;
    try {
        platform::TJPEGImage jpeg;
        jpeg.LoadFromFile(file.path());
        whole.Assign(&jpeg);
    } catch (const platform::Exception&) {
        return 0;
    }
    if (whole.Width() != width || whole.Height() != height) std::abort();
    if (std::memcmp(whole.Bits(), streamed.data(), streamed.size() * sizeof(uint32_t)) != 0) std::abort();

    // Compressed band by band and whole.
    const int quality = 1 + static_cast<int>(size % 100);
    platform::TMemoryStream out;
    {
        platform::TJPEGBandWriter writer(&out, width, height, quality, {});
        std::vector<const uint32_t*> rows(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = streamed.data() + size_t(y) * size_t(width);
        for (int32_t top = 0; top < height; top += 5) writer.WriteRows(rows.data() + top, std::min(5, height - top));
        writer.Finish();
    }
    platform::TJPEGImage compressed;
    compressed.SetCompressionQuality(quality);
    compressed.CompressPixels(streamed.data(), width, height, width);
    const platform::TJPEGData& bytes = compressed.Data();
    if (static_cast<size_t>(out.Size()) != bytes.size() ||
        std::memcmp(out.Memory(), bytes.data(), bytes.size()) != 0)
        std::abort();
    return 0;
}
