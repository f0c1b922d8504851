// Assignment between TBitmap32 and the platform's picture objects, and
// comparison of bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/clipboard.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/metafile.h"
#include "platform/pictures/picture.h"
#include "platform/text/font.h"

using namespace picture;
using namespace pictures_test;

namespace {

// A subclass that changes nothing but its class name, so the Equal test can give it the same
// pixels as a plain TBitmap32 and still expect them to differ.
class TDerivedBitmap32 : public TBitmap32 {
public:
    const char* ClassName() const override { return "TDerivedBitmap32"; }
};

}  // namespace

// For each of the four sources, a null pointer and three empty pictures, the bitmap must end empty
// and keep its master alpha of 9. It must also signal exactly one change.
TEST(Assign, NullAndEmptySourcesEmptyTheBitmapWithOneChange) {
    TBitmap32 empty32;
    platform::TBitmap empty_bitmap;
    platform::TJPEGImage empty_graphic;
    TPersistent* sources[] = {nullptr, &empty32, &empty_bitmap, &empty_graphic};
    for (TPersistent* source : sources) {
        TBitmap32 bitmap;
        FillPattern(bitmap, 4, 4);
        bitmap.SetMasterAlpha(9);
        // The counter is attached after the fill and the master alpha are set, so only the changes
        // made by Assign are counted.
        ChangeCounter counter(bitmap);
        bitmap.Assign(source);
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.MasterAlpha(), 9u) << "no properties copied from an empty source";
        EXPECT_EQ(counter.changes, 1);
    }
}

// The copy takes the pixels, draw mode, master alpha, outer colour and stretch filter from the
// source. The combine mode stays behind: the source's cmMerge leaves the fresh copy at cmBlend.
TEST(Assign, FromBitmap32CopiesPixelsAndFourProperties) {
    TBitmap32 source;
    FillPattern(source, 6, 5);
    source.SetDrawMode(dmBlend);
    source.SetMasterAlpha(80);
    source.OuterColor = 0x12345678;
    source.SetStretchFilter(sfLinear);
    source.SetCombineMode(cmMerge);
    TBitmap32 copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.Width(), 6);
    // 6 x 5 pixels of 4 bytes each, so 120 bytes are compared.
    EXPECT_EQ(std::memcmp(copy.Bits(), source.Bits(), 6 * 5 * 4), 0);
    EXPECT_EQ(copy.DrawMode(), dmBlend);
    EXPECT_EQ(copy.MasterAlpha(), 80u);
    EXPECT_EQ(copy.OuterColor, 0x12345678u);
    EXPECT_EQ(copy.StretchFilter(), sfLinear);
    EXPECT_EQ(copy.CombineMode(), cmBlend);
}

TEST(Assign, FromPlatformBitmapByPixelFormatAndTransparency) {
    TBitmap32 pattern;
    FillPattern(pattern, 4, 3);
    // Pixels (1,1) and (2,2) both have RGB zero but different alpha, so the colour-key case below
    // has two black pixels to keep apart.
    pattern.SetPixel(1, 1, 0x7F000000);  // black with alpha 127
    pattern.SetPixel(2, 2, 0x00000000);
    platform::TBitmap bitmap;
    // Taking a TBitmap32 makes the platform bitmap 32 bits a pixel, the only form checked here to
    // carry alpha back.
    bitmap.Assign(&pattern);
    ASSERT_EQ(bitmap.PixelFormat(), platform::pf32bit);

    TBitmap32 kept;
    kept.Assign(&bitmap);
    EXPECT_EQ(std::memcmp(kept.Bits(), pattern.Bits(), 4 * 3 * 4), 0) << "32 bits keep alpha";

    // At 24 bits alpha is lost: each of the 4 x 3 = 12 pixels comes back as the pattern with
    // 0xFF000000 ORed in.
    bitmap.SetPixelFormat(platform::pf24bit);
    TBitmap32 opaque;
    opaque.Assign(&bitmap);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(opaque.Bits()[i], pattern.Bits()[i] | 0xFF000000u);

    // With black as the transparent colour, pixels whose RGB is 0 come back fully clear and the
    // rest opaque. For example, 0x7F000000 at (1,1) gives 0x00000000, while a pixel with RGB
    // 0x123456 gives 0xFF123456.
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(platform::clBlack);
    TBitmap32 keyed;
    keyed.Assign(&bitmap);
    for (int i = 0; i < 12; ++i) {
        const uint32_t rgb = pattern.Bits()[i] & 0xFFFFFF;
        EXPECT_EQ(keyed.Bits()[i], rgb == 0 ? rgb : rgb | 0xFF000000u) << i;
    }
}

