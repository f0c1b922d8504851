// TMetafile: a registered picture kind with no renderer on this platform.
// It keeps a size so code that lays pictures out can use it, draws nothing,
// and refuses to load with a clear error.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pictures/graphics.h"

namespace platform {

class TMetafile : public TGraphic {
public:
    const char* ClassName() const override { return "TMetafile"; }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetWidth(int32_t value) { width_ = value < 0 ? 0 : value; Changed(); }
    void SetHeight(int32_t value) { height_ = value < 0 ? 0 : value; Changed(); }
    void Assign(TPersistent* Source) override;
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TMetafile>(); }

    void Draw(TCanvas*, const TRect&) override {}
    // Raises EInvalidGraphic "Metafile pictures cannot be read on this platform".
    void LoadFromStream(TStream* stream) override;
    // Raises EInvalidGraphic "Metafile pictures cannot be written on this platform".
    void SaveToStream(TStream* stream) override;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace platform
