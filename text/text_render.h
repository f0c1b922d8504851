// Helpers of the antialiased text renderer (TBitmap32::RenderText and
// RenderTextW): the font quality switch, the block average of an enlarged mask
// and the conversion of a white-on-black mask into coloured coverage.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"

namespace platform {
class TFont;
}

namespace picture {

class TBitmap32;

// Rebuilds the font's handle from its attributes with DEFAULT_QUALITY when
// Smooth, NONANTIALIASED_QUALITY otherwise, and installs it (the font fires its
// change event). A font named "Default" takes the platform's default face name.
void SetFontQuality(platform::TFont* Font, bool Smooth);

// Dst pixel (i, j) := Color + (average blue byte of the 2^N x 2^N block of Src
// at (i * 2^N, j * 2^N), truncated) << 24. Color has a zero alpha byte; N is
// 0..4; Src must hold (Dst width << N) x (Dst height << N) pixels at least,
// otherwise EInvalidOperation is raised and nothing is written.
void TextScaleDown(TBitmap32* Dst, TBitmap32* Src, int32_t N, TColor32 Color);

// Every pixel that is not 0 becomes Color + (its blue byte << 24); pixels equal
// to 0 stay 0. Color has a zero alpha byte.
void TextBlueToAlpha(TBitmap32* Bitmap, TColor32 Color);

}  // namespace picture
