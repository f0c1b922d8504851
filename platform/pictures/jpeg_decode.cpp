// Decoding JPEG data held in memory: the memory source, the header, the
// start of decompression with the picture's options and the rows, each as a
// guarded call (jpeg_codec.h).
#include <algorithm>
#include <cstring>

extern "C" {
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/pictures/jpeg_codec.h"

namespace platform::jpeg_detail {

namespace {

// --- Memory source -----------------------------------------------------------------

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

// One byte of the data; false when the source suspends (ours never does:
// past the end it hands out an end-of-image marker).
bool NextByte(j_decompress_ptr cinfo, unsigned& byte) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) return false;
    byte = *src->next_input_byte++;
    --src->bytes_in_buffer;
    return true;
}

// Adds a marker of `size` bytes to the decoder's list; false when there is
// no memory for it. Nothing here may throw into the codec.
bool AddMarker(Decoder* d, int code, size_t size) noexcept {
    try {
        d->markers->push_back(TJPEGMarker{code, std::vector<uint8_t>(size)});
        return true;
    } catch (...) {
        return false;
    }
}

// The codec's handler for a metadata marker: reads its length and keeps its
// bytes at the end of the decoder's list while the count and the total stay
// within the limits, or skips them, counting what was left out. Each marker
// costs its own bytes once (the codec's saved-marker list is walked from its
// start for every marker it adds, which takes quadratic time over many).
boolean KeepMarker(j_decompress_ptr cinfo) {
    auto* d = static_cast<Decoder*>(cinfo->client_data);
    unsigned high = 0, low = 0;
    if (!NextByte(cinfo, high) || !NextByte(cinfo, low)) return FALSE;
    const unsigned length = high << 8 | low;
    if (length < 2) ERREXIT(cinfo, JERR_BAD_LENGTH);
    const size_t size = length - 2;
    const bool keep = d->markers->size() < kMaxJpegMarkersKept && d->marker_bytes + size <= kMaxJpegMarkerBytesKept;
    if (!keep) {
        ++d->markers_left_out;
        d->marker_bytes_left_out += size;
        if (size > 0) cinfo->src->skip_input_data(cinfo, static_cast<long>(size));
        return TRUE;
    }
    if (!AddMarker(d, cinfo->unread_marker, size)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->marker_bytes += size;
    uint8_t* out = d->markers->back().data.data();
    jpeg_source_mgr* src = cinfo->src;
    size_t done = 0;
    while (done < size) {
        if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo)) return FALSE;
        const size_t n = std::min(size - done, src->bytes_in_buffer);
        std::memcpy(out + done, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        done += n;
    }
    return TRUE;
}

// The markers a copy of the picture may carry: APP1 to APP15 but APP14 (the
// Adobe marker describes this data's colour transform, which the codec writes
// itself when it applies) and comments, whole.
void KeepMetadataMarkers(j_decompress_ptr cinfo) {
    for (int code = JPEG_APP0 + 1; code <= JPEG_APP0 + 15; ++code)
        if (code != kMarkerAPP14) jpeg_set_marker_processor(cinfo, code, KeepMarker);
    jpeg_set_marker_processor(cinfo, JPEG_COM, KeepMarker);
}

}  // namespace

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
    if (d->file_source != nullptr) d->cinfo.src = d->file_source;
    else SetMemorySource(&d->cinfo, d->source, data, size);
    if (d->markers != nullptr) KeepMetadataMarkers(&d->cinfo);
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


// Reads all rows into `rows` (32-bit $AARRGGBB rows of the output width).
// Direct rows are written by the codec in place; the other kinds go through
// `scratch` (one row of codec samples) and are converted with `lut`.
bool ReadRowsGuarded(Decoder* d, uint32_t* const* rows, RowKind kind, JSAMPLE* scratch, const uint32_t* lut,
                     RowSink sink, void* sink_context) {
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
            if (jpeg_read_scanlines(&c, &row, 1) == 1 && sink != nullptr) sink(sink_context, y, rows[y]);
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
        if (sink != nullptr) sink(sink_context, y, out);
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

}  // namespace platform::jpeg_detail
