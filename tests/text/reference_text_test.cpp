// Text that needs no shaping keeps its pixels: a table of captions (Latin,
// Hangul, CJK, the stamp caption) drawn with Textout, the clipped and the
// rectangle forms and RenderText at every level, compared byte for byte with
// the images in tests/text/reference/ (the blue byte of white text on black,
// as 8-bit PGM files). PHOTOSTAMP_WRITE_TEXT_REFERENCES=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "platform/text/font.h"
#include "platform/text/fonts.h"
#include "text/text_render.h"

using namespace picture;

namespace {

std::string ReferencePath(const std::string& name) {
    return std::string(PHOTOSTAMP_SOURCE_DIR) + "/tests/text/reference/" + name + ".pgm";
}

// Keeps the low byte of each pixel, row by row, so a W by H bitmap gives W*H bytes in the order
// the PGM raster expects.
std::vector<uint8_t> BlueBytes(const TBitmap32& bmp) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < bmp.Height(); ++y)
        for (int32_t x = 0; x < bmp.Width(); ++x) bytes.push_back(static_cast<uint8_t>(bmp.Bits()[y * bmp.Width() + x]));
    return bytes;
}

// The reference holds the whole PGM file, header included: a 10 by 3 bitmap gives "P5\n10
// 3\n255\n" and then 30 bytes. So a change in size fails the comparison just as a changed pixel
// does.
void CheckAgainstReference(const std::string& name, const TBitmap32& bmp) {
    const std::vector<uint8_t> blue = BlueBytes(bmp);
    std::ostringstream image;
    image << "P5\n" << bmp.Width() << ' ' << bmp.Height() << "\n255\n";
    image.write(reinterpret_cast<const char*>(blue.data()), static_cast<std::streamsize>(blue.size()));
    const char* write = std::getenv("PHOTOSTAMP_WRITE_TEXT_REFERENCES");
    // Only the exact value "1" rewrites the file, and the comparison is then skipped, so a run
    // that writes references always passes.
    if (write != nullptr && std::string(write) == "1") {
        std::ofstream(ReferencePath(name), std::ios::binary) << image.str();
        return;
    }
    std::ifstream in(ReferencePath(name), std::ios::binary);
    // ASSERT_TRUE returns from this helper only, so the calling test goes on to its next caption.
    ASSERT_TRUE(in) << "missing reference " << ReferencePath(name);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string actual = image.str();
    if (expected == actual) return;
    size_t differing = 0;
    // Counts over the shorter length only, so bytes past the end of the shorter file show up in
    // the reported sizes, not in the count.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) differing += expected[i] != actual[i];
    ADD_FAILURE() << name << ": output differs from the reference (" << differing << " bytes differ, sizes "
                  << expected.size() << " / " << actual.size() << ")";
}

// The name becomes part of each reference file name, so renaming a caption needs its references
// rewritten.
struct Caption {
    const char* name;
    const char* text;
    const char* face;
    int32_t size;  // points
    bool bold = false;
};

// Latin with accents precomposed, Hangul, CJK, and mixes that need the
// fallback face for some characters.
const Caption kCaptions[] = {
    {"latin", "Merry Christmas, Ünïcödé Øre ß fi ffl AV To", "DejaVu Sans", 12},
    {"latin_serif", "Wavy Tea: office AVA", "Liberation Serif", 14},
    {"hangul", "메리 크리스마스", "NanumGothic", 14},
    {"cjk", "東京 圣诞快乐 ひらがな カタカナ", "DejaVu Sans", 13},
    {"mixed", "Hello 세계, 世界!", "DejaVu Sans", 11},
    {"stamp", "Merry Christmas", "Arial Black", 20},
    {"stamp_lato", "Merry Christmas", "Lato Black", 20, true},
};

