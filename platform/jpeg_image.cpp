#include "platform/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/gdi_objects.h"
#include "platform/graphics.h"
#include "platform/picture.h"
#include "platform/streams.h"

namespace platform {

namespace {

// --- Error manager ---------------------------------------------------------------
//
// libjpeg is C: an exception must not unwind through it. A fatal error jumps
// back to the guarded call that started the codec work (each guarded function
// below calls setjmp and holds no object with a destructor), which reports
// the message code; the C++ caller then raises EJPEG. Warnings and messages
// are dropped: the codec decodes what it can.

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InitErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
}

[[noreturn]] void RaiseJpegError(int code) { throw EJPEG(Format("JPEG error #%d", code)); }

// What a file that is not a JPEG looks like from its first bytes, for the
// error that says so: "like a BMP", or the bytes themselves.
std::string DescribeStart(const uint8_t* data, size_t size) {
    auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    if (starts("BM", 2)) return "it starts like a BMP";
    if (starts("\x89PNG", 4)) return "it starts like a PNG";
    if (starts("GIF8", 4)) return "it starts like a GIF";
    if (starts("\0\0\1\0", 4)) return "it starts like an icon";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "it starts like a TIFF";
    if (size >= 12 && starts("RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0) return "it starts like a WebP";
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) return "it starts like a HEIF or MP4";
    std::string bytes = "its first bytes are";
    for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) bytes += Format(" %02X", data[i]);
    return bytes;
}

// --- Memory source -----------------------------------------------------------------

struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    // The data ran out: hand the codec an end-of-image marker so that it
    // finishes what it has (with a warning, which we do not report).
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void SetMemorySource(j_decompress_ptr cinfo, MemorySource& source, const uint8_t* data, size_t size) {
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInputBuffer;
    source.pub.skip_input_data = SkipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.pub.next_input_byte = data;
    source.pub.bytes_in_buffer = size;
    source.data = data;
    source.size = size;
    cinfo->src = &source.pub;
}

// --- Memory destination: 4,096-byte blocks appended to a byte vector -------------

constexpr size_t kBlockSize = 4096;

struct MemoryDestination {
    jpeg_destination_mgr pub;
    TJPEGData* out;
    JOCTET block[kBlockSize];
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = kBlockSize;
}

// Appends bytes; an allocation failure becomes the codec's out-of-memory error
// (raised outside the catch block, so the jump leaves no exception behind).
void Append(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    bool failed = false;
    try {
        dest->out->insert(dest->out->end(), dest->block, dest->block + count);
    } catch (...) {
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Append(cinfo, kBlockSize);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) { Append(cinfo, kBlockSize - cinfo->dest->free_in_buffer); }

// --- Guarded codec calls --------------------------------------------------------------

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    MemorySource source;
    jpeg_progress_mgr progress;
    uint32_t max_scans = 0;      // 0: no cap
    bool too_many_scans = false;
    int last_scan = 0;           // the scan whose blocks were last counted
    uint64_t blocks_scanned = 0;  // blocks of every scan begun so far
    bool too_much_scanning = false;
    bool created = false;
    bool save_markers = false;  // keep the metadata markers (ReadHeader)
    int code = 0;
    Decoder() { std::memset(&cinfo, 0, sizeof cinfo); }
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

struct DecodeOptions {
    unsigned scale_denom = 1;
    J_DCT_METHOD dct = JDCT_FLOAT;
    bool smoothing = true;
    bool grayscale = false;   // ask for grey output
    bool quantize = false;    // 8 bits with a colour map (236 entries)
};

// The markers a copy of the picture may carry: APP1 to APP15 but APP14 (the
// Adobe marker describes this data's colour transform, which the codec writes
// itself when it applies) and comments, whole.
void SaveMetadataMarkers(j_decompress_ptr cinfo) {
    for (int code = JPEG_APP0 + 1; code <= JPEG_APP0 + 15; ++code)
        if (code != kMarkerAPP14) jpeg_save_markers(cinfo, code, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
}

// Each scan is a pass over the blocks of its components, whatever its data
// holds: the blocks of all scans together may come to this many times the
// blocks of the image (a usual progressive file makes about 5 passes).
constexpr uint64_t kMaxScanPasses = 64;

// Called by the codec as it reads the data (once per row of blocks): stops a
// file with more scans than the cap, or scans that would make more passes
// over the image than any real file needs, before they cost a pass each.
void ScanMonitor(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* d = static_cast<Decoder*>(cinfo->client_data);
    if (cinfo->input_scan_number == d->last_scan) return;
    d->last_scan = cinfo->input_scan_number;
    if (d->max_scans != 0 && static_cast<uint32_t>(cinfo->input_scan_number) > d->max_scans) {
        d->too_many_scans = true;
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
    uint64_t image_blocks = 0, scan_blocks = 0;
    for (int i = 0; i < cinfo->num_components; ++i)
        image_blocks += uint64_t{cinfo->comp_info[i].width_in_blocks} * cinfo->comp_info[i].height_in_blocks;
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (const jpeg_component_info* k = cinfo->cur_comp_info[i])
            scan_blocks += uint64_t{k->width_in_blocks} * k->height_in_blocks;
    d->blocks_scanned += scan_blocks;
    if (d->max_scans != 0 && d->blocks_scanned > kMaxScanPasses * image_blocks) {
        d->too_much_scanning = true;
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
}

// Creates the decoder and reads the header. False: d->code holds the error.
bool ReadHeaderGuarded(Decoder* d, const uint8_t* data, size_t size) {
    InitErrorManager(d->error);
    d->cinfo.err = &d->error.pub;
    if (setjmp(d->error.jump)) {
        d->code = d->error.pub.msg_code;
        return false;
    }
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->cinfo.client_data = d;
    d->max_scans = MaxJpegScans();
    d->progress = jpeg_progress_mgr{};
    d->progress.progress_monitor = ScanMonitor;
    d->cinfo.progress = &d->progress;
    // The codec's own check of its whole-image buffers; DecodeMemory below
    // refuses such a file with a clear message before the codec gets here.
    if (MaxImageMemory() != 0) d->cinfo.mem->max_memory_to_use = static_cast<long>(MaxImageMemory());
    SetMemorySource(&d->cinfo, d->source, data, size);
    if (d->save_markers) SaveMetadataMarkers(&d->cinfo);
    jpeg_read_header(&d->cinfo, TRUE);
    return true;
}

bool StartDecompressGuarded(Decoder* d, const DecodeOptions* o) {
    if (setjmp(d->error.jump)) {
        d->code = d->error.pub.msg_code;
        return false;
    }
    jpeg_decompress_struct& c = d->cinfo;
    c.scale_num = 1;
    c.scale_denom = o->scale_denom;
    c.dct_method = o->dct;
    c.do_block_smoothing = o->smoothing ? TRUE : FALSE;
    if (c.num_components == 4) {
        // CMYK and YCCK come out as CMYK; converted to RGB row by row.
        c.out_color_space = JCS_CMYK;
    } else if (o->grayscale || c.num_components == 1) {
        c.out_color_space = JCS_GRAYSCALE;
    } else {
        c.out_color_space = o->quantize ? JCS_RGB : JCS_EXT_BGRA;
    }
    if (o->quantize && c.num_components != 4) {
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = 236;
    }
    jpeg_start_decompress(&c);
    return true;
}

enum class RowKind { Direct, Indexed, Cmyk, AdobeCmyk };

// Reads all rows into `rows` (32-bit $AARRGGBB rows of the output width).
// Direct rows are written by the codec in place; the other kinds go through
// `scratch` (one row of codec samples) and are converted with `lut`.
bool ReadRowsGuarded(Decoder* d, uint32_t* const* rows, RowKind kind, JSAMPLE* scratch, const uint32_t* lut) {
    if (setjmp(d->error.jump)) {
        d->code = d->error.pub.msg_code;
        return false;
    }
    jpeg_decompress_struct& c = d->cinfo;
    const JDIMENSION width = c.output_width;
    while (c.output_scanline < c.output_height) {
        const JDIMENSION y = c.output_scanline;
        if (kind == RowKind::Direct) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(rows[y]);
            jpeg_read_scanlines(&c, &row, 1);
            continue;
        }
        JSAMPROW row = scratch;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) continue;
        uint32_t* out = rows[y];
        if (kind == RowKind::Indexed) {
            for (JDIMENSION x = 0; x < width; ++x) out[x] = lut[scratch[x]];
        } else {
            // Adobe writes the inks inverted (255 = no ink): R = C * K / 255.
            const bool inverted = kind == RowKind::AdobeCmyk;
            for (JDIMENSION x = 0; x < width; ++x) {
                unsigned cc = scratch[4 * x], m = scratch[4 * x + 1], yy = scratch[4 * x + 2], k = scratch[4 * x + 3];
                if (!inverted) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
                const uint32_t r = (cc * k + 127) / 255, g = (m * k + 127) / 255, b = (yy * k + 127) / 255;
                out[x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        }
    }
    jpeg_finish_decompress(&c);
    return true;
}

// A decoding error: the scan cap's own message, or the codec's code.
[[noreturn]] void RaiseDecodeError(const Decoder& d) {
    if (d.too_many_scans) throw EJPEG(Format("JPEG image has more than %u scans", d.max_scans));
    if (d.too_much_scanning)
        throw EJPEG(Format("JPEG image has too many scans for its size (%d scans, more than %llu passes over it)",
                           d.last_scan, static_cast<unsigned long long>(kMaxScanPasses)));
    RaiseJpegError(d.code);
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    MemoryDestination destination;
    bool created = false;
    int code = 0;
    Encoder() { std::memset(&cinfo, 0, sizeof cinfo); }
    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

struct EncodeOptions {
    int quality = 90;
    J_DCT_METHOD dct = JDCT_FLOAT;
    bool grayscale = false;
    bool progressive = false;
    const TJPEGMarkers* markers = nullptr;  // written after the codec's own header markers
};

// Compresses rows of 32-bit pixels (bytes blue, green, red, alpha; alpha
// ignored) into *out.
bool CompressGuarded(Encoder* e, const EncodeOptions* o, JSAMPROW* rows, JDIMENSION width, JDIMENSION height,
                     TJPEGData* out) {
    InitErrorManager(e->error);
    e->cinfo.err = &e->error.pub;
    if (setjmp(e->error.jump)) {
        e->code = e->error.pub.msg_code;
        return false;
    }
    jpeg_create_compress(&e->cinfo);
    e->created = true;
    jpeg_compress_struct& c = e->cinfo;
    e->destination.pub.init_destination = InitDestination;
    e->destination.pub.empty_output_buffer = EmptyOutputBuffer;
    e->destination.pub.term_destination = TermDestination;
    e->destination.out = out;
    c.dest = &e->destination.pub;
    c.image_width = width;
    c.image_height = height;
    // The codec reads our blue-green-red-alpha rows itself, so no 24-bit copy
    // is needed; the colour conversion is the same as for red-first rows.
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&c);
    c.dct_method = o->dct;
    jpeg_set_quality(&c, o->quality, TRUE);
    if (o->grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    if (o->progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (o->markers != nullptr)
        for (const TJPEGMarker& m : *o->markers)
            jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
    // The rows lie 4 * width bytes apart, so all are handed over at once.
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    return true;
}

// The bytes decoding takes beyond a few rows: the decoded pixels (4 bytes
// each at the output size) and, for a file of several scans, the codec's
// buffer of every coefficient of the whole image (64 two-byte values per
// 8 x 8 block, each component padded to whole sampling units).
uint64_t DecodeMemory(const jpeg_decompress_struct& c, unsigned scale_denom) {
    const uint64_t w = (uint64_t{c.image_width} + scale_denom - 1) / scale_denom;
    const uint64_t h = (uint64_t{c.image_height} + scale_denom - 1) / scale_denom;
    uint64_t bytes = w * h * 4;
    if (c.progressive_mode || c.comps_in_scan < c.num_components) {
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& k = c.comp_info[i];
            const uint64_t hs = k.h_samp_factor > 0 ? k.h_samp_factor : 1, vs = k.v_samp_factor > 0 ? k.v_samp_factor : 1;
            const uint64_t bw = (uint64_t{k.width_in_blocks} + hs - 1) / hs * hs;
            const uint64_t bh = (uint64_t{k.height_in_blocks} + vs - 1) / vs * vs;
            bytes += bw * bh * DCTSIZE2 * sizeof(JCOEF);
        }
    }
    return bytes;
}

unsigned ScaleDenominator(TJPEGScale scale) {
    switch (scale) {
        case jsHalf: return 2;
        case jsQuarter: return 4;
        case jsEighth: return 8;
        default: return 1;
    }
}

}  // namespace

// --- TJPEGImage -------------------------------------------------------------------------

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetCompressionQuality(int value) { quality_ = value < 1 ? 1 : value > 100 ? 100 : value; }

// A setting that changes the decoded pixels drops the decoded bitmap (when
// there is data to decode it from again).
#define DROP_DECODED_IF_CHANGED(field, value)   \
    do {                                        \
        if (field == value) return;             \
        field = value;                          \
        if (!data_.empty()) bitmap_.reset();    \
        Changed();                              \
    } while (0)

void TJPEGImage::SetGrayscale(bool value) { DROP_DECODED_IF_CHANGED(grayscale_, value); }
void TJPEGImage::SetPerformance(TJPEGPerformance value) { DROP_DECODED_IF_CHANGED(performance_, value); }
void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) { DROP_DECODED_IF_CHANGED(pixel_format_, value); }
void TJPEGImage::SetScale(TJPEGScale value) { DROP_DECODED_IF_CHANGED(scale_, value); }
void TJPEGImage::SetSmoothing(bool value) { DROP_DECODED_IF_CHANGED(smoothing_, value); }

#undef DROP_DECODED_IF_CHANGED

int32_t TJPEGImage::Width() const {
    if (bitmap_ != nullptr) return bitmap_->Width();
    const int32_t d = static_cast<int32_t>(ScaleDenominator(scale_));
    return (image_width_ + d - 1) / d;
}

int32_t TJPEGImage::Height() const {
    if (bitmap_ != nullptr) return bitmap_->Height();
    const int32_t d = static_cast<int32_t>(ScaleDenominator(scale_));
    return (image_height_ + d - 1) / d;
}

void TJPEGImage::ReadHeader() {
    image_width_ = image_height_ = 0;
    image_grayscale_ = image_progressive_ = false;
    markers_.clear();
    if (data_.empty()) return;
    Decoder decoder;
    decoder.save_markers = true;
    if (!ReadHeaderGuarded(&decoder, data_.data(), data_.size())) RaiseJpegError(decoder.code);
    CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
    CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale_)));
    image_width_ = static_cast<int32_t>(decoder.cinfo.image_width);
    image_height_ = static_cast<int32_t>(decoder.cinfo.image_height);
    image_grayscale_ = decoder.cinfo.num_components == 1;
    image_progressive_ = jpeg_has_multiple_scans(&decoder.cinfo) != FALSE;
    for (jpeg_saved_marker_ptr m = decoder.cinfo.marker_list; m != nullptr; m = m->next)
        markers_.push_back(TJPEGMarker{m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length)});
}

