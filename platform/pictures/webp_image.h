// TWebPImage: a WebP picture through libwebp: lossy or lossless, with or
// without alpha; an animation gives its first frame (the whole canvas).
// Saving writes lossless WebP by default (every pixel and alpha as they are),
// or lossy WebP at a quality when one is set; alpha is kept either way.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pictures/raster_image.h"

namespace platform {

class TWebPImage : public TRasterImage {
public:
    const char* ClassName() const override { return "TWebPImage"; }
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TWebPImage>(); }

    // 0: lossless (the default); 1 to 100: lossy at that quality.
    int Quality() const { return quality_; }
    void SetQuality(int value) { quality_ = value < 0 ? 0 : value > 100 ? 100 : value; }

    // WebP data from the stream's position to its end. Raises
    // EInvalidGraphic "WebP image is not valid (reason)" for data libwebp
    // refuses, and the size and memory errors of graphics.h from the header,
    // before any pixel is decoded; on a failure the old picture stays. The
    // EXIF, XMP and ICC chunks become Markers().
    void LoadFromStream(TStream* stream) override;
    // WebP data; nothing for an empty picture.
    void SaveToStream(TStream* stream) override;
    // Refuses (EInvalidGraphic) to replace a file with an empty picture.
    void SaveToFile(const std::string& file_name) override;

private:
    int quality_ = 0;
};

// True for the first bytes of a WebP file ("RIFF", size, "WEBP").
bool IsWebPSignature(const uint8_t* head, size_t size);

// Registers "webp" ("WebP Image") with the picture loader. Call once after
// start-up; later calls do nothing.
void RegisterWebPImage();

}  // namespace platform
