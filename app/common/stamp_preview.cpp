/*
 * Builds a zoomed-out preview of the stamp by running the stamp commands on a small copy of the
 * photo. Draw shrinks the loaded photo and the overlay once and keeps them until the generation or
 * the scale changes. Each call copies them into a private TForm1 whose notices, warnings and
 * errors are dropped. It then scales the stamp's pixel lengths with ScaledStamp and replays the
 * given handlers on that copy.
 */
#include "app/common/stamp_preview.h"

#include <algorithm>
#include <cmath>

namespace app {

using picture::TBitmap32;

namespace {

// A non-positive extent gives 0; any other result is rounded and kept at 1 or more. For example, 3
// at scale 0.1 rounds to 0 and becomes 1.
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
    // `from` belongs to the caller, so its draw mode is put back after the opaque stretch.
    const picture::TDrawMode mode = from.DrawMode();
    from.SetDrawMode(picture::dmOpaque);
    from.DrawTo(to, platform::TRect{0, 0, to->Width(), to->Height()});
    from.SetDrawMode(mode);
}

void CopyInto(TBitmap32& from, TBitmap32* to) {
    to->SetSize(from.Width(), from.Height());
    // The count is in pixels, and the copy is skipped for an empty source.
    if (!from.Empty()) picture::MoveLongword(from.Bits(), to->Bits(), from.Width() * from.Height());
}

}  // namespace

class TStampPreview::Silent : public TUserInterface {
public:
    void ShowNotice(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void ShowWarning(const std::string&) override {}
};

TStampSettings ScaledStamp(const TStampSettings& stamp, float scale) {
    TStampSettings s = stamp;
    s.TextX = ScaledPosition(stamp.TextX, scale);
    s.TextY = ScaledPosition(stamp.TextY, scale);
    s.FontSize = std::max(1, static_cast<int32_t>(std::lround(stamp.FontSize * double(scale))));
    s.OverlayX = ScaledPosition(stamp.OverlayX, scale);
    s.OverlayY = ScaledPosition(stamp.OverlayY, scale);
    // Lengths relative to the photo scale with it by themselves.
    TStampLayout& l = s.Layout;
    // Percent lengths are left as they are.
    if (!l.Margin.percent) l.Margin.value *= scale;
    if (l.TextWidth && !l.TextWidth->percent) l.TextWidth->value *= scale;
    if (l.OverlayTile && !l.OverlayTile->percent) l.OverlayTile->value *= scale;
    picture::TTextEffects& e = s.TextEffects;
    if (!e.OutlinePercent) e.OutlineWidth *= scale;
    e.ShadowX = ScaledPosition(e.ShadowX, scale);
    e.ShadowY = ScaledPosition(e.ShadowY, scale);
    e.ShadowBlur = ScaledPosition(e.ShadowBlur, scale);
    e.BoxPadding = ScaledPosition(e.BoxPadding, scale);
    return s;
}

TStampPreview::TStampPreview() = default;
TStampPreview::~TStampPreview() = default;

TBitmap32* TStampPreview::Draw(TBitmap32& loaded, TBitmap32& overlay, uint64_t generation, float scale,
                               const TStampSettings& stamp, const std::vector<TForm1::Handler>& steps) {
    if (!form_) {
        ui_ = std::make_unique<Silent>();
        form_ = std::make_unique<TForm1>(*ui_);
    }
    // A cache miss on either the generation or the scale reshrinks both pictures.
    if (generation != generation_ || scale != scale_) {
        photo_.SetStretchFilter(loaded.StretchFilter());
        Shrink(loaded, scale, &photo_);
        overlay_.SetStretchFilter(picture::sfLinear);
        Shrink(overlay, scale, &overlay_);
        generation_ = generation;
        scale_ = scale;
    }
    TBitmap32* photo = form_->Photo();
    // The photo and overlay are copied on every call because the steps draw over the form's
    // bitmaps, and this keeps the cached shrunk copies untouched.
    CopyInto(photo_, photo);
    CopyInto(overlay_, form_->Overlay());
    form_->Stamp = ScaledStamp(stamp, scale);
    // Each step runs through Click, so a failing step goes to Silent and the steps after it still
    // run.
    for (const TForm1::Handler step : steps) form_->Click(step);
    return photo;
}

}  // namespace app