void TJPEGImage::TakeData(TJPEGData data) {
    // Check the header before replacing anything: a failed load keeps the old picture.
    TJPEGImage probe;
    probe.scale_ = scale_;  // the memory check counts the output at this scale
    probe.data_ = std::move(data);
    probe.ReadHeader();
    data_ = std::move(probe.data_);
    image_width_ = probe.image_width_;
    image_height_ = probe.image_height_;
    image_grayscale_ = probe.image_grayscale_;
    image_progressive_ = probe.image_progressive_;
    markers_ = std::move(probe.markers_);
    bitmap_.reset();
    Changed();
}

namespace {

// Reads a stream piece by piece into a byte vector, as far as asked.
class StreamReader {
public:
    explicit StreamReader(TStream* stream) : stream_(stream), left_(std::max<int64_t>(stream->Size() - stream->Position(), 0)) {}
    TJPEGData data;
    // True when the first `count` bytes are in `data`.
    bool Need(size_t count) {
        while (data.size() < count) {
            if (left_ == 0) return false;
            const size_t have = data.size();
            // The first piece holds a whole photo of the usual size; the
            // pieces then double, so a long file is read in linear time.
            const int64_t chunk = std::min<int64_t>(left_, std::max<int64_t>(int64_t{4} << 20, static_cast<int64_t>(have)));
            data.resize(have + static_cast<size_t>(chunk));
            stream_->ReadBuffer(data.data() + have, chunk);
            left_ -= chunk;
        }
        return true;
    }
    // Keeps the first `count` bytes and moves the stream back to just after them.
    void Keep(size_t count) {
        if (count >= data.size()) return;
        stream_->Seek(static_cast<int64_t>(count) - static_cast<int64_t>(data.size()), soCurrent);
        data.resize(count);
    }

private:
    TStream* stream_;
    int64_t left_;
};

// Reads JPEG data from the stream up to its end-of-image marker, walking the
// segments by their lengths and the entropy-coded data by its markers: what
// follows the end of the image is never read, so a small picture padded to
// gigabytes costs what the picture costs. Once the header is complete (the
// first scan starts) it is checked against the pixel and memory limits
// before anything more is read. Data that ends early, or that is not a JPEG,
// is returned as read, for the decoder to judge.
TJPEGData ReadJpegData(TStream* stream, TJPEGScale scale) {
    StreamReader in(stream);
    const TJPEGData& d = in.data;
    if (!in.Need(2) || d[0] != 0xFF || d[1] != 0xD8) {
        in.Need(1 << 16);  // enough for the decoder's own verdict
        return std::move(in.data);
    }
    size_t pos = 2;
    bool header_checked = false;
    for (;;) {
        if (!in.Need(pos + 2)) break;
        if (d[pos] != 0xFF) {  // stray bytes between segments: on to the next marker
            ++pos;
            continue;
        }
        const uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == JPEG_EOI) {
            pos += 2;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (!in.Need(pos + 4)) break;
        pos += 2 + (size_t{d[pos + 2]} << 8 | d[pos + 3]);
        if (marker != 0xDA) continue;
        if (!header_checked) {
            header_checked = true;
            Decoder decoder;
            if (!in.Need(pos)) break;
            if (!ReadHeaderGuarded(&decoder, d.data(), pos)) RaiseJpegError(decoder.code);
            CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
            CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale)));
        }
        // Entropy-coded data: 0xFF 0x00 is a data byte, restart markers and
        // fill bytes belong to it; any other marker ends it.
        for (;;) {
            if (!in.Need(pos + 2)) {
                pos = d.size();
                break;
            }
            const void* ff = std::memchr(d.data() + pos, 0xFF, d.size() - pos - 1);
            if (ff == nullptr) {
                pos = d.size() - 1;
                continue;
            }
            pos = static_cast<size_t>(static_cast<const uint8_t*>(ff) - d.data());
            const uint8_t next = d[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) pos += 2;
            else if (next == 0xFF) ++pos;
            else break;
        }
    }
    in.Keep(pos);
    return std::move(in.data);
}

}  // namespace

