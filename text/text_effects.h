// Outline, shadow and box for antialiased text: what makes a caption
// readable on a busy or bright photo. They are drawn with the text as one
// layer (box, then shadow, then outline, then the glyphs) that is blended
// onto the target once with the text colour's opacity, so an outline never
// shows through a half-transparent glyph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/color32.h"
#include "platform/base/errors.h"

namespace picture {

class TBitmap32;

struct TTextEffects {
    // Outline: a band of OutlineWidth pixels around the glyphs, outside them
    // only (the glyphs keep their shape), antialiased at its edge. With
    // OutlinePercent the width is that percentage of the line height. 0: none.
    double OutlineWidth = 0;
    bool OutlinePercent = false;
    TColor32 OutlineColor = 0xFF000000;  // #AARRGGBB
    // Shadow: the glyphs' (and outline's) silhouette moved by (ShadowX,
    // ShadowY) pixels and softened by three box blurs of ShadowBlur pixels
    // each way.
    bool Shadow = false;
    int32_t ShadowX = 2, ShadowY = 2;
    int32_t ShadowBlur = 2;
    TColor32 ShadowColor = 0xA0000000;
    // Box: a filled rectangle behind the lines' extents, BoxPadding pixels
    // larger on every side.
    bool Box = false;
    int32_t BoxPadding = 6;
    TColor32 BoxColor = 0x80000000;

    bool Any() const { return OutlineWidth > 0 || Shadow || Box; }
};

// The working memory the effects may take for one caption, in bytes: the
// layer and its helpers cover the caption's pixels on the target and the
// effects' reach around them.
inline constexpr int64_t kTextEffectsBudget = int64_t{256} << 20;

// An effect that would need more memory than kTextEffectsBudget; Effect
// names it ("outline", "shadow" or "box").
class ETextEffectTooLarge : public platform::Exception {
public:
    ETextEffectTooLarge(const std::string& Effect, const std::string& Message)
        : platform::Exception(Message), Effect_(Effect) {}
    const std::string& Effect() const { return Effect_; }

private:
    std::string Effect_;
};

// As TBitmap32::RenderText and RenderTextW, with the effects. Without any
// effect they draw exactly what RenderText draws.
void RenderTextWithEffects(TBitmap32* Target, int32_t X, int32_t Y, const std::string& Text, int32_t AALevel,
                           TColor32 Color, const TTextEffects& Effects);
void RenderTextWithEffectsW(TBitmap32* Target, int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel,
                            TColor32 Color, const TTextEffects& Effects);

// Helpers of the effects, for tests. Blurs a w x h plane of values in place
// with three box blurs of `radius` pixels each way, horizontally then
// vertically (values outside the plane count as 0).
void TextBoxBlur3(std::vector<float>& plane, int32_t w, int32_t h, int32_t radius);
// Squared Euclidean distance from every pixel of a w x h plane to the nearest
// pixel where `ink` is true (a large value when there is none).
void TextDistanceSquared(const std::vector<uint8_t>& ink, int32_t w, int32_t h, std::vector<float>& out);

}  // namespace picture
