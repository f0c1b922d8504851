// The overlay picture in its stored form (width, height, then the pixels from
// the top row down), built into the program from assets/overlay.dat.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

const uint8_t* OverlayData();
size_t OverlayDataSize();

}  // namespace app
