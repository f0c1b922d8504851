#include "app/common/stamp_preview.h"

#include <algorithm>
#include <cmath>

#include "platform/text/font.h"

namespace app {

using picture::TBitmap32;

namespace {

int32_t Scaled(int32_t extent, float scale) {
    if (extent <= 0) return 0;
    const double v = std::nearbyint(double(extent) * double(scale));
    return static_cast<int32_t>(std::clamp(v, 1.0, double(INT32_MAX)));
}

int32_t ScaledPosition(int32_t position, float scale) {
    return static_cast<int32_t>(std::lround(double(position) * double(scale)));
}

// `from` shrunk into `to` through the engine's stretched drawing, as a view
// at that scale draws it.
void Shrink(TBitmap32& from, float scale, TBitmap32* to) {
    to->SetSize(Scaled(from.Width(), scale), Scaled(from.Height(), scale));
    if (to->Empty()) return;
    const picture::TDrawMode mode = from.DrawMode();
    from.SetDrawMode(picture::dmOpaque);
    from.DrawTo(to, platform::TRect{0, 0, to->Width(), to->Height()});
    from.SetDrawMode(mode);
}

}  // namespace

void TStampPreview::Draw(TBitmap32& loaded, TBitmap32& overlay, uint64_t generation, float scale,
                         const TStampSettings& stamp, const std::vector<TForm1::Handler>& steps, TBitmap32* out) {
    if (generation != generation_ || scale != scale_) {
        photo_.SetStretchFilter(loaded.StretchFilter());
        Shrink(loaded, scale, &photo_);
        overlay_.SetStretchFilter(picture::sfLinear);
        Shrink(overlay, scale, &overlay_);
        generation_ = generation;
        scale_ = scale;
    }
    out->SetSize(photo_.Width(), photo_.Height());
    if (out->Empty()) return;
    picture::MoveLongword(photo_.Bits(), out->Bits(), photo_.Width() * photo_.Height());
    // The overlay the merges draw, keyed as the commands key it.
    keyed_.SetSize(overlay_.Width(), overlay_.Height());
    if (!overlay_.Empty()) picture::MoveLongword(overlay_.Bits(), keyed_.Bits(), overlay_.Width() * overlay_.Height());
    keyed_.SetDrawMode(picture::dmBlend);
    keyed_.SetMasterAlpha(stamp.Opacity);
    for (const TForm1::Handler step : steps) {
        if (step == &TForm1::BtnWriteClick) {
            platform::TFont* font = out->Font();
            font->SetName(stamp.FontName);
            font->SetSize(std::max(1, static_cast<int32_t>(std::lround(stamp.FontSize * double(scale)))));
            font->SetStyle(font->Style() | platform::fsBold);
            out->RenderText(ScaledPosition(stamp.TextX, scale), ScaledPosition(stamp.TextY, scale), stamp.Text,
                            stamp.TextLevel, stamp.TextColor);
        } else if (step == &TForm1::BtnImageMergeClick || step == &TForm1::BtnTransferClick) {
            if (step == &TForm1::BtnTransferClick) MakeColorTransparent(&keyed_, stamp.KeyColor);
            if (!keyed_.Empty())
                out->Draw(ScaledPosition(stamp.OverlayX, scale), ScaledPosition(stamp.OverlayY, scale), &keyed_);
        }
    }
}

}  // namespace app
