#include "platform/pictures/tiff_image.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/picture.h"

namespace platform {

namespace {

[[noreturn]] void Invalid(const char* reason) {
    const std::string text = CodecMessage(reason);
    throw EInvalidGraphic("TIFF image is not valid (" + (text.empty() ? std::string("error") : text) + ")");
}

// libtiff reads from the file's bytes in memory; it reports errors through
// the handler below, which keeps the first message for the exception.
struct Source {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
    char message[200];
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* source = static_cast<Source*>(handle);
    if (count < 0) return -1;
    const uint64_t left = source->position < source->size ? source->size - source->position : 0;
    const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(count));
    std::memcpy(buffer, source->data + source->position, static_cast<size_t>(n));
    source->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size;
    source->position = base + offset;
    return source->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Source*>(handle)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* source = static_cast<Source*>(user);
    if (source->message[0] == 0) {
        char text[160];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(source->message, sizeof source->message, "%s%s%s", module != nullptr ? module : "",
                      module != nullptr ? ": " : "", text);
    }
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

bool IsTIFFSignature(const uint8_t* head, size_t size) {
    if (size < 4) return false;
    return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

void TTIFFImage::LoadFromStream(TStream* stream) {
    // libtiff seeks all over the file: it is read whole (within the memory
    // budget), then the first page's header is checked before decoding.
    std::vector<uint8_t> data = ReadRest(stream, 0);
    if (!IsTIFFSignature(data.data(), data.size())) Invalid("no TIFF signature");
    Source source{data.data(), data.size(), 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) throw EOutOfMemory("Out of memory");
    // No single allocation of libtiff's may pass the memory budget (a strip
    // or tile claiming gigabytes, millions of strip offsets).
    const uint64_t budget = MaxImageMemory();
    if (budget != 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<uint64_t>(budget, INT64_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &source);
    // "r": read; "m": no mapping; "O": strip and tile offsets loaded only as
    // they are needed, so a directory claiming billions of strips costs
    // nothing until its pixels are read.
    std::unique_ptr<TIFF, Closer> tiff(TIFFClientOpenExt("TIFF", "rmO", &source, ReadProc, WriteProc, SeekProc,
                                                         CloseProc, SizeProc, MapProc, UnmapProc, options));
    TIFFOpenOptionsFree(options);
    if (!tiff) Invalid(source.message);
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        Invalid(source.message[0] != 0 ? source.message : "no picture size");
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) Invalid("bad picture size");
    CheckImagePixels(width, height);
    // The decoded pixels and libtiff's buffer of one strip or tile (or of
    // the whole picture for an odd layout).
    const uint64_t pixels = uint64_t{width} * height * 4;
    CheckImageMemory(data.size() + pixels * 2);
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), reason)) Invalid(reason);

    std::unique_ptr<TBitmap> bitmap = NewPixels(static_cast<int32_t>(width), static_cast<int32_t>(height));
    uint32_t* raster = bitmap->ScanLine(0);
    // The rows come top row first; libtiff writes each pixel as R, G, B, A
    // bytes with the colour multiplied by alpha.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 0))
        Invalid(source.message[0] != 0 ? source.message : "damaged picture data");
    const size_t count = size_t{width} * height;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = raster[i];
        const uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = TIFFGetA(p);
        if (a == 255) {
            raster[i] = 0xFF000000u | r << 16 | g << 8 | b;
        } else if (a == 0) {
            raster[i] = 0;
        } else {
            raster[i] = a << 24 | uint32_t{Unpremultiply(r, a)} << 16 | uint32_t{Unpremultiply(g, a)} << 8 |
                        Unpremultiply(b, a);
        }
    }
    TakePixels(std::move(bitmap));
}

void TTIFFImage::SaveToStream(TStream*) {
    throw EInvalidGraphic("TIFF pictures are read only; save as JPEG, PNG or WebP");
}

void RegisterTIFFImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto factory = [] { return std::make_unique<TTIFFImage>(); };
        TPicture::RegisterFileFormat("tiff", "TIFF Image", factory);
        TPicture::RegisterFileFormat("tif", "TIFF Image", factory, IsTIFFSignature);
    });
}

}  // namespace platform
