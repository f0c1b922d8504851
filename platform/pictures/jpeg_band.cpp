// The band reader and writer: the decoder of jpeg_decode.cpp fed from a file
// a block at a time instead of from memory, and the encoder's settings of
// jpeg_encode.cpp writing into a stream as the rows come. The codec calls
// stay guarded as everywhere (jpeg_codec.h); an exception of the stream is
// caught in the codec's callback, ends the codec work with a codec error and
// is raised again once the codec is left.
#include "platform/pictures/jpeg_band.h"

#include <algorithm>
#include <exception>
#include <vector>

extern "C" {
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/jpeg_codec.h"

namespace platform {

using namespace jpeg_detail;

namespace {

// Bytes asked of the stream per refill; the block lies inside FileSource, so each reader's Impl
// carries these 64 KiB.
constexpr size_t kReadBlock = 64 * 1024;

// --- File source: the file read a block at a time ----------------------------------

struct FileSource {
    // The codec's record comes first, so the jpeg_source_mgr pointer the codec passes to the
    // callbacks can be cast back to the whole FileSource.
    jpeg_source_mgr pub;
    TStream* stream;
    // A stream exception caught in a callback. Once set it stays, so every later refill also ends
    // the codec work, and the caller raises it in place of the codec's error.
    std::exception_ptr error;
    JOCTET block[kReadBlock];
};

// Nothing to set up: the source is value-initialised, so bytes_in_buffer starts at 0 and the
// codec's first read calls FillFromFile.
void InitFileSource(j_decompress_ptr) {}

// Refills the block from the stream's current position. A C++ exception must not unwind through
// the codec's C frames, so it is stored and the codec is left by ERREXIT, which jumps back to the
// setjmp of the guarded call in progress.
boolean FillFromFile(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    int64_t got = 0;
    try {
        got = src->stream->Read(src->block, kReadBlock);
    } catch (...) {
        src->error = std::current_exception();
    }
    if (src->error) ERREXIT(cinfo, JERR_FILE_READ);
    if (got <= 0) {
        // The data ran out: an end-of-image marker, as the memory source
        // hands the codec, so the same rows come out of a file cut short.
        static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->block;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// Whole blocks are passed over first. With 30000 bytes buffered and 100000 to skip, the 30000 go,
// one 65536-byte refill goes, and 4464 bytes of the next refill are passed over. A failed refill
// leaves through ERREXIT inside FillFromFile.
void SkipFileData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillFromFile(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// No cleanup: the stream belongs to the Impl that owns this source.
void TermFileSource(j_decompress_ptr) {}

// --- Stream destination ---------------------------------------------------------------

struct StreamDestination {
    // First member, for the same cast as FileSource's.
    jpeg_destination_mgr pub;
    TStream* stream;
    std::exception_ptr error;
    JOCTET block[kBlockSize];
};

// Hands the codec the whole empty block, at the start and again after each full block is written.
void InitStreamDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = kBlockSize;
}

// Writes count bytes of the block; a stream exception is kept and turned into a codec error as in
// FillFromFile.
void Flush(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    try {
        dest->stream->WriteBuffer(dest->block, static_cast<int64_t>(count));
    } catch (...) {
        dest->error = std::current_exception();
    }
    if (dest->error) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The codec calls this only when the block is full, so the whole block is written, whatever
// free_in_buffer says, and the block is handed out again.
boolean EmptyStreamBuffer(j_compress_ptr cinfo) {
    Flush(cinfo, kBlockSize);
    InitStreamDestination(cinfo);
    return TRUE;
}

// Called from jpeg_finish_compress: writes only the used part of the last block.
void TermStreamDestination(j_compress_ptr cinfo) { Flush(cinfo, kBlockSize - cinfo->dest->free_in_buffer); }

// CMYK rows as ReadRowsGuarded converts them: Adobe writes the inks
// inverted (255 = no ink), R = C * K / 255.
void ConvertCmyk(const JSAMPLE* in, uint32_t* out, JDIMENSION width, bool inverted) {
    // With Adobe's inverted inks, C = 128 and K = 255 give R = (128 * 255 + 127) / 255 = 128.
    // Uninverted values are flipped first, so C = 0 and K = 0 (no ink) both become 255 and give
    // white.
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned cc = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
        if (!inverted) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
        const uint32_t r = (cc * k + 127) / 255, g = (m * k + 127) / 255, b = (yy * k + 127) / 255;
        out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

}  // namespace

// --- Reader ------------------------------------------------------------------------------

struct TJPEGBandReader::Impl {
    // Opened for reading with writers denied, so the file cannot change between refills.
    TFileStream file;
    uint64_t file_size = 0;
    FileSource source{};
    Decoder decoder;
    TJPEGMarkers markers;
    // Direct lets the codec write 32-bit pixels straight into the caller's row; the other kinds
    // decode into scratch and convert from there.
    RowKind kind = RowKind::Direct;
    std::vector<JSAMPLE> scratch;
    // Opaque colours for palette indices; Start sets it.
    uint32_t lut[256];
    explicit Impl(const std::string& name) : file(name, fmOpenRead | fmShareDenyWrite) {}
};

namespace {

// A one-component picture is asked for quantized output; when the codec reports quantize_colors,
// Start reads it through the palette table.
bool StartGuarded(Decoder* d) {
    DecodeOptions options;  // a new picture's settings
    options.quantize = d->cinfo.num_components == 1;
    return StartDecompressGuarded(d, &options);
}

// Each codec call sits in its own guarded function because the error handler's longjmp can only
// return to a setjmp whose function has not yet returned. The row count goes through done, not a
// local, since a non-volatile local changed after setjmp has no defined value after the jump.
bool ReadBandGuarded(Decoder* d, uint32_t* const* rows, JDIMENSION count, RowKind kind, JSAMPLE* scratch,
                     const uint32_t* lut, JDIMENSION* done) {
    if (setjmp(d->error.jump)) {
        d->code = d->error.pub.msg_code;
        return false;
    }
    jpeg_decompress_struct& c = d->cinfo;
    const JDIMENSION width = c.output_width;
    // Stops at count rows or at the picture's last row, whichever comes first.
    while (*done < count && c.output_scanline < c.output_height) {
        if (kind == RowKind::Direct) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(rows[*done]);
            *done += jpeg_read_scanlines(&c, &row, 1);
            continue;
        }
        JSAMPROW row = scratch;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) continue;
        uint32_t* out = rows[*done];
        if (kind == RowKind::Indexed) {
            for (JDIMENSION x = 0; x < width; ++x) out[x] = lut[scratch[x]];
        } else {
            ConvertCmyk(scratch, out, width, kind == RowKind::AdobeCmyk);
        }
        ++*done;
    }
    return true;
}

bool FinishGuarded(Decoder* d) {
    if (setjmp(d->error.jump)) {
        d->code = d->error.pub.msg_code;
        return false;
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

}  // namespace

// Order matters: the callbacks and the marker store must be in place before ReadHeaderGuarded,
// which reads the header from the file (no memory buffer is passed) and keeps the markers as it
// goes.
TJPEGBandReader::TJPEGBandReader(const std::string& file_name, bool keep_markers)
    : impl_(std::make_unique<Impl>(file_name)) {
    Impl& m = *impl_;
    // A negative size from the stream counts as 0.
    m.file_size = static_cast<uint64_t>(std::max<int64_t>(m.file.Size(), 0));
    m.source.pub.init_source = InitFileSource;
    m.source.pub.fill_input_buffer = FillFromFile;
    m.source.pub.skip_input_data = SkipFileData;
    m.source.pub.resync_to_restart = jpeg_resync_to_restart;
    m.source.pub.term_source = TermFileSource;
    m.source.stream = &m.file;
    m.decoder.file_source = &m.source.pub;
    // The markers are kept by the decoder's own marker handler, as a whole
    // load keeps them (bounded in number and bytes).
    if (keep_markers) m.decoder.markers = &m.markers;
    if (!ReadHeaderGuarded(&m.decoder, nullptr, 0)) {
        if (m.source.error) std::rethrow_exception(m.source.error);
        RaiseJpegError(m.decoder.code);
    }
}

TJPEGBandReader::~TJPEGBandReader() = default;

int32_t TJPEGBandReader::Width() const { return static_cast<int32_t>(impl_->decoder.cinfo.image_width); }
int32_t TJPEGBandReader::Height() const { return static_cast<int32_t>(impl_->decoder.cinfo.image_height); }
uint64_t TJPEGBandReader::FileSize() const { return impl_->file_size; }
const TJPEGMarkers& TJPEGBandReader::Markers() const { return impl_->markers; }
std::pair<uint32_t, uint64_t> TJPEGBandReader::MarkersLeftOut() const {
    return {impl_->decoder.markers_left_out, impl_->decoder.marker_bytes_left_out};
}

// Progressive, or a first scan holding fewer components than the picture: the codec then keeps all
// coefficients until the last scan.
bool TJPEGBandReader::MultiScan() const {
    const jpeg_decompress_struct& c = impl_->decoder.cinfo;
    return c.progressive_mode || c.comps_in_scan < c.num_components;
}

// A single-scan picture is decoded row by row and needs no coefficient store, so it counts 0.
uint64_t TJPEGBandReader::CoefficientBytes() const {
    if (!MultiScan()) return 0;
    // What DecodeMemory counts beyond the pixels.
    const jpeg_decompress_struct& c = impl_->decoder.cinfo;
    return DecodeMemory(c, 1) - uint64_t{c.image_width} * c.image_height * 4;
}

uint64_t TJPEGBandReader::RowBufferBytes() const {
    // Per component a few rows of the tallest sampling unit in and out of
    // the transform, upsampled, and the converted row: a generous count.
    const jpeg_decompress_struct& c = impl_->decoder.cinfo;
    // A picture 1000 wide with vertical sampling 2 and three components gives units = 8 * 2 * 4 =
    // 64 rows and 1000 * 64 * 3 = 192000 bytes.
    const uint64_t units = uint64_t{DCTSIZE} * std::max(c.max_v_samp_factor, 1) * 4;
    return uint64_t{c.image_width} * units * std::max(c.num_components, 1);
}

// Called once after construction and before ReadRows: it starts decompression and sets kind,
// scratch and lut, which ReadRows uses.
void TJPEGBandReader::Start() {
    Impl& m = *impl_;
    if (!StartGuarded(&m.decoder)) {
        if (m.source.error) std::rethrow_exception(m.source.error);
        RaiseDecodeError(m.decoder);
    }
    const jpeg_decompress_struct& c = m.decoder.cinfo;
    // Indices past actual_number_of_colors stay opaque black.
    std::fill_n(m.lut, 256, 0xFF000000u);
    if (c.num_components == 4) {
        // The Adobe marker decides whether the inks are stored inverted.
        m.kind = c.saw_Adobe_marker ? RowKind::AdobeCmyk : RowKind::Cmyk;
        m.scratch.resize(static_cast<size_t>(c.output_width) * 4);
    } else if (c.quantize_colors) {
        m.kind = RowKind::Indexed;
        m.scratch.resize(c.output_width);
        for (int i = 0; i < c.actual_number_of_colors; ++i) {
            // A grey palette has one colour map, repeated into R, G and B.
            const bool grey = c.out_color_components == 1;
            const uint8_t r = c.colormap[0][i], g = grey ? r : c.colormap[1][i], b = grey ? r : c.colormap[2][i];
            m.lut[i] = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        }
    }
}

// Returns the rows written, fewer than count only at the picture's end; a count of 0 or less
// returns 0 without touching the codec.
int32_t TJPEGBandReader::ReadRows(uint32_t* const* rows, int32_t count) {
    Impl& m = *impl_;
    JDIMENSION done = 0;
    if (count <= 0) return 0;
    if (!ReadBandGuarded(&m.decoder, rows, static_cast<JDIMENSION>(count), m.kind, m.scratch.data(), m.lut, &done)) {
        if (m.source.error) std::rethrow_exception(m.source.error);
        RaiseDecodeError(m.decoder);
    }
    return static_cast<int32_t>(done);
}

// After the last rows; a stream error met here is raised as itself.
void TJPEGBandReader::Finish() {
    Impl& m = *impl_;
    if (!FinishGuarded(&m.decoder)) {
        if (m.source.error) std::rethrow_exception(m.source.error);
        RaiseDecodeError(m.decoder);
    }
}

// --- Writer ------------------------------------------------------------------------------

struct TJPEGBandWriter::Impl {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    StreamDestination destination{};
    // Set once jpeg_create_compress has run, so the destructor destroys only a created codec, also
    // when the writer's constructor raises after creating it.
    bool created = false;
    int code = 0;
    Impl() { std::memset(&cinfo, 0, sizeof cinfo); }
    ~Impl() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

namespace {

// The settings of CompressGuarded with a new picture's: colour, the
// floating-point transform, baseline.
bool StartCompressGuarded(jpeg_compress_struct* c, ErrorManager* error, bool* created, int* code,
                          jpeg_destination_mgr* dest, JDIMENSION width, JDIMENSION height, int quality,
                          const TJPEGMarker* markers, size_t marker_count) {
    // The error manager is in place before jpeg_create_compress, which reports through it.
    InitErrorManager(*error);
    c->err = &error->pub;
    if (setjmp(error->jump)) {
        *code = error->pub.msg_code;
        return false;
    }
    jpeg_create_compress(c);
    *created = true;
    c->dest = dest;
    c->image_width = width;
    c->image_height = height;
    c->input_components = 4;
    // On a little-endian machine a $AARRGGBB word lies in memory as B, G, R, A, the order
    // JCS_EXT_BGRA names; the alpha byte is not encoded.
    c->in_color_space = JCS_EXT_BGRA;
    // jpeg_set_defaults picks the JPEG colour space from in_color_space, so it follows it, and the
    // settings after it would otherwise be reset by it.
    jpeg_set_defaults(c);
    c->dct_method = JDCT_FLOAT;
    // TRUE keeps the quantization tables within baseline's 8-bit range.
    jpeg_set_quality(c, quality, TRUE);
    jpeg_start_compress(c, TRUE);
    // Markers go after the header jpeg_start_compress writes and before the first row.
    for (size_t i = 0; i < marker_count; ++i)
        jpeg_write_marker(c, markers[i].code, markers[i].data.data(), static_cast<unsigned>(markers[i].data.size()));
    return true;
}

bool WriteBandGuarded(jpeg_compress_struct* c, ErrorManager* error, int* code, JSAMPROW* rows, JDIMENSION count) {
    if (setjmp(error->jump)) {
        *code = error->pub.msg_code;
        return false;
    }
    JDIMENSION done = 0;
    while (done < count) done += jpeg_write_scanlines(c, rows + done, count - done);
    return true;
}

bool FinishCompressGuarded(jpeg_compress_struct* c, ErrorManager* error, int* code) {
    if (setjmp(error->jump)) {
        *code = error->pub.msg_code;
        return false;
    }
    // Writes the end of the image and, through TermStreamDestination, the last partial block.
    jpeg_finish_compress(c);
    return true;
}

}  // namespace

TJPEGBandWriter::TJPEGBandWriter(TStream* out, int32_t width, int32_t height, int quality,
                                 const TJPEGMarkers& markers)
    : impl_(std::make_unique<Impl>()) {
    // Checked before the codec starts, so nothing is written for a refused marker. 65533 is what a
    // segment's 16-bit length, which counts its own two bytes, leaves for data; APP0 is not
    // accepted.
    for (const TJPEGMarker& m : markers)
        if (m.data.size() > 65533 || !((m.code > JPEG_APP0 && m.code <= JPEG_APP0 + 15) || m.code == JPEG_COM))
            throw EInvalidGraphic("A JPEG marker to write is not an application marker or comment of at most 65533 bytes");
    Impl& m = *impl_;
    m.destination.pub.init_destination = InitStreamDestination;
    m.destination.pub.empty_output_buffer = EmptyStreamBuffer;
    m.destination.pub.term_destination = TermStreamDestination;
    m.destination.stream = out;
    if (!StartCompressGuarded(&m.cinfo, &m.error, &m.created, &m.code, &m.destination.pub,
                              static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height),
                              std::clamp(quality, 1, 100), markers.data(), markers.size())) {
        if (m.destination.error) std::rethrow_exception(m.destination.error);
        RaiseJpegError(m.code);
    }
}

TJPEGBandWriter::~TJPEGBandWriter() = default;

// Each row holds the writer's width in 32-bit pixels; rows go in order, top first, and Finish
// follows the last.
void TJPEGBandWriter::WriteRows(const uint32_t* const* rows, int32_t count) {
    Impl& m = *impl_;
    if (count <= 0) return;
    // The codec takes row pointers it does not write through.
    auto* samples = reinterpret_cast<JSAMPROW*>(const_cast<uint32_t**>(rows));
    if (!WriteBandGuarded(&m.cinfo, &m.error, &m.code, samples, static_cast<JDIMENSION>(count))) {
        if (m.destination.error) std::rethrow_exception(m.destination.error);
        RaiseJpegError(m.code);
    }
}

// Without Finish the stream lacks the end of the image and the last partial block.
void TJPEGBandWriter::Finish() {
    Impl& m = *impl_;
    if (!FinishCompressGuarded(&m.cinfo, &m.error, &m.code)) {
        if (m.destination.error) std::rethrow_exception(m.destination.error);
        RaiseJpegError(m.code);
    }
}

}  // namespace platform
