// TIcon: one image of a .ico file (the one nearest 32 x 32 with the most
// colours), drawn with its transparency: per-pixel alpha for 32-bit images
// that carry it, the AND mask otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pictures/graphics.h"

namespace platform {

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    const char* ClassName() const override { return "TIcon"; }

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void Assign(TPersistent* Source) override;
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TIcon>(); }

    // Blends the icon over rect of the canvas's device context (stretched,
    // nearest pixel, when the sizes differ).
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // A .ico stream; raises EInvalidGraphic "Icon image is not valid" when no
    // image in it can be read (PNG-compressed entries are passed over).
    void LoadFromStream(TStream* stream) override;
    // Writes the .ico data as loaded; nothing for an empty icon.
    void SaveToStream(TStream* stream) override;

    // Straight-alpha pixels $AARRGGBB, top-down.
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
    std::vector<uint8_t> file_;
};

}  // namespace platform
