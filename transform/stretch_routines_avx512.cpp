// The stretched-drawing routines on AVX-512.
#include "transform/stretch_packed.h"

namespace picture::stretch_detail {

bool BindStretchAVX512() noexcept { return true; }

}  // namespace picture::stretch_detail
