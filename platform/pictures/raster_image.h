// TRasterImage: the common ground of the picture kinds that decode a whole
// file into 32-bit straight-alpha pixels ($AARRGGBB in a 32-bit platform
// bitmap) through a codec library: WebP, TIFF, HEIC/HEIF/AVIF. A kind may
// also carry the picture's metadata, as the JPEG markers a JPEG copy of it
// would hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_metadata.h"

namespace platform {

class TBitmap;
class TStream;

class TRasterImage : public TGraphic {
public:
    TRasterImage();
    ~TRasterImage() override;
    const char* ClassName() const override { return "TRasterImage"; }

    int32_t Width() const override;
    int32_t Height() const override;
    // The pixels, a 32-bit bitmap (pf32bit) with straight alpha, or null
    // when empty.
    TBitmap* Bitmap() const { return bitmap_.get(); }
    // Replaces the picture by a copy of width x height pixels ($AARRGGBB,
    // rows `stride` pixels apart); the metadata is dropped.
    void SetPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride);
    // Another picture of the same kind (pixels and metadata), or a platform
    // bitmap (its pixels as they are).
    void Assign(TPersistent* Source) override;
    // Copies the pixels, alpha included, into rect (stretched nearest when
    // the sizes differ), as a 32-bit bitmap draws.
    void Draw(TCanvas* canvas, const TRect& rect) override;

    // The picture's metadata as a JPEG copy carries it: EXIF (APP1, with
    // Orientation 1 when the pixels were turned upright while decoding), XMP
    // (APP1) and the ICC profile (APP2, split as needed). Empty for kinds
    // and files that have none.
    const TJPEGMarkers& Markers() const { return markers_; }

protected:
    // Takes decoded pixels (and metadata), and signals the change.
    void TakePixels(std::unique_ptr<TBitmap> bitmap, TJPEGMarkers markers = {});
    // A new 32-bit bitmap of width x height, rows not cleared.
    static std::unique_ptr<TBitmap> NewPixels(int32_t width, int32_t height);
    // The rest of the stream, read whole after checking that it fits the
    // memory budget together with `decoded_bytes` (what decoding will take).
    static std::vector<uint8_t> ReadRest(TStream* stream, uint64_t decoded_bytes);

private:
    std::unique_ptr<TBitmap> bitmap_;
    TJPEGMarkers markers_;
};

// A codec library's message made fit for an error line: control characters
// (a trailing line feed, anything a file smuggled in) become spaces, and the
// ends are trimmed.
std::string CodecMessage(const char* message);

// Splits an ICC profile over APP2 "ICC_PROFILE" markers (at most 65,519
// bytes each), as a JPEG carries it; none for an empty or over-long profile
// (more than 255 markers).
TJPEGMarkers IccProfileMarkers(const uint8_t* profile, size_t size);

}  // namespace platform
