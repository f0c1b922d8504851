// TPNGImage: a PNG picture through libpng, held as 32-bit straight-alpha
// pixels ($AARRGGBB in a 32-bit platform bitmap). Every PNG colour type and
// bit depth is read (grey 1/2/4/8/16, grey with alpha, palette with or
// without tRNS, RGB, RGBA, interlaced or not): transparency becomes alpha,
// 16-bit samples are rounded to 8. Gamma, colour profile and text chunks are
// not applied (they are skipped unread); an animated PNG gives its default
// image. Saving writes 8-bit RGBA, non-interlaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pictures/graphics.h"

namespace platform {

class TBitmap;

class TPNGImage : public TGraphic {
public:
    TPNGImage();
    ~TPNGImage() override;
    const char* ClassName() const override { return "TPNGImage"; }

    int32_t Width() const override;
    int32_t Height() const override;
    // Another PNG picture or a platform bitmap (its pixels as they are).
    void Assign(TPersistent* Source) override;
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TPNGImage>(); }

    // The pixels, a 32-bit bitmap (pf32bit), or null when empty; a picture
    // loaded from a file is decoded here first (raising what decoding
    // raises).
    TBitmap* Bitmap() const;
    // A picture loaded from a file and not decoded yet: decodes it straight
    // into `target` (Width() x Height() pixels, rows without gaps, as the
    // 32-bit bitmap would hold them) and returns true, with no bitmap made.
    // False (nothing written) for any other picture. On a failure the
    // target holds what was decoded.
    bool DecodeInto(uint32_t* target);
    // Replaces the picture by a copy of width x height pixels ($AARRGGBB,
    // rows `stride` pixels apart).
    void SetPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride);

    // Copies the pixels, alpha included, into rect (stretched nearest when
    // the sizes differ), as a 32-bit bitmap draws.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // PNG data from the stream's position, read a block at a time up to the
    // image's last row (what follows is never read, and compressed data past
    // the last row is not inflated); a chunk longer than 8 MiB other than
    // image data is refused from its length. Raises EInvalidGraphic
    // "PNG image is not valid (reason)" for data libpng refuses (not a PNG,
    // truncated image data, a bad CRC in a critical chunk, ...) and the
    // picture size error of graphics.h before any pixel is decoded; on a
    // failure the old picture stays.
    void LoadFromStream(TStream* stream) override;
    // Reads the header (the size is checked against the limits here) and
    // keeps the file open; the pixels are decoded when first wanted, from
    // the file, as LoadFromStream decodes them. Errors in the data show then.
    void LoadFromFile(const std::string& file_name) override;
    // 8-bit RGBA PNG data; nothing for an empty picture.
    void SaveToStream(TStream* stream) override;
    // Refuses (EInvalidGraphic) to replace a file with an empty picture.
    void SaveToFile(const std::string& file_name) override;

private:
    void BitmapNeeded() const;

    mutable std::unique_ptr<TBitmap> bitmap_;
    // A file whose pixels are not decoded yet, and the size its header gives.
    mutable std::unique_ptr<TStream> pending_;
    int32_t pending_width_ = 0, pending_height_ = 0;
};

// Registers "png" ("Portable Network Graphics") with the picture loader.
// Call once after start-up; later calls do nothing.
void RegisterPNGImage();

}  // namespace platform
