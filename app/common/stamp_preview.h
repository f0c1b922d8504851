// The stamp previewed at the size a zoomed-out view shows the photo: the
// loaded photo shrunk once (as the view shrinks it) and the commands run on
// that small copy by a main window of its own, with the stamp's pixel
// lengths scaled (sizes relative to the photo scale by themselves), so that
// a setting dragged on a large photo is followed at once. The full-size photo
// is redrawn afterwards; this picture is only shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/common/unit1.h"
#include "bitmap/bitmap32.h"

namespace app {

// `stamp` with its lengths in pixels multiplied by `scale` (positions, the
// font size in points), for drawing on the photo shrunk by `scale`.
TStampSettings ScaledStamp(const TStampSettings& stamp, float scale);

class TStampPreview {
public:
    TStampPreview();
    ~TStampPreview();

    // Runs `steps` (write, merge, keyed) with ScaledStamp(stamp, scale) on
    // the photo `loaded` shrunk by `scale` (0 < scale < 1) with its stretch
    // filter to Round(w * scale) x Round(h * scale) (as TImage32 sizes a
    // scaled view), the overlay taken from `overlay` (as it was when the
    // photo was loaded), and returns the picture. The shrunk photo and
    // overlay are kept for the next call with the same pictures and scale
    // (`generation` tells a new picture from a changed one). Notices and
    // errors of the commands are dropped: the full-size redraw shows them.
    picture::TBitmap32* Draw(picture::TBitmap32& loaded, picture::TBitmap32& overlay, uint64_t generation, float scale,
                             const TStampSettings& stamp, const std::vector<TForm1::Handler>& steps);

private:
    class Silent;
    std::unique_ptr<Silent> ui_;
    std::unique_ptr<TForm1> form_;
    picture::TBitmap32 photo_;
    picture::TBitmap32 overlay_;
    uint64_t generation_ = 0;
    float scale_ = 0.0f;
};

}  // namespace app
