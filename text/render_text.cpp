// Antialiased text: the text is drawn white on transparent black into a
// mask — at the normal size with a monochrome font (level 0) or at 2, 4, 8 or
// 16 times the size (levels 1 to 4) — the mask's blue byte becomes the alpha
// of a bitmap in the text colour (averaged over 2^N x 2^N blocks for the
// enlarged mask, whose block sums the platform works out without drawing it),
// and that bitmap is blended onto the target with the colour's alpha byte as
// its master alpha.
#include "text/text_render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/pictures/bitmap.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "platform/text/text_coverage.h"

namespace picture {

namespace {

constexpr int32_t kMaxLevel = 4;
constexpr int32_t kMaxEnlargedLine = 32767;

bool IsDefaultName(const std::string& name) {
    static constexpr char kDefault[] = "default";
    if (name.size() != sizeof(kDefault) - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + 32) : name[i];
        if (c != kDefault[i]) return false;
    }
    return true;
}

template <typename String>
String WithSpace(const String& text) {
    String measured = text;
    measured.push_back(static_cast<typename String::value_type>(' '));
    return measured;
}

void Out(TBitmap32& bitmap, const std::string& text) { bitmap.Textout(0, 0, text); }
void Out(TBitmap32& bitmap, const std::u16string& text) { bitmap.TextoutW(0, 0, text); }
TSize Extent(TBitmap32& bitmap, const std::string& text) { return bitmap.TextExtent(text); }
TSize Extent(TBitmap32& bitmap, const std::u16string& text) { return bitmap.TextExtentW(text); }
TSize Extent(platform::TCanvas& canvas, const std::string& text) { return canvas.TextExtent(text); }
TSize Extent(platform::TCanvas& canvas, const std::u16string& text) { return canvas.TextExtentW(text); }

int32_t Length(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)); }
void BlockSums(platform::HFONT font, const std::string& text, int32_t width, int32_t height, int32_t level,
               TBitmap32& sums, platform::TextColourSums& colour) {
    platform::TextBlockSumsA(font, text.data(), Length(text.size()), width, height, level, sums.Bits(), sums.Width(),
                             &colour);
}
void BlockSums(platform::HFONT font, const std::u16string& text, int32_t width, int32_t height, int32_t level,
               TBitmap32& sums, platform::TextColourSums& colour) {
    platform::TextBlockSumsW(font, text.data(), Length(text.size()), width, height, level, sums.Bits(), sums.Width(),
                             &colour);
}

// A block's pixel where colour glyphs lie: the text colour over the
// coverage that is not theirs and their own premultiplied colours, made
// straight again; the alpha is the block's average coverage as elsewhere.
TColor32 MixedBlock(uint32_t sum, const uint32_t* colour, int32_t level, TColor32 text) {
    const uint32_t alpha = (sum >> level) >> level;
    if (sum == 0) return text;
    const uint64_t own = sum > colour[3] ? sum - colour[3] : 0;  // the text's coverage
    TColor32 out = alpha << 24;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const uint64_t premultiplied = ((text >> shift) & 0xFF) * own + uint64_t{colour[c]} * 255;
        out |= static_cast<TColor32>(std::min<uint64_t>(premultiplied / sum, 255)) << shift;
    }
    return out;
}