void TJPEGImage::LoadFromStream(TStream* stream) { TakeData(ReadJpegData(stream, scale_)); }

void TJPEGImage::LoadFromFile(const std::string& file_name) {
    TJPEGData data;
    {
        TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
        data = ReadJpegData(&file, scale_);
    }
    // Every JPEG file starts with the start-of-image marker FF D8.
    if (!data.empty() && (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8))
        throw EJPEG(Format("%s is not a JPEG file (%s)", ExpandFileName(file_name).c_str(),
                           DescribeStart(data.data(), data.size()).c_str()));
    TakeData(std::move(data));
}

// Decodes the data. With `target` set (a 32-bit surface of exactly the
// output size, rows `target_stride` pixels apart) the rows go straight there
// and no bitmap is kept; otherwise into a new bitmap that is kept.
void TJPEGImage::Decode(uint32_t* target, int64_t target_stride) {
    Progress(psStarting);
    Decoder decoder;
    if (!ReadHeaderGuarded(&decoder, data_.data(), data_.size())) RaiseJpegError(decoder.code);
    CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
    CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale_)));
    DecodeOptions options;
    options.scale_denom = ScaleDenominator(scale_);
    options.dct = performance_ == jpBestQuality ? JDCT_FLOAT : JDCT_IFAST;
    options.smoothing = smoothing_;
    options.grayscale = grayscale_;
    // Grey images and the 8-bit setting take the 236-level quantised road.
    const bool four = decoder.cinfo.num_components == 4;
    options.quantize = !four && (pixel_format_ == jf8Bit || grayscale_ || decoder.cinfo.num_components == 1);
    if (!StartDecompressGuarded(&decoder, &options)) RaiseDecodeError(decoder);

    const jpeg_decompress_struct& c = decoder.cinfo;
    // The target was sized from the header; should the codec's output size
    // differ, decode into a bitmap of its own instead.
    if (target != nullptr && (static_cast<int64_t>(c.output_width) != Width() ||
                              static_cast<int64_t>(c.output_height) != Height()))
        target = nullptr;
    std::unique_ptr<TBitmap> bitmap;
    if (target == nullptr) {
        // The section's allocation refuses sizes it cannot hold ("Out of memory").
        bitmap = std::make_unique<TBitmap>();
        bitmap->NewImage(static_cast<int32_t>(c.output_width), static_cast<int32_t>(c.output_height));
    }

    RowKind kind = RowKind::Direct;
    std::vector<JSAMPLE> scratch;
    uint32_t lut[256];
    std::fill_n(lut, 256, 0xFF000000u);
    TPixelFormat format = pf24bit;
    std::vector<RGBQUAD> palette;
    if (four) {
        kind = c.saw_Adobe_marker ? RowKind::AdobeCmyk : RowKind::Cmyk;
        scratch.resize(static_cast<size_t>(c.output_width) * 4);
    } else if (c.quantize_colors) {
        kind = RowKind::Indexed;
        scratch.resize(c.output_width);
        palette.resize(static_cast<size_t>(c.actual_number_of_colors));
        for (int i = 0; i < c.actual_number_of_colors; ++i) {
            const bool grey = c.out_color_components == 1;
            const uint8_t r = c.colormap[0][i], g = grey ? r : c.colormap[1][i], b = grey ? r : c.colormap[2][i];
            palette[static_cast<size_t>(i)] = RGBQUAD{b, g, r, 0};
            lut[i] = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
        }
        format = pf8bit;
    }
    std::vector<uint32_t*> rows(c.output_height);
    for (JDIMENSION y = 0; y < c.output_height; ++y)
        rows[y] = target != nullptr ? target + static_cast<int64_t>(y) * target_stride
                                    : bitmap->ScanLine(static_cast<int32_t>(y));
    if (!ReadRowsGuarded(&decoder, rows.data(), kind, scratch.data(), lut)) RaiseDecodeError(decoder);
    if (bitmap) {
        bitmap->SetPixelFormat(format);
        bitmap->SetPalette(std::move(palette));
        bitmap_ = std::move(bitmap);
    }
    Progress(psEnding);
}