// An icon none of whose images is within the pixel limit says so, instead
// of calling the icon invalid.
TEST(Icon, EntriesOverTheSizeLimitNameTheLimit) {
    // The buffer holds a 6-byte icon directory, one 16-byte entry, a 40-byte bitmap header at
    // offset 22 and 64 bytes of pixels.
    std::vector<uint8_t> bytes(6 + 16 + 40 + 64, 0);
    bytes[2] = 1, bytes[4] = 1;          // an icon of one entry
    bytes[6 + 8] = 40 + 64;              // its size
    bytes[6 + 12] = 22;                  // and offset
    uint8_t* h = &bytes[22];
    h[0] = 40;
    h[4] = h[5] = 0xFF;                  // 65535 wide
    // An icon's bitmap header counts the image and mask rows together, so a height of 0x1FFFE is 2
    // x 65535 and the image is 65535 x 65535.
    h[8] = 0xFE, h[9] = 0xFF, h[10] = 1; // 2 x 65535 high (image and mask)
    h[12] = 1, h[14] = 32;
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    platform::TIcon icon;
    try {
        icon.LoadFromStream(&stream);
        FAIL() << "loaded";
    } catch (const platform::EInvalidGraphic& error) {
        EXPECT_EQ(error.Message(), "Image is too large (65535 x 65535 pixels; the limit is 178956970)");
    }
    // With the header's mask rows cut off the image is just invalid.
    bytes[22 + 4] = 32, bytes[22 + 5] = 0, bytes[22 + 8] = 64, bytes[22 + 9] = 0, bytes[22 + 10] = 0;
    platform::TMemoryStream small;
    small.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    small.SetPosition(0);
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception's
    // type.
    EXPECT_THROW(
        try { icon.LoadFromStream(&small); } catch (const platform::EInvalidGraphic& error) {
            EXPECT_EQ(error.Message(), "Icon image is not valid");
            throw;
        },
        platform::EInvalidGraphic);
}

// Through a TPicture the icon is drawn and its transparency detected. Assigned directly, every
// pixel comes out with alpha 255, as the loop at the end checks.
TEST(Assign, IconsGetTransparencyOnlyInsideAPicture) {
    platform::TPicture picture;
    picture.LoadFromFile(TestData("icon-7images-16-32-48.ico"));
    auto* icon = dynamic_cast<platform::TIcon*>(picture.Graphic());
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Width(), 32);
    TBitmap32 detected;
    detected.Assign(&picture);
    ASSERT_EQ(detected.Width(), 32);
    int opaque = 0, clear = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        const uint32_t source = icon->Pixels()[static_cast<size_t>(i)];
        const uint32_t result = detected.Bits()[i];
        // Fully covered pixels come out exactly, uncovered ones clear; partly
        // covered ones show their colour over white, clear.
        if (source >> 24 == 255) {
            EXPECT_EQ(result, source);
            ++opaque;
        } else if (source >> 24 == 0) {
            // 0x00FFFFFF is white with zero alpha, the colour an uncovered pixel takes.
            EXPECT_EQ(result, 0x00FFFFFFu);
            ++clear;
        }
    }
    // Both counts must be above zero, so the chosen image really has fully opaque and fully clear
    // pixels to test.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);

    TBitmap32 direct;
    direct.Assign(icon);
    for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(direct.Bits()[i] >> 24, 255u);

    // Icons whose biggest image is PNG-compressed still give a readable one.
    platform::TIcon favicon;
    favicon.LoadFromFile(TestData("icon-32bit-alpha-5sizes.ico"));
    EXPECT_EQ(favicon.Width(), 32);
    // A metafile draws nothing: everything is clear over white.
    platform::TMetafile metafile;
    metafile.SetWidth(3);
    metafile.SetHeight(2);
    // The picture now holds a 3 x 2 metafile; (2,1) is its bottom-right pixel.
    picture.SetGraphic(&metafile);
    TBitmap32 drawn;
    drawn.Assign(&picture);
    ASSERT_EQ(drawn.Width(), 3);
    EXPECT_EQ(drawn.GetPixel(2, 1), 0x00FFFFFFu);
}

