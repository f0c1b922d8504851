// The stamp previewed at the size a zoomed-out view shows the photo: the
// loaded photo shrunk once (as the view shrinks it) and the commands drawn on
// that small copy with their positions and sizes scaled, so that a setting
// dragged on a large photo is followed at once. The full-size photo is
// redrawn afterwards; this picture is only shown.
#pragma once

#include <cstdint>
#include <vector>

#include "app/common/unit1.h"
#include "bitmap/bitmap32.h"

namespace app {

class TStampPreview {
public:
    // Draws into `out` (made Round(w * scale) x Round(h * scale), as
    // TImage32 sizes a scaled view) the photo `loaded` shrunk by `scale`
    // (0 < scale < 1) with the view's stretch filter, then `steps` (write,
    // merge, keyed) with `stamp` at that scale, the overlay taken from
    // `overlay` (as it was when the photo was loaded). The shrunk photo and
    // overlay are kept for the next call with the same pictures and scale
    // (`generation` tells a new picture from a changed one).
    void Draw(picture::TBitmap32& loaded, picture::TBitmap32& overlay, uint64_t generation, float scale,
              const TStampSettings& stamp, const std::vector<TForm1::Handler>& steps, picture::TBitmap32* out);

private:
    picture::TBitmap32 photo_;
    picture::TBitmap32 overlay_;
    picture::TBitmap32 keyed_;
    uint64_t generation_ = 0;
    float scale_ = 0.0f;
};

}  // namespace app