void TJPEGImage::DIBNeeded() {
    if (bitmap_ != nullptr || data_.empty()) return;
    Decode(nullptr, 0);
}

bool TJPEGImage::Encode(const uint32_t* bits, int32_t width, int32_t height, int64_t stride, TJPEGData* out) {
    try {
        Progress(psStarting);
        std::vector<JSAMPROW> rows(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(bits + y * stride));
        EncodeOptions options;
        options.quality = quality_;
        options.dct = performance_ == jpBestQuality ? JDCT_FLOAT : JDCT_IFAST;
        options.grayscale = grayscale_;
        options.progressive = progressive_encoding_;
        options.markers = &extra_markers_;
        // Room for the data at once (half a byte per pixel holds a photo at
        // any usual quality): no copying as it grows. Only address space is
        // taken until the bytes are written.
        try {
            out->reserve(static_cast<size_t>(width) * static_cast<size_t>(height) / 2 + kBlockSize);
        } catch (const std::bad_alloc&) {
            // Then it grows as it goes.
        }
        Encoder encoder;
        if (!CompressGuarded(&encoder, &options, rows.data(), static_cast<JDIMENSION>(width),
                             static_cast<JDIMENSION>(height), out))
            RaiseJpegError(encoder.code);
        Progress(psEnding);
    } catch (const EAbort&) {
        return false;
    }
    return true;
}

