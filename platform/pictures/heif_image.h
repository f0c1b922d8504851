// THEIFImage: the primary picture of a HEIF file through libheif: HEIC (HEVC
// through libde265), AVIF (AV1 through dav1d or libaom) and other HEIF
// brands whose codec libheif has. The container's rotation and mirror are
// applied as libheif applies them, alpha is kept, 10- and 12-bit pictures are
// rounded to 8 bits. A picture whose colour is described by an nclx box with
// other primaries or transfer than sRGB's is converted to sRGB through Little
// CMS; an ICC profile is left to the pixels it describes and carried in
// Markers(). Its EXIF (Orientation set to 1: the pixels are upright) and XMP
// are carried too. Reading only: saving raises EInvalidGraphic.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pictures/raster_image.h"

namespace platform {

class THEIFImage : public TRasterImage {
public:
    const char* ClassName() const override { return "THEIFImage"; }
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<THEIFImage>(); }

    // HEIF data from the stream's position to its end. Raises
    // EInvalidGraphic "HEIF image is not valid (reason)" for data libheif
    // refuses, "HEIF image cannot be decoded: this libheif has no HEVC
    // decoder" (or AV1) when the codec is missing, and the size and memory
    // errors of graphics.h from the primary picture's header, before any
    // pixel is decoded; libheif's own security limits stay on. On a failure
    // the old picture stays.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
};

// True for the first bytes of a HEIF file: an "ftyp" box whose brands name
// a HEIF still picture (heic, heix, mif1, avif, ...).
bool IsHEIFSignature(const uint8_t* head, size_t size);

// Registers "heic", "heif", "hif" and "avif" with the picture loader. Call
// once after start-up; later calls do nothing.
void RegisterHEIFImage();

}  // namespace platform
