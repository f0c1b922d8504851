// The JPEG codec's pieces behind TJPEGImage, shared by its source files and
// by nothing else: the error manager (jpeg_errors.cpp), decoding from memory
// (jpeg_decode.cpp), the limits a file is checked against before it costs
// anything (jpeg_limits.cpp) and encoding into memory (jpeg_encode.cpp).
//
// libjpeg is C: an exception must not unwind through it. A fatal error jumps
// back to the guarded call that started the codec work (each *Guarded
// function calls setjmp and holds no object with a destructor), which
// reports the message code; the C++ caller then raises EJPEG. Warnings and
// messages are dropped: the codec decodes what it can.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <jpeglib.h>
}

#include "platform/pictures/jpeg_image.h"

namespace platform {

class TStream;

namespace jpeg_detail {

// --- Error manager (jpeg_errors.cpp) --------------------------------------------

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void InitErrorManager(ErrorManager& manager);
[[noreturn]] void RaiseJpegError(int code);
// What a file that is not a JPEG looks like from its first bytes, for the
// error that says so: "it starts like a BMP", or the bytes themselves.
std::string DescribeStart(const uint8_t* data, size_t size);

// --- Decoding (jpeg_decode.cpp) ----------------------------------------------------

struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
};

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
    // Where ReadHeader keeps the metadata markers (null: skipped), with the
    // ones left out past the limits counted.
    TJPEGMarkers* markers = nullptr;
    uint64_t marker_bytes = 0;
    uint32_t markers_left_out = 0;
    uint64_t marker_bytes_left_out = 0;
    jpeg_source_mgr* file_source = nullptr;  // where the data comes from instead of memory (a band reader's file)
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

// Creates the decoder and reads the header. False: d->code holds the error.
bool ReadHeaderGuarded(Decoder* d, const uint8_t* data, size_t size);
bool StartDecompressGuarded(Decoder* d, const DecodeOptions* o);

enum class RowKind { Direct, Indexed, Cmyk, AdobeCmyk };

// Reads all rows into `rows` (32-bit $AARRGGBB rows of the output width).
// Direct rows are written by the codec in place; the other kinds go through
// `scratch` (one row of codec samples) and are converted with `lut`.
// With `sink` set, each row is handed to it once complete (rows may then all
// point to one scratch row); it must not throw.
using RowSink = void (*)(void* context, JDIMENSION y, const uint32_t* row);
bool ReadRowsGuarded(Decoder* d, uint32_t* const* rows, RowKind kind, JSAMPLE* scratch, const uint32_t* lut,
                     RowSink sink = nullptr, void* sink_context = nullptr);
// A decoding error: the scan cap's own message, or the codec's code.
[[noreturn]] void RaiseDecodeError(const Decoder& d);

// --- Limits (jpeg_limits.cpp) ------------------------------------------------------

// Each scan is a pass over the blocks of its components, whatever its data
// holds: the blocks of all scans together may come to this many times the
// blocks of the image (a usual progressive file makes about 5 passes).
constexpr uint64_t kMaxScanPasses = 64;

// The codec's progress monitor while decoding: stops a file with more scans
// than the cap, or scans that would make more passes over the image than any
// real file needs, before they cost a pass each.
void ScanMonitor(j_common_ptr common);
// The bytes decoding takes beyond a few rows: the decoded pixels and, for a
// file of several scans, the codec's whole-image coefficient buffer.
uint64_t DecodeMemory(const jpeg_decompress_struct& c, unsigned scale_denom);
unsigned ScaleDenominator(TJPEGScale scale);
// Reads JPEG data from the stream up to its end-of-image marker, checking
// the header against the pixel and memory limits before reading the scans.
TJPEGData ReadJpegData(TStream* stream, TJPEGScale scale);

// --- Encoding (jpeg_encode.cpp) ----------------------------------------------------

// --- Memory destination: 4,096-byte blocks appended to a byte vector -------------

constexpr size_t kBlockSize = 4096;

struct MemoryDestination {
    jpeg_destination_mgr pub;
    TJPEGData* out;
    JOCTET block[kBlockSize];
};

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
                     TJPEGData* out);

}  // namespace jpeg_detail
}  // namespace platform