// A listener cancelled: the picture is left with a new, empty image.
void TJPEGImage::Cancelled() {
    data_.clear();
    bitmap_.reset();
    image_width_ = image_height_ = 0;
    Changed();
}

void TJPEGImage::Compress() {
    TJPEGData out;
    if (bitmap_ != nullptr && !bitmap_->Empty() &&
        !Encode(bitmap_->ScanLine(0), bitmap_->Width(), bitmap_->Height(), bitmap_->Width(), &out)) {
        Cancelled();
        return;
    }
    data_ = std::move(out);
    image_width_ = bitmap_ ? bitmap_->Width() : 0;
    image_height_ = bitmap_ ? bitmap_->Height() : 0;
    image_grayscale_ = grayscale_;
    image_progressive_ = progressive_encoding_;
    markers_ = extra_markers_;
}

void TJPEGImage::CompressPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride) {
    TJPEGData out;
    const bool empty = bits == nullptr || width <= 0 || height <= 0;
    if (!empty && !Encode(bits, width, height, stride, &out)) {
        Cancelled();
        return;
    }
    data_ = std::move(out);
    bitmap_.reset();
    image_width_ = empty ? 0 : width;
    image_height_ = empty ? 0 : height;
    image_grayscale_ = grayscale_;
    image_progressive_ = progressive_encoding_;
    markers_ = extra_markers_;
    Changed();
}