// Level 1 to 4: the mask is the text drawn white on black in the shared
// measuring canvas's font, enlarged 2^N times, averaged down into
// `text_bitmap`. Only the mask's block sums are needed, and the platform
// works them out without drawing the mask: the same bytes as drawing it into
// a 32-bit bitmap and calling TextScaleDown, without the 4^N-times-larger
// bitmap (26 MB for the stamp caption at level 4).
template <typename String>
void RenderEnlarged(TBitmap32& target, TBitmap32& text_bitmap, const String& text, const String& measured,
                    int32_t level, TColor32 color) {
    platform::TCanvas* canvas = MeasureBitmap->Canvas();
    canvas->Lock();
    try {
        platform::TFont* font = canvas->Font();
        font->Assign(target.Font());
        // The enlarged font derives from the whole point size; its new handle
        // has the default (grey) quality.
        font->SetSize(static_cast<int32_t>(static_cast<uint32_t>(target.Font()->Size()) << level));
        const TSize extent = Extent(*canvas, measured);
        // Glyphs are rasterised straight into block sums only up to the
        // rasteriser's 32767-pixel span coordinates: a larger enlarged line is
        // refused before anything is drawn.
        if (extent.cy > kMaxEnlargedLine)
            throw platform::Exception("The text is too large for smoothing level " + std::to_string(level) +
                                      ": its enlarged lines would be " + std::to_string(extent.cy) +
                                      " pixels high, more than " + std::to_string(kMaxEnlargedLine) +
                                      "; use a smaller font size or a lower level");
        // One block more than fits, in whole blocks; logical shifts.
        const uint32_t width = ((static_cast<uint32_t>(extent.cx) >> level) + 1) << level;
        const uint32_t height = ((static_cast<uint32_t>(extent.cy) >> level) + 1) << level;
        // The mask's size (negative counts as 0). It is never made, so only
        // the text bitmap, 4^N times smaller, has to fit a bitmap's limits.
        const int32_t mask_width = std::max(static_cast<int32_t>(width), 0);
        const int32_t mask_height = std::max(static_cast<int32_t>(height), 0);
        text_bitmap.SetSize(mask_width >> level, mask_height >> level);
        if (!text_bitmap.Empty()) {
            // The sums land in the text bitmap's own pixels and become the
            // colour with the block's average (truncated) as alpha.
            platform::TextColourSums colour;  // where colour glyphs lie, when there are any
            BlockSums(font->Handle(), text, mask_width, mask_height, level, text_bitmap, colour);
            // Blocks under colour glyphs take their mixed colour; the rest the
            // text colour with the block's average as alpha.
            std::vector<TColor32> mixed(colour.sums.size() / 4);
            for (int32_t j = 0; j < colour.height && !mixed.empty(); ++j) {
                const TColor32* row = text_bitmap.ScanLine(colour.top + j) + colour.left;
                for (int32_t i = 0; i < colour.width; ++i) {
                    const size_t k = static_cast<size_t>(j) * static_cast<size_t>(colour.width) + static_cast<size_t>(i);
                    const uint32_t* c = colour.sums.data() + k * 4;
                    mixed[k] = c[3] != 0 ? MixedBlock(row[i], c, level, color) : color + (((row[i] >> level) >> level) << 24);
                }
            }
            TColor32* p = text_bitmap.Bits();
            const size_t count = static_cast<size_t>(text_bitmap.Width()) * static_cast<size_t>(text_bitmap.Height());
            for (size_t i = 0; i < count; ++i) p[i] = color + (((p[i] >> level) >> level) << 24);
            for (int32_t j = 0; j < colour.height && !mixed.empty(); ++j)
                std::copy_n(mixed.data() + static_cast<size_t>(j) * static_cast<size_t>(colour.width), colour.width,
                            text_bitmap.ScanLine(colour.top + j) + colour.left);
        }
    } catch (...) {
        canvas->Unlock();
        throw;
    }
    canvas->Unlock();
}

template <typename String>
void Render(TBitmap32& target, int32_t x, int32_t y, const String& text, int32_t level, TColor32 color) {
    if (target.Empty()) return;
    const uint32_t opacity = color >> 24;
    color &= 0x00FFFFFF;
    level = std::clamp(level, 0, kMaxLevel);
    // The space only widens the measured extent; the text drawn has none.
    const String measured = WithSpace(text);
    SetFontQuality(target.Font(), false);
    try {
        auto text_bitmap = std::make_unique<TBitmap32>();
        if (level == 0) {
            const TSize extent = Extent(target, measured);
            text_bitmap->SetSize(extent.cx, extent.cy);
            text_bitmap->SetFont(target.Font());
            text_bitmap->Clear(0);
            text_bitmap->Font()->SetColor(platform::clWhite);
            Out(*text_bitmap, text);
            TextBlueToAlpha(text_bitmap.get(), color);
        } else if (MeasureBitmap != nullptr) {
            RenderEnlarged(target, *text_bitmap, text, measured, level, color);
        }
        text_bitmap->SetDrawMode(dmBlend);
        text_bitmap->SetMasterAlpha(opacity);
        text_bitmap->SetCombineMode(target.CombineMode());
        text_bitmap->DrawTo(&target, x, y);
    } catch (...) {
        // A failed call does not leave the caller's font monochrome either.
        SetFontQuality(target.Font(), true);
        throw;
    }
    SetFontQuality(target.Font(), true);
}

}  // namespace

