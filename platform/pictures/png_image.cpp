#include "platform/pictures/png_image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture.h"

namespace platform {

namespace {

// --- Errors ------------------------------------------------------------------------
//
// libpng is C: an exception must not unwind through it. Its errors jump back
// to the guarded call that started the work (each holds no object with a
// destructor), which keeps the message; the C++ caller then raises
// EInvalidGraphic. Warnings are dropped.

struct Codec {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool reading = true;
    char message[200] = {};
    ~Codec() {
        if (png == nullptr) return;
        if (reading) png_destroy_read_struct(&png, &info, nullptr);
        else png_destroy_write_struct(&png, &info);
    }
};

void OnError(png_structp png, png_const_charp message) {
    auto* codec = static_cast<Codec*>(png_get_error_ptr(png));
    std::snprintf(codec->message, sizeof codec->message, "%s", message != nullptr ? message : "error");
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

[[noreturn]] void Invalid(const char* reason) {
    throw EInvalidGraphic(Format("PNG image is not valid (%s)", reason[0] != 0 ? reason : "error"));
}

// --- Reading from memory -----------------------------------------------------------

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    bool has_trns = false;
};

// Ancillary chunks that change nothing here; skipped without being read
// (zTXt, iTXt and iCCP would otherwise be inflated).
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                      "sRGB\0tEXt\0tIME\0zTXt";

bool ReadHeaderGuarded(Codec* c, MemorySource* source, Header* h) {
    if (setjmp(png_jmpbuf(c->png))) return false;
    png_set_read_fn(c->png, source, ReadBytes);
    // Chunks libpng keeps in memory stay small; unknown chunks (an animated
    // PNG's frames among them) are skipped.
    png_set_chunk_malloc_max(c->png, 8u << 20);
    png_set_keep_unknown_chunks(c->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(c->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    png_read_info(c->png, c->info);
    png_get_IHDR(c->png, c->info, &h->width, &h->height, &h->bit_depth, &h->color_type, &h->interlace, nullptr,
                 nullptr);
    h->has_trns = png_get_valid(c->png, c->info, PNG_INFO_tRNS) != 0;
    return true;
}

// Sets up the conversion to blue, green, red, alpha bytes (little-endian
// $AARRGGBB) and reads every row (all passes of an interlaced image).
bool ReadImageGuarded(Codec* c, const Header* h, png_bytepp rows, size_t* row_bytes) {
    if (setjmp(png_jmpbuf(c->png))) return false;
    png_structp png = c->png;
    if (h->color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (h->color_type == PNG_COLOR_TYPE_GRAY && h->bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (h->has_trns) png_set_tRNS_to_alpha(png);
    // 16 to 8 bits rounded: (v * 255 + 32895) >> 16.
    if (h->bit_depth == 16) png_set_scale_16(png);
    if ((h->color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if ((h->color_type & PNG_COLOR_MASK_ALPHA) == 0 && !h->has_trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, c->info);
    *row_bytes = png_get_rowbytes(png, c->info);
    if (*row_bytes != size_t{h->width} * 4) png_error(png, "unexpected row size");
    png_read_image(png, rows);
    // What follows the image data (text, the end chunk) is not needed.
    return true;
}

// --- Writing into memory ---------------------------------------------------------------

struct MemoryDestination {
    std::vector<uint8_t>* out;
};

void WriteBytes(png_structp png, png_bytep data, size_t count) {
    auto* destination = static_cast<MemoryDestination*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        destination->out->insert(destination->out->end(), data, data + count);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}
void Flush(png_structp) {}

bool WriteGuarded(Codec* c, MemoryDestination* destination, const TBitmap* bitmap, png_bytepp rows) {
    if (setjmp(png_jmpbuf(c->png))) return false;
    png_set_write_fn(c->png, destination, WriteBytes, Flush);
    png_set_IHDR(c->png, c->info, static_cast<png_uint_32>(bitmap->Width()), static_cast<png_uint_32>(bitmap->Height()),
                 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(c->png, c->info);
    png_set_bgr(c->png);
    png_write_image(c->png, rows);
    png_write_end(c->png, nullptr);
    return true;
}

}  // namespace

TPNGImage::TPNGImage() = default;
TPNGImage::~TPNGImage() = default;

int32_t TPNGImage::Width() const { return bitmap_ ? bitmap_->Width() : 0; }
int32_t TPNGImage::Height() const { return bitmap_ ? bitmap_->Height() : 0; }

void TPNGImage::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TPNGImage*>(Source)) {
        if (other == this) return;
        std::unique_ptr<TBitmap> copy;
        if (other->bitmap_) {
            copy = std::make_unique<TBitmap>();
            copy->Assign(other->bitmap_.get());
        }
        bitmap_ = std::move(copy);
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        copy->SetPixelFormat(pf32bit);
        bitmap_ = std::move(copy);
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TPNGImage::SetPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride) {
    std::unique_ptr<TBitmap> copy;
    if (bits != nullptr && width > 0 && height > 0) {
        copy = std::make_unique<TBitmap>();
        copy->NewImage(width, height);
        copy->SetPixelFormat(pf32bit);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(copy->ScanLine(y), bits + y * stride, static_cast<size_t>(width) * 4);
    }
    bitmap_ = std::move(copy);
    Changed();
}

void TPNGImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

namespace {

// Decodes PNG bytes into a new 32-bit bitmap.
std::unique_ptr<TBitmap> DecodePng(const uint8_t* data, size_t size) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) Invalid("no PNG signature");
    Codec codec;
    codec.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &codec, OnError, OnWarning);
    if (codec.png == nullptr) throw EOutOfMemory("Out of memory");
    codec.info = png_create_info_struct(codec.png);
    if (codec.info == nullptr) throw EOutOfMemory("Out of memory");
    MemorySource source{data, size, 0};
    Header header;
    if (!ReadHeaderGuarded(&codec, &source, &header)) Invalid(codec.message);
    // The size limit holds before any pixel memory is taken or a row inflated:
    // a few bytes of compressed data can otherwise claim gigabytes.
    CheckImagePixels(header.width, header.height);
    CheckImageMemory(uint64_t{header.width} * header.height * 4);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->NewImage(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height));
    bitmap->SetPixelFormat(pf32bit);
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(bitmap->ScanLine(static_cast<int32_t>(y)));
    size_t row_bytes = 0;
    if (!ReadImageGuarded(&codec, &header, rows.data(), &row_bytes)) Invalid(codec.message);
    return bitmap;
}

}  // namespace

void TPNGImage::LoadFromStream(TStream* stream) {
    const int64_t count = stream->Size() - stream->Position();
    TJPEGData data(static_cast<size_t>(count > 0 ? count : 0));
    if (!data.empty()) stream->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    bitmap_ = DecodePng(data.data(), data.size());
    Changed();
}

void TPNGImage::SaveToStream(TStream* stream) {
    if (!bitmap_ || bitmap_->Empty()) return;
    std::vector<png_bytep> rows(static_cast<size_t>(bitmap_->Height()));
    for (int32_t y = 0; y < bitmap_->Height(); ++y)
        rows[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(bitmap_->ScanLine(y));
    std::vector<uint8_t> out;
    {
        Codec codec;
        codec.reading = false;
        codec.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &codec, OnError, OnWarning);
        if (codec.png == nullptr) throw EOutOfMemory("Out of memory");
        codec.info = png_create_info_struct(codec.png);
        if (codec.info == nullptr) throw EOutOfMemory("Out of memory");
        MemoryDestination destination{&out};
        if (!WriteGuarded(&codec, &destination, bitmap_.get(), rows.data()))
            throw EInvalidGraphic(Format("PNG image could not be written (%s)", codec.message));
    }
    stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TPNGImage::SaveToFile(const std::string& file_name) {
    if (!bitmap_ || bitmap_->Empty()) throw EInvalidGraphic("Cannot save an empty PNG image");
    TGraphic::SaveToFile(file_name);
}

void RegisterPNGImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        TPicture::RegisterFileFormat(
            "png", "Portable Network Graphics", [] { return std::make_unique<TPNGImage>(); },
            [](const uint8_t* head, size_t size) { return size >= 8 && png_sig_cmp(head, 0, 8) == 0; });
    });
}

}  // namespace platform