void TJPEGImage::SetExtraMarkers(TJPEGMarkers markers) {
    for (const TJPEGMarker& m : markers)
        if (m.data.size() > 65533 || !((m.code > JPEG_APP0 && m.code <= JPEG_APP0 + 15) || m.code == JPEG_COM))
            throw EInvalidGraphic("A JPEG marker to write is not an application marker or comment of at most 65533 bytes");
    extra_markers_ = std::move(markers);
}

void TJPEGImage::JPEGNeeded() {
    if (data_.empty()) Compress();
}

TBitmap* TJPEGImage::Bitmap() {
    DIBNeeded();
    return bitmap_.get();
}

void TJPEGImage::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TJPEGImage*>(Source)) {
        if (other == this) return;
        quality_ = other->quality_;
        grayscale_ = other->grayscale_;
        performance_ = other->performance_;
        pixel_format_ = other->pixel_format_;
        progressive_display_ = other->progressive_display_;
        progressive_encoding_ = other->progressive_encoding_;
        scale_ = other->scale_;
        smoothing_ = other->smoothing_;
        data_ = other->data_;
        image_width_ = other->image_width_;
        image_height_ = other->image_height_;
        image_grayscale_ = other->image_grayscale_;
        image_progressive_ = other->image_progressive_;
            markers_ = other->markers_;
        extra_markers_ = other->extra_markers_;
        bitmap_.reset();
        if (other->bitmap_) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->Assign(other->bitmap_.get());
        }
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        data_.clear();
        markers_.clear();
        image_width_ = image_height_ = 0;
        bitmap_ = std::move(copy);
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        DIBNeeded();
        if (bitmap_) bitmap->Assign(bitmap_.get());
        else bitmap->SetSize(0, 0);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJPEGImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (bitmap_ == nullptr && !data_.empty() && canvas != nullptr) {
        // A one-to-one draw that the target section holds entirely gets the
        // decoded rows written straight into it: the same pixels as decoding
        // into a bitmap and copying it, without the copy.
        DeviceContext* context = LookupDC(canvas->Handle());
        const DibSection* section = context != nullptr ? context->bitmap : nullptr;
        if (section != nullptr && section->bits != nullptr && rect.Left >= 0 && rect.Top >= 0 &&
            rect.Right - rect.Left == Width() && rect.Bottom - rect.Top == Height() && rect.Right <= section->width &&
            rect.Bottom <= section->height) {
            Decode(section->bits + static_cast<int64_t>(rect.Top) * section->width + rect.Left, section->width);
            if (bitmap_) bitmap_->Draw(canvas, rect);
            return;
        }
    }
    DIBNeeded();
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

void TJPEGImage::SaveToStream(TStream* stream) {
    JPEGNeeded();
    if (!data_.empty()) stream->WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::SaveToFile(const std::string& file_name) {
    JPEGNeeded();
    if (data_.empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
    TGraphic::SaveToFile(file_name);
}

void RegisterJPEGImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto factory = [] { return std::make_unique<TJPEGImage>(); };
        TPicture::RegisterFileFormat("jpeg", "JPEG Image File", factory);
        TPicture::RegisterFileFormat("jpg", "JPEG Image File", factory);
    });
}

}  // namespace platform