TEST(AssignTo, PictureBitmapAndClipboard) {
    TBitmap32 source;
    FillPattern(source, 7, 3);

    platform::TPicture picture;
    platform::TJPEGImage jpeg;
    // The JPEG is installed first, so the test shows that Assign replaces the held graphic with a
    // platform bitmap.
    picture.SetGraphic(&jpeg);
    picture.Assign(&source);  // reaches TBitmap32::AssignTo
    auto* held = dynamic_cast<platform::TBitmap*>(picture.Graphic());
    ASSERT_NE(held, nullptr) << "the JPEG graphic is replaced by a platform bitmap";
    EXPECT_EQ(held->PixelFormat(), platform::pf32bit);
    // The 7 x 3 x 4 = 84 bytes are compared from row 0 on, so the platform bitmap's rows are taken
    // to follow each other top-down.
    EXPECT_EQ(std::memcmp(held->ScanLine(0), source.Bits(), 7 * 3 * 4), 0);

    // The clipboard copy does not carry alpha back: each of the 21 pasted pixels is the source
    // with 0xFF000000 ORed in. The clipboard is cleared at the end because it is shared across
    // tests.
    platform::Clipboard()->Assign(&source);
    EXPECT_TRUE(platform::Clipboard()->HasFormat(platform::CF_BITMAP));
    TBitmap32 pasted;
    pasted.Assign(platform::Clipboard());
    ASSERT_EQ(pasted.Width(), 7);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(pasted.Bits()[i], source.Bits()[i] | 0xFF000000u);
    platform::Clipboard()->Clear();
}

// A pair of classes that cannot be converted raises EConvertError naming the source class first. A
// refused Assign still signals one change and leaves the 2 x 2 bitmap as it was.
TEST(Assign, UnknownKindsNameBothClasses) {
    TBitmap32 bitmap;
    FillPattern(bitmap, 2, 2);
    ChangeCounter counter(bitmap);
    platform::TFont font;
    try {
        bitmap.Assign(&font);
        FAIL();
    } catch (const platform::EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TFont to a TBitmap32");
    }
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(bitmap.Width(), 2);
    try {
        font.Assign(&bitmap);
        FAIL();
    } catch (const platform::EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TBitmap32 to a TFont");
    }
}

// Equal ignores properties: b differs in master alpha yet equals a. It does reject null, a
// different class, and one flipped bit, the lowest alpha bit at (2,2).
TEST(Equal, ComparesClassAndPixelsOnly) {
    TBitmap32 a, b, empty1, empty2;
    TDerivedBitmap32 derived;
    FillPattern(a, 3, 3);
    FillPattern(b, 3, 3);
    FillPattern(derived, 3, 3);
    b.SetMasterAlpha(1);
    EXPECT_FALSE(a.Equal(nullptr));
    EXPECT_TRUE(empty1.Equal(&empty2));
    EXPECT_FALSE(empty1.Equal(&a));
    EXPECT_TRUE(a.Equal(&b));
    EXPECT_FALSE(a.Equal(&derived));
    b.SetPixel(2, 2, b.GetPixel(2, 2) ^ 0x01000000);
    EXPECT_FALSE(a.Equal(&b));
}

// A platform bitmap takes a TBitmap32 of the transposed shape: nothing in
// between may be sized new width x old height.
TEST(AssignTo, TransposedShapeFitsWithoutAnOversizedStep) {
    // The target starts at h x w, the transposed shape. Any step sized new width by old height
    // would be 40000 x 40000 = 1.6 billion pixels.
    for (const auto& [w, h] : {std::pair{40000, 1}, std::pair{1, 40000}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        platform::TBitmap target;
        target.SetSize(h, w);
        TBitmap32 source;
        FillPattern(source, w, h);
        ASSERT_NO_THROW(target.Assign(&source));
        EXPECT_EQ(target.Width(), w);
        EXPECT_EQ(target.Height(), h);
        EXPECT_EQ(target.ScanLine(h - 1)[w - 1], source.GetPixel(w - 1, h - 1));
    }
    platform::TBitmap target;
    target.SetSize(5, 5);
    TBitmap32 empty;
    // A 0 x 7 bitmap has no pixels, yet assigning it carries both dimensions over exactly.
    empty.SetSize(0, 7);
    target.Assign(&empty);
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(target.Height(), 7);
}

// One entry too large to hold does not sink the icon: the next entry is used,
// whether the pixel limit or the pixel store refuses the large one.
TEST(Icon, OversizedPreferredEntryFallsBack) {
    const std::string file = std::string(PHOTOSTAMP_SOURCE_DIR) + "/fuzz/regressions/ico/first-entry-65535x65535.ico";
    ImageLimitsGuard limits;
    // The same file is loaded under the default pixel limit and under a limit of 0, the two
    // refusals the comment above names.
    for (uint64_t limit : {platform::kDefaultMaxImagePixels, uint64_t{0}}) {
        SCOPED_TRACE(limit);
        platform::SetMaxImagePixels(limit);
        platform::TIcon icon;
        EXPECT_NO_THROW(icon.LoadFromFile(file));
        EXPECT_EQ(icon.Width(), 16);
        EXPECT_EQ(icon.Height(), 16);
        ASSERT_FALSE(icon.Pixels().empty());
        // The 16 x 16 entry used instead is expected to begin with opaque red.
        EXPECT_EQ(icon.Pixels()[0], 0xFFFF0000u);
    }
}
