// TTIFFImage: the first page of a TIFF picture through libtiff: 1- to 16-bit
// grey, RGB and RGBA (alpha associated or not), palette, YCbCr and CMYK
// (converted to RGB), in strips or tiles, with any compression libtiff reads.
// 16-bit samples are reduced to 8. Reading only: saving raises
// EInvalidGraphic.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pictures/raster_image.h"

namespace platform {

class TTIFFImage : public TRasterImage {
public:
    const char* ClassName() const override { return "TTIFFImage"; }
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TTIFFImage>(); }

    // TIFF data from the stream's position to its end. Raises
    // EInvalidGraphic "TIFF image is not valid (reason)" for data libtiff
    // refuses or cannot turn into RGBA, and the size and memory errors of
    // graphics.h from the first page's header, before any pixel is decoded;
    // on a failure the old picture stays.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;

};

// True for the first bytes of a TIFF file ("II*\0", "MM\0*", or BigTIFF's).
bool IsTIFFSignature(const uint8_t* head, size_t size);

// Registers "tif" and "tiff" ("TIFF Image") with the picture loader. Call
// once after start-up; later calls do nothing.
void RegisterTIFFImage();

}  // namespace platform
