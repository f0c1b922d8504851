// JPEG a band of rows at a time: a reader that decodes a file's rows as they
// are asked for, and a writer that compresses rows into a stream as they
// come, so a program can pass a photo of any size through while holding a
// few rows of it. The pixels are those TJPEGImage gives: the reader decodes
// with a new picture's settings (the floating-point transform, smoothing,
// grey through the 236-level colour map, CMYK and YCCK converted as
// TJPEGImage converts them) and the writer compresses as CompressPixels does
// with the given quality, so the same rows give the same bytes. Errors are
// those of TJPEGImage (EJPEG "JPEG error #<code>", the scan caps); an error
// of the stream (reading the file, writing the copy) is raised as the stream
// raised it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/pictures/jpeg_metadata.h"

namespace platform {

class TStream;

class TJPEGBandReader {
public:
    // Opens the file and reads its header (and, with keep_markers, its
    // metadata markers as TJPEGImage::Markers lists them). Checks nothing
    // against the picture limits: the caller knows what it will hold.
    TJPEGBandReader(const std::string& file_name, bool keep_markers);
    ~TJPEGBandReader();
    TJPEGBandReader(const TJPEGBandReader&) = delete;
    TJPEGBandReader& operator=(const TJPEGBandReader&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    uint64_t FileSize() const;
    // Several scans (progressive, or components in scans of their own): the
    // codec keeps every coefficient of the image until the last scan is read.
    bool MultiScan() const;
    // The bytes of that whole-image coefficient buffer (0 for a single scan).
    uint64_t CoefficientBytes() const;
    // The bytes the codec holds for its own rows (sampling, colour
    // conversion), about, for a budget.
    uint64_t RowBufferBytes() const;
    const TJPEGMarkers& Markers() const;
    // The markers left out past the limits TJPEGImage keeps (count, bytes).
    std::pair<uint32_t, uint64_t> MarkersLeftOut() const;

    // Starts decompressing. A file of several scans is read to its end here
    // (its later scans' errors arise here).
    void Start();
    // Decodes the next rows, at most `count`, into rows[0..] (32-bit
    // $AARRGGBB pixels, opaque, Width() of them each). Returns how many.
    int32_t ReadRows(uint32_t* const* rows, int32_t count);
    // After the last row: reads the rest of the data up to the end of the image.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TJPEGBandWriter {
public:
    // Starts a JPEG of width x height pixels at `quality` (1 to 100) into
    // `out`, the markers written after the codec's own header markers.
    TJPEGBandWriter(TStream* out, int32_t width, int32_t height, int quality, const TJPEGMarkers& markers);
    ~TJPEGBandWriter();
    TJPEGBandWriter(const TJPEGBandWriter&) = delete;
    TJPEGBandWriter& operator=(const TJPEGBandWriter&) = delete;

    // The next `count` rows, top first (bytes blue, green, red, alpha; the
    // alpha is not stored).
    void WriteRows(const uint32_t* const* rows, int32_t count);
    // After the last row: writes the end of the image.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
