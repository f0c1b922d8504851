// The stipple pattern of TBitmap32: a running sequence of colours along a
// line. StippleCounter is a position in the pattern measured in pattern
// entries; between two entries the colour is their mix.
#include <cmath>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"

namespace picture {

void TBitmap32::SetStipple(const TArrayOfColor32& NewStipple) {
    StippleCounter = 0;
    StipplePattern = NewStipple;
}

void TBitmap32::SetStipple(std::initializer_list<TColor32> NewStipple) {
    StippleCounter = 0;
    StipplePattern.assign(NewStipple.begin(), NewStipple.end());
}

void TBitmap32::AdvanceStippleCounter(float LengthPixels) {
    const auto n = static_cast<float>(StipplePattern.size());
    if (StipplePattern.empty()) return;
    const float delta = LengthPixels * StippleStep;
    if (delta != 0) {
        StippleCounter += delta;
        StippleCounter -= n * std::floor(StippleCounter / n);
    }
}

TColor32 TBitmap32::GetStippleColor() {
    const size_t count = StipplePattern.size();
    if (count == 0) return 0xFF000000;
    const auto n = static_cast<float>(count);
    float counter = StippleCounter;
    // The counter is a public field: a value that is not finite would never
    // leave the loops below and one far outside the pattern would take
    // millions of steps, so those are first brought into range in one go.
    if (!std::isfinite(counter)) {
        counter = 0;
    } else if (std::fabs(counter) > 65536.0f * n) {
        counter = static_cast<float>(std::fmod(static_cast<double>(counter), static_cast<double>(n)));
    }
    while (counter >= n) counter -= n;
    while (counter < 0) counter += n;

    // Round(counter - 0.5) with halves to even; the rounding of the float
    // subtraction may give count just below the top, so the index is capped.
    size_t i = static_cast<size_t>(std::nearbyint(counter - 0.5f));
    if (i >= count) i = count - 1;
    const auto f = static_cast<int32_t>(std::nearbyint((counter - static_cast<float>(i)) * 255.0f));
    TColor32 result = StipplePattern[i];
    if (f != 0) {
        const TColor32 next = StipplePattern[i + 1 == count ? 0 : i + 1];
        result = COMBINE_REG[CombineMode_](result, next, static_cast<uint32_t>(255 - f));
        EMMS();
    }
    StippleCounter = counter + StippleStep;
    return result;
}

}  // namespace picture
