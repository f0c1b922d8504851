// The stretched-drawing routines on SSE2.
#include "transform/stretch_packed.h"

namespace picture::stretch_detail {

bool BindStretchSSE2() noexcept {
    StretchLinearMix = StretchLinearMixPacked;
    StretchLinearRow = StretchLinearRowPacked;
    return true;
}

}  // namespace picture::stretch_detail
