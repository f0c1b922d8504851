// The stretched-drawing routines on AVX2.
#include "transform/stretch_packed.h"

namespace picture::stretch_detail {

bool BindStretchAVX2() noexcept { return true; }

}  // namespace picture::stretch_detail
