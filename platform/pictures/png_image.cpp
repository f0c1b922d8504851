#include "platform/pictures/png_image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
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

// --- Reading from the stream, row by row -------------------------------------------
//
// libpng's progressive reader is fed the stream a block at a time: nothing
// holds the whole file, a chunk's length is checked against the limits when
// its header arrives (before its data is read), and feeding stops once the
// last row of the last pass is delivered, so neither the rest of the
// compressed data nor whatever follows the image is inflated or read.

struct Header {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    bool has_trns = false;
};

// Ancillary chunks that change nothing here; skipped without being kept
// (zTXt, iTXt and iCCP would otherwise be inflated).
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                      "sRGB\0tEXt\0tIME\0zTXt";

// The read's state, reached from libpng's callbacks. Nothing in the
// callbacks may throw into libpng: a failure is kept and reported with
// png_error, which jumps back to the guarded call.
struct Reading {
    Header header;
    uint32_t* target = nullptr;  // rows go here (target_width x target_height), or into a new bitmap
    int32_t target_width = 0, target_height = 0;
    std::unique_ptr<TBitmap> bitmap;
    std::vector<png_bytep> rows;
    std::exception_ptr failure;  // an error of ours (a limit, no memory)
    bool done = false;           // the last row of the last pass is in
    bool ended = false;          // the end chunk came
    int passes = 1;
};