void SetFont(TBitmap32& bmp, const Caption& caption) {
    bmp.Font()->SetName(caption.face);
    bmp.Font()->SetSize(caption.size);
    bmp.Font()->SetColor(platform::clWhite);
    // Style is set only when bold is asked for; each test starts from a fresh bitmap, so no style
    // carries over from an earlier caption.
    if (caption.bold) bmp.Font()->SetStyle(platform::fsBold);
}

}  // namespace

// Each caption gives two references, the default quality and one with quality switched off, which
// gets the "_mono" suffix.
TEST(TextReference, TextoutKeepsItsPixels) {
    for (const Caption& caption : kCaptions) {
        for (int mono = 0; mono < 2; ++mono) {
            TBitmap32 bmp;
            SetFont(bmp, caption);
            if (mono != 0) SetFontQuality(bmp.Font(), false);
            // The text is measured before the bitmap has a size, and the bitmap then gets a
            // 2-pixel margin on every side around the text drawn at (2, 2).
            const TSize size = bmp.TextExtent(caption.text);
            bmp.SetSize(size.cx + 4, size.cy + 4);
            // Opaque black under white text makes the blue byte the coverage alone.
            bmp.Clear(0xFF000000);
            bmp.Textout(2, 2, caption.text);
            CheckAgainstReference(std::string("textout_") + caption.name + (mono != 0 ? "_mono" : ""), bmp);
        }
    }
}

TEST(TextReference, ClippedAndRectangleFormsKeepTheirPixels) {
    // Uses the "mixed" caption, so the fallback faces are clipped as well.
    const Caption& caption = kCaptions[4];
    TBitmap32 bmp;
    SetFont(bmp, caption);
    bmp.SetSize(90, 60);
    bmp.Clear(0xFF000000);
    // The origin lies 3 pixels left of the bitmap, and the rectangle cuts the text at both sides
    // and at the bottom.
    bmp.Textout(-3, 1, TRect{5, 3, 70, 14}, caption.text);
    // Both forms draw into one bitmap and share one reference.
    bmp.Textout(TRect{0, 18, 90, 60}, platform::DT_WORDBREAK | platform::DT_CENTER, "Hello 세계, 世界! wrapped words go on");
    CheckAgainstReference("clipped_and_rect", bmp);
}

TEST(TextReference, RenderTextKeepsItsPixelsAtEveryLevel) {
    for (const Caption& caption : kCaptions) {
        for (int32_t level = 0; level <= 4; ++level) {
            TBitmap32 bmp;
            SetFont(bmp, caption);
            const TSize size = bmp.TextExtent(caption.text);
            // The margin is wider than for Textout, leaving room for the smoothed edges at each
            // level.
            bmp.SetSize(size.cx + 16, size.cy + 8);
            bmp.Clear(0xFF000000);
            bmp.RenderText(3, 2, caption.text, level, 0xFFFFFFFF);
            CheckAgainstReference(std::string("render_") + caption.name + "_" + std::to_string(level), bmp);
        }
    }
}

TEST(TextReference, StampCaptionKeepsItsPixels) {
    TBitmap32 bmp;
    // A fixed canvas, because the 36-point caption is never measured here.
    bmp.SetSize(520, 90);
    bmp.Clear(0xFF000000);
    bmp.Font()->SetName("Arial Black");
    bmp.Font()->SetSize(36);
    bmp.RenderText(4, 4, "Merry Christmas", 4, 0xFFFFFFFF);
    CheckAgainstReference("stamp_36pt_level4", bmp);
    // As the programs draw it: bold, in the face their rules give "Arial Black".
    bmp.Clear(0xFF000000);
    // The size stays 36 from the first drawing; only the face and the bold style change.
    bmp.Font()->SetName("Lato Black");
    bmp.Font()->SetStyle(platform::fsBold);
    bmp.RenderText(4, 4, "Merry Christmas", 4, 0xFFFFFFFF);
    CheckAgainstReference("stamp_lato_36pt_level4", bmp);
}