void TBitmap32::RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color) {
    Render(*this, X, Y, Text, AALevel, Color);
}

void TBitmap32::RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color) {
    Render(*this, X, Y, Text, AALevel, Color);
}

void SetFontQuality(platform::TFont* Font, bool Smooth) {
    if (Font == nullptr) return;
    platform::LOGFONTA lf;
    lf.lfHeight = Font->Height();
    lf.lfWidth = 0;
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    const platform::TFontStyles style = Font->Style();
    lf.lfWeight = (style & platform::fsBold) != 0 ? platform::FW_BOLD : platform::FW_NORMAL;
    lf.lfItalic = (style & platform::fsItalic) != 0 ? 1 : 0;
    lf.lfUnderline = (style & platform::fsUnderline) != 0 ? 1 : 0;
    lf.lfStrikeOut = (style & platform::fsStrikeOut) != 0 ? 1 : 0;
    lf.lfCharSet = Font->Charset();
    const std::string name = IsDefaultName(Font->Name()) ? platform::DefaultFontFaceName() : Font->Name();
    std::strncpy(lf.lfFaceName, name.c_str(), platform::LF_FACESIZE - 1);
    lf.lfFaceName[platform::LF_FACESIZE - 1] = 0;
    lf.lfQuality = Smooth ? platform::DEFAULT_QUALITY : platform::NONANTIALIASED_QUALITY;
    lf.lfOutPrecision = platform::OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = platform::CLIP_DEFAULT_PRECIS;
    switch (Font->Pitch()) {
        case platform::fpVariable: lf.lfPitchAndFamily = platform::VARIABLE_PITCH; break;
        case platform::fpFixed: lf.lfPitchAndFamily = platform::FIXED_PITCH; break;
        default: lf.lfPitchAndFamily = platform::DEFAULT_PITCH; break;
    }
    Font->SetHandle(platform::CreateFontIndirectA(&lf));
}

void TextScaleDown(TBitmap32* Dst, TBitmap32* Src, int32_t N, TColor32 Color) {
    if (Dst == nullptr || Src == nullptr || N < 0 || N > kMaxLevel)
        throw platform::EInvalidOperation("TextScaleDown: invalid arguments");
    const int32_t width = Dst->Width();
    const int32_t height = Dst->Height();
    if (Dst->Empty()) return;
    if ((int64_t{width} << N) > Src->Width() || (int64_t{height} << N) > Src->Height() || Src->Empty())
        throw platform::EInvalidOperation("TextScaleDown: the source is smaller than the destination's blocks");
    const int32_t block = 1 << N;
    // Column sums of one destination row's blocks; the mask is read once, row
    // by row, in memory order.
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int32_t j = 0; j < height; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t r = 0; r < block; ++r) {
            const TColor32* src = Src->ScanLine(j * block + r);
            for (int32_t i = 0; i < width; ++i, src += block) {
                uint32_t sum = 0;
                for (int32_t k = 0; k < block; ++k) sum += src[k] & 0xFF;
                sums[i] += sum;
            }
        }
        // Truncating division by the 4^N pixels of a block, as two shifts.
        TColor32* dst = Dst->ScanLine(j);
        for (int32_t i = 0; i < width; ++i) dst[i] = Color + (((sums[i] >> N) >> N) << 24);
    }
}

void TextBlueToAlpha(TBitmap32* Bitmap, TColor32 Color) {
    if (Bitmap == nullptr || Bitmap->Empty()) return;
    TColor32* p = Bitmap->Bits();
    const size_t count = static_cast<size_t>(Bitmap->Width()) * static_cast<size_t>(Bitmap->Height());
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != 0) p[i] = Color + ((p[i] & 0xFF) << 24);
    }
}

}  // namespace picture