// The header is in: the limits are checked before any pixel memory is taken
// or a row inflated (a few bytes of compressed data can claim gigabytes),
// the conversion to blue, green, red, alpha bytes (little-endian $AARRGGBB)
// is set up and the destination made.
void OnInfo(png_structp png, png_infop info) {
    auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
    Header& h = r->header;
    png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.color_type, &h.interlace, nullptr, nullptr);
    h.has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    try {
        CheckImagePixels(h.width, h.height);
        CheckImageMemory(uint64_t{h.width} * h.height * 4);
        r->rows.resize(h.height);
        if (r->target != nullptr) {
            // The file changed since its header was read.
            if (h.width != png_uint_32(r->target_width) || h.height != png_uint_32(r->target_height))
                throw EInvalidGraphic("PNG image is not valid (its size changed while it was read)");
            for (png_uint_32 y = 0; y < h.height; ++y)
                r->rows[y] = reinterpret_cast<png_bytep>(r->target + size_t{y} * h.width);
        } else {
            r->bitmap = std::make_unique<TBitmap>();
            r->bitmap->NewImage(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height));
            r->bitmap->SetPixelFormat(pf32bit);
            for (png_uint_32 y = 0; y < h.height; ++y)
                r->rows[y] = reinterpret_cast<png_bytep>(r->bitmap->ScanLine(static_cast<int32_t>(y)));
        }
    } catch (...) {
        r->failure = std::current_exception();
    }
    if (r->failure) png_error(png, "refused");
    if (h.color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (h.color_type == PNG_COLOR_TYPE_GRAY && h.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (h.has_trns) png_set_tRNS_to_alpha(png);
    // 16 to 8 bits rounded: (v * 255 + 32895) >> 16.
    if (h.bit_depth == 16) png_set_scale_16(png);
    if ((h.color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if ((h.color_type & PNG_COLOR_MASK_ALPHA) == 0 && !h.has_trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    r->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{h.width} * 4) png_error(png, "unexpected row size");
}

// A row (of a pass) is in: straight into the destination row, combined with
// what earlier passes put there.
void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* r = static_cast<Reading*>(png_get_progressive_ptr(png));
    if (number >= r->rows.size()) return;
    if (number + 1 == r->header.height && pass + 1 >= r->passes) r->done = true;
    // An interlaced picture's pass hands each of its rows again for the
    // image rows below it, to show the picture blocky while it loads; only
    // the pass's own rows are kept (every row is one pass's own, so the
    // picture comes out the same at half the work).
    static constexpr int kStartRow[7] = {0, 0, 4, 0, 2, 0, 1}, kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    if (r->passes == 7 && pass >= 0 && pass < 7 &&
        (static_cast<int64_t>(number) - kStartRow[pass]) % kRowStep[pass] != 0)
        return;
    if (row != nullptr) png_progressive_combine_row(png, r->rows[number], row);
}

// The end chunk: after every row, or (the compressed data ending early,
// which libpng only warns of) before some.
void OnEnd(png_structp png, png_infop) { static_cast<Reading*>(png_get_progressive_ptr(png))->ended = true; }

bool StartGuarded(Codec* c, Reading* r) {
    if (setjmp(png_jmpbuf(c->png))) return false;
    // Chunks libpng keeps in memory stay small, and any other chunk longer
    // than that is refused from its length; unknown chunks (an animated
    // PNG's frames among them) are skipped.
    png_set_chunk_malloc_max(c->png, 8u << 20);
    png_set_keep_unknown_chunks(c->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(c->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    png_set_progressive_read_fn(c->png, r, OnInfo, OnRow, OnEnd);
    return true;
}

// Feeds one block; false when libpng or a callback refused the data.
bool FeedGuarded(Codec* c, png_bytep data, size_t size) {
    if (setjmp(png_jmpbuf(c->png))) return false;
    png_process_data(c->png, c->info, data, size);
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

int32_t TPNGImage::Width() const { return bitmap_ ? bitmap_->Width() : pending_ ? pending_width_ : 0; }
int32_t TPNGImage::Height() const { return bitmap_ ? bitmap_->Height() : pending_ ? pending_height_ : 0; }

void TPNGImage::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TPNGImage*>(Source)) {
        if (other == this) return;
        std::unique_ptr<TBitmap> copy;
        if (TBitmap* pixels = other->Bitmap()) {
            copy = std::make_unique<TBitmap>();
            copy->Assign(pixels);
        }
        bitmap_ = std::move(copy);
        pending_.reset();
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        copy->SetPixelFormat(pf32bit);
        bitmap_ = std::move(copy);
        pending_.reset();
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
    pending_.reset();
    Changed();
}

void TPNGImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (TBitmap* pixels = Bitmap()) pixels->Draw(canvas, rect);
}

namespace {

// Decodes PNG data from the stream's position into a new 32-bit bitmap, or
// into `target` (width x height pixels, rows without gaps) when set,
// reading no further than the image needs.
std::unique_ptr<TBitmap> DecodePng(TStream* stream, uint32_t* target = nullptr, int32_t width = 0,
                                   int32_t height = 0) {
    constexpr size_t kBlock = 64 << 10;
    std::vector<png_byte> block(kBlock);
    const int64_t first = stream->Read(block.data(), 8);
    if (first < 8 || png_sig_cmp(block.data(), 0, 8) != 0) Invalid("no PNG signature");
    Codec codec;
    codec.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &codec, OnError, OnWarning);
    if (codec.png == nullptr) throw EOutOfMemory("Out of memory");
    codec.info = png_create_info_struct(codec.png);
    if (codec.info == nullptr) throw EOutOfMemory("Out of memory");
    Reading reading;
    reading.target = target;
    reading.target_width = width;
    reading.target_height = height;
    if (!StartGuarded(&codec, &reading)) Invalid(codec.message);
    size_t size = 8;
    while (!reading.done) {
        if (!FeedGuarded(&codec, block.data(), size)) {
            if (reading.failure) std::rethrow_exception(reading.failure);
            Invalid(codec.message);
        }
        if (reading.done) break;
        if (reading.ended) Invalid("the image data ends early");
        const int64_t n = stream->Read(block.data(), static_cast<int64_t>(kBlock));
        if (n <= 0) Invalid(reading.rows.empty() ? "the file ends early" : "the image data ends early");
        size = static_cast<size_t>(n);
    }
    if (reading.rows.empty()) Invalid("no image data");
    return std::move(reading.bitmap);
}

// The size in a PNG's header (signature, then the IHDR chunk), read from
// the stream's position.
std::pair<int32_t, int32_t> ReadPngSize(TStream* stream) {
    uint8_t head[24];
    if (stream->Read(head, sizeof head) < static_cast<int64_t>(sizeof head) || png_sig_cmp(head, 0, 8) != 0)
        Invalid("no PNG signature");
    if (std::memcmp(head + 12, "IHDR", 4) != 0) Invalid("the first chunk is not IHDR");
    auto u32 = [&](int at) { return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3]; };
    const uint32_t width = u32(16), height = u32(20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) Invalid("bad image size");
    CheckImagePixels(width, height);
    CheckImageMemory(uint64_t{width} * height * 4);
    return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace

void TPNGImage::LoadFromStream(TStream* stream) {
    bitmap_ = DecodePng(stream);
    pending_.reset();
    Changed();
}

void TPNGImage::LoadFromFile(const std::string& file_name) {
    // The header now, the pixels when they are wanted: straight into their
    // destination when that is a 32-bit bitmap (DecodeInto), no copy.
    auto file = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyWrite);
    const auto [width, height] = ReadPngSize(file.get());
    pending_ = std::move(file);
    pending_width_ = width;
    pending_height_ = height;
    bitmap_.reset();
    Changed();
}

void TPNGImage::BitmapNeeded() const {
    if (!pending_) return;
    pending_->SetPosition(0);
    auto bitmap = DecodePng(pending_.get());
    pending_.reset();
    bitmap_ = std::move(bitmap);
}

TBitmap* TPNGImage::Bitmap() const {
    BitmapNeeded();
    return bitmap_.get();
}

bool TPNGImage::DecodeInto(uint32_t* target) {
    if (!pending_ || target == nullptr) return false;
    pending_->SetPosition(0);
    DecodePng(pending_.get(), target, pending_width_, pending_height_);
    return true;
}

void TPNGImage::SaveToStream(TStream* stream) {
    BitmapNeeded();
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
    BitmapNeeded();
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
