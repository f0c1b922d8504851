// Text layout and drawing: the input's first byte picks the font, size,
// style and smoothing level, the rest is the caption (UTF-8, or UTF-16 when
// the byte says so), measured, drawn plain and clipped, and rendered
// smoothly on a small bitmap. Every script, bidirectional control, mark
// pile-up and emoji the fuzzer makes goes through shaping and rasterising.
#include <algorithm>
#include <cstring>
#include <string>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "platform/text/font.h"
#include "text/text_effects.h"

namespace {

const char* const kFaces[] = {"DejaVu Sans", "Arial Black", "Noto Sans Devanagari", "NanumGothic",
                              "No Such Face At All"};

}  // namespace

// fontconfig loses a few blocks of its own while it loads its configuration
// and font list; the leak checker is told to ignore that library's
// allocations, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

// Captions longer than this are cut: what a long caption costs is the
// hostile-input tests' business (they run the real binary); the fuzzer is
// for what the bytes do, and stays fast with short inputs.
constexpr size_t kMaxCaption = 512;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    const uint8_t* text = data + 1;
    const size_t length = std::min(size - 1, kMaxCaption);
    // One bitmap for the process: its font and device context are set up
    // once, and each input changes only what it picks.
    static picture::TBitmap32* const shared = [] {
        auto* b = new picture::TBitmap32;
        b->SetSize(64, 32);
        return b;
    }();
    picture::TBitmap32& bitmap = *shared;
    bitmap.Clear(0xFF204060);
    platform::TFont* font = bitmap.Font();
    font->SetName(kFaces[options % 5]);
    // Levels 0 to 4 (the top three bits, 5 to 7 mean 4); the finer levels at
    // small sizes only, so that an input stays fast.
    const int32_t level = std::min((options >> 5) & 7, 4);
    font->SetSize(level >= 3 ? 3 + (options >> 3) % 4 : 4 + (options >> 3) % 4 * 7);
    font->SetStyle((options & 0x04) != 0 ? platform::fsUnderline : 0u);
    try {
        if ((options & 0x02) != 0) {
            std::u16string wide(length / 2, u'\0');
            std::memcpy(wide.data(), text, wide.size() * 2);
            bitmap.TextExtentW(wide);
            bitmap.TextoutW(-3, 2, wide);
            bitmap.TextoutW(5, 5, picture::TRect{2, 2, 40, 20}, wide);
            bitmap.RenderTextW(-8, 1, wide, level, 0xC0FFFFFF);
        } else {
            const std::string narrow(reinterpret_cast<const char*>(text), length);
            bitmap.TextExtent(narrow);
            bitmap.Textout(-3, 2, narrow);
            bitmap.Textout(5, 5, picture::TRect{2, 2, 40, 20}, narrow);
            bitmap.RenderText(-8, 1, narrow, level, 0xC0FFFFFF);
            // Size index 3 with a face of an even number: outline, shadow and box too.
            if ((options & 0x18) == 0x18 && (options & 1) == 0) {
                picture::TTextEffects effects;
                effects.OutlineWidth = 1.5;
                effects.Shadow = true;
                effects.ShadowX = -2;
                effects.ShadowBlur = 1;
                effects.Box = true;
                picture::RenderTextWithEffects(&bitmap, 20, -4, narrow, level, 0x80FFFFFF, effects);
            }
        }
    } catch (const platform::Exception&) {
        // A caption too large for its level is refused: an answer, not a finding.
    }
    return 0;
}
