// The five commands through the toolkit-free TForm1, on real photos: loaded
// pixels against an independent decode, both merges against a per-pixel
// computation of the blend, clipping, accumulation, messages and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "app/common/unit1.h"
#include "blend/blend.h"
#include "support.h"

namespace {

using apptest::Image;
using apptest::RecordingUI;
using apptest::TempDir;
using apptest::TestData;
using picture::TColor32;

// Top-left corner where both merges place the overlay in the photo. Both offsets are positive, so
// ExpectedMerge only has to clip at the right and bottom edges.
constexpr int32_t kOverlayX = 150;
constexpr int32_t kOverlayY = 162;
// This is the colour the views paint behind their picture; the overlay-view checks expect the
// faded overlay to be blended over it.
constexpr TColor32 kWindowColour = 0xFFF0F0F0;  // clBtnFace, opaque

// A form with drive D in a fresh folder.
struct FormFixture {
    // Members are built in declaration order, so the folder and the recording UI exist before form
    // is constructed with them; moving form above them would hand it unbuilt objects.
    TempDir drive;
    RecordingUI ui;
    std::unique_ptr<app::TForm1> form = std::make_unique<app::TForm1>(ui, drive.path());

    std::string photo_path() const { return drive.file("mychildren.JPG"); }
    std::string copy_path() const { return drive.file("mychildren_copy.JPG"); }
    void PutPhoto(const std::string& file) const { apptest::CopyFile(file, photo_path()); }
    // The photo is encoded at quality 95, so what loads differs from the image by JPEG loss; tests
    // compare against f.Photo() read after the load, never against the image passed in.
    void PutPhoto(const Image& image) const { apptest::EncodeReference(image, 95, photo_path()); }
    // Returns what Click reports: the tests expect false when the command shows an error and true
    // otherwise, including when it shows only a notice.
    bool Run(app::TForm1::Handler handler) { return form->Click(handler); }
    Image Photo() const { return apptest::FromBitmap(*form->Image321.Bitmap()); }
    Image OverlayImage() const { return apptest::FromBitmap(*form->Image322.Bitmap()); }
};

// The row blend of the overlay at master alpha 80, per pixel, written from
// the formulas of the bound form (packed or plain).
TColor32 BlendAt80(TColor32 f, TColor32 b) {
    // With alpha 0 the photo pixel is returned unchanged in both forms, which is how keyed-out
    // overlay pixels leave the photo alone.
    const uint32_t fa = f >> 24;
    if (fa == 0) return b;
    // Packed form: weight (fa+1)*80>>8, applied to all four bytes, alpha included. For opaque red
    // over black, w = 256*80>>8 = 80 and the red byte becomes (0 + 255*80 + 128)>>8 = 80.
    if (picture::MMX_ACTIVE) {
        const uint32_t w = ((fa + 1) * 80) >> 8;
        // w is zero only for fa up to 2, since 3*80 = 240 < 256.
        if (w == 0) return b;
        TColor32 out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
            // w is at most 80, so bc*256 + (fc-bc)*w is at least bc*176 and never negative before
            // the cast.
            const uint32_t c = static_cast<uint32_t>(bc * 256 + (fc - bc) * static_cast<int32_t>(w) + 128) >> 8;
            out |= c << shift;
        }
        return out;
    }
    // Plain form: 81*fa>>8 gives 80 for fa 255 and 0 for fa up to 3. Only the three colour bytes
    // are mixed, so the result's alpha byte is 0.
    const uint32_t w = (81 * fa) >> 8;
    if (w == 0) return b;
    TColor32 out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
        // Each half is rounded separately; for fc 255, bc 0, w 80 this gives 80 + 0 = 80, matching
        // the packed form.
        out |= (((fc * w + 128) >> 8) + ((bc * (255 - w) + 128) >> 8)) << shift;
    }
    return out;
}

// The photo after one merge of the overlay at (150, 162), clipped to it.
Image ExpectedMerge(const Image& photo, const Image& overlay) {
    Image out = photo;
    for (int32_t y = 0; y < overlay.height; ++y)
        for (int32_t x = 0; x < overlay.width; ++x) {
            const int32_t px = x + kOverlayX, py = y + kOverlayY;
            // Blends over out, so it stacks on earlier merges already in photo. For a 400x200
            // photo only overlay x < 250 and y < 38 land.
            if (px < photo.width && py < photo.height) out.at(px, py) = BlendAt80(overlay.at(x, y), out.at(px, py));
        }
    return out;
}

size_t CountEqual(const Image& image, TColor32 value) {
    return static_cast<size_t>(std::count(image.pixels.begin(), image.pixels.end(), value));
}
// Counts fully opaque pixels, whatever their colour.
size_t CountAlpha255(const Image& image) {
    return static_cast<size_t>(std::count_if(image.pixels.begin(), image.pixels.end(), [](TColor32 p) { return p >> 24 == 255; }));
}

TEST(Form1, StartsWithEmptyPhotoAndTheStoredOverlay) {
    FormFixture f;
    EXPECT_TRUE(f.form->Photo()->Empty());
    EXPECT_EQ(f.form->Image321.Width(), 273);
    EXPECT_EQ(f.form->Image321.Height(), 201);
    EXPECT_EQ(f.form->Image322.Left(), 8);
    EXPECT_EQ(f.form->Image322.Top(), 440);
    EXPECT_EQ(f.form->Image322.Width(), 300);
    EXPECT_EQ(f.form->Image322.Height(), 130);

    const Image overlay = f.OverlayImage();
    ASSERT_EQ(overlay.width, 300);
    ASSERT_EQ(overlay.height, 130);
    // The stored overlay has 300*130 = 39000 pixels, all opaque. Of these, 21060 are opaque black,
    // 16646 opaque red and the other 1294 neither.
    EXPECT_EQ(CountEqual(overlay, 0xFF000000), 21060u);
    EXPECT_EQ(CountEqual(overlay, 0xFFFF0000), 16646u);
    EXPECT_EQ(CountAlpha255(overlay), 39000u);
    // Before any merge the overlay draws opaque at full master alpha; the merges change both
    // values.
    EXPECT_EQ(f.form->Overlay()->DrawMode(), picture::dmOpaque);
    EXPECT_EQ(f.form->Overlay()->MasterAlpha(), 255u);
    EXPECT_EQ(f.form->Overlay()->CombineMode(), picture::cmBlend);

    // The photo view shows the window colour only; the overlay view the picture.
    const auto& photo_buffer = f.form->Image321.Buffer();
    // With nothing loaded, the photo view holds only the window colour.
    EXPECT_EQ(photo_buffer.GetPixel(100, 100), 0xFFF0F0F0u);
    EXPECT_EQ(apptest::FromBitmap(f.form->Image322.Buffer()).pixels, overlay.pixels);
    // These are the default paths; the fixture's photo_path and copy_path name the same two files
    // inside the temporary folder.
    EXPECT_EQ(f.form->LoadPath, "D:\\mychildren.JPG");
    EXPECT_EQ(f.form->SavePath, "D:\\mychildren_copy.JPG");
}

TEST(Form1, EveryCommandNeedingAPhotoSaysSoAndChangesNothing) {
    FormFixture f;
    // A file already at the output path lets the test see that Save without a photo leaves it
    // untouched.
    apptest::CopyFile(TestData("photo-640x480.jpg"), f.copy_path());
    const std::string old_copy = apptest::ReadFile(f.copy_path());
    const Image overlay = f.OverlayImage();
    for (auto handler : {&app::TForm1::BtnImageMergeClick, &app::TForm1::BtnTransferClick, &app::TForm1::BtnSaveClick}) {
        // Notices are cleared for each command, so each one must add exactly its own single
        // notice.
        f.ui.notices.clear();
        // A notice is not a failure, so Click still reports true.
        EXPECT_TRUE(f.Run(handler));
        EXPECT_EQ(f.ui.notices, std::vector<std::string>{app::kMsgLoadFirst});
    }
    EXPECT_TRUE(f.ui.errors.empty());
    EXPECT_TRUE(f.form->Photo()->Empty());
    EXPECT_EQ(f.form->Overlay()->DrawMode(), picture::dmOpaque);
    EXPECT_EQ(f.form->Overlay()->MasterAlpha(), 255u);
    EXPECT_EQ(f.OverlayImage().pixels, overlay.pixels);
    EXPECT_EQ(apptest::ReadFile(f.copy_path()), old_copy) << "saving nothing leaves the output file alone";

    // The text stamp has no check: it sets the font and draws nothing.
    EXPECT_TRUE(f.Run(&app::TForm1::BtnWriteClick));
    EXPECT_TRUE(f.form->Photo()->Empty());
    // Write sets the photo's font even with no photo to draw on.
    EXPECT_EQ(f.form->Photo()->Font()->Name(), "Arial Black");
    EXPECT_EQ(f.form->Photo()->Font()->Size(), 36);
    EXPECT_TRUE(f.form->Photo()->Font()->Style() & platform::fsBold);
    EXPECT_TRUE(f.ui.errors.empty());
}

TEST(Form1, LoadGivesTheDecodedPhotoOpaque) {
    FormFixture f;
    f.PutPhoto(TestData("photo-640x480.jpg"));
    int changes = 0;
    // The view's own handler is kept and chained, so the photo view still updates while changes
    // are counted.
    auto view_handler = f.form->Photo()->OnChange;
    f.form->Photo()->OnChange = [&](platform::TObject* sender) {
        ++changes;
        view_handler(sender);
    };
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    // One load raises exactly one change notice.
    EXPECT_EQ(changes, 1);
    const Image photo = f.Photo();
    const Image expected = apptest::DecodeReference(TestData("photo-640x480.jpg"));
    ASSERT_EQ(photo.width, 640);
    ASSERT_EQ(photo.height, 480);
    EXPECT_EQ(photo.pixels, expected.pixels);  // also checks every alpha is 255
    // The photo view resizes to the loaded picture.
    EXPECT_EQ(f.form->Image321.Width(), 640);
    EXPECT_EQ(f.form->Image321.Height(), 480);
    EXPECT_EQ(f.form->Photo()->DrawMode(), picture::dmOpaque);
    EXPECT_TRUE(f.ui.notices.empty());
    EXPECT_TRUE(f.ui.errors.empty());
}

TEST(Form1, LoadFailuresReportAndKeepThePhoto) {
    FormFixture f;
    // A file whose header reads but whose data fails leaves even an empty
    // photo and its view as they were.
    f.PutPhoto(TestData("crafted-cve-2017-2862.jpg"));
    // The crafted file passes the header read but fails in the data; load reports false and the
    // photo stays empty.
    EXPECT_FALSE(f.Run(&app::TForm1::BtnLoadClick));
    EXPECT_TRUE(f.form->Photo()->Empty());
    EXPECT_EQ(f.form->Image321.Width(), 273);
    EXPECT_EQ(f.form->Image321.Height(), 201);

    // A good load comes first, so each failure below is checked against a non-empty photo.
    f.PutPhoto(TestData("photo-640x480.jpg"));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    const Image loaded = f.Photo();

    // Every message names the file and says why.
    struct Case {
        const char* file;  // nullptr: no file at all
        std::string message_start;
    } cases[] = {
        {nullptr, "Cannot open file " + f.photo_path() + ": No such file or directory."},
        // (A BMP under the photo's JPEG name loads as the BMP it is: pictures
        // are told apart by their first bytes.)
        {"random-bytes.jpg", f.photo_path() + " is not a JPEG file (its first bytes are "},
        {"crafted-cve-2017-2862.jpg", f.photo_path() + ": JPEG error #"},  // the header reads, decoding fails
    };
    for (const auto& c : cases) {
        f.ui.errors.clear();
        // Removing the file before each case leaves nothing to open in the nullptr case; the other
        // cases write the file afresh.
        unlink(f.photo_path().c_str());
        if (c.file) f.PutPhoto(TestData(c.file));
        EXPECT_FALSE(f.Run(&app::TForm1::BtnLoadClick)) << (c.file ? c.file : "missing");
        ASSERT_EQ(f.ui.errors.size(), 1u);
        // rfind from position 0 is a prefix test: it returns 0 only when the message starts with
        // message_start.
        EXPECT_EQ(f.ui.errors[0].rfind(c.message_start, 0), 0u) << f.ui.errors[0];
        // The random-bytes prefix opens a parenthesis, so that message may end with ')' rather
        // than '.'.
        EXPECT_TRUE(f.ui.errors[0].back() == '.' || f.ui.errors[0].back() == ')') << f.ui.errors[0];
        // A failed load keeps both the pixels and the view size.
        EXPECT_EQ(f.Photo().pixels, loaded.pixels);
        EXPECT_EQ(f.form->Image321.Width(), 640);
    }
    // The same error for a missing photo whatever was loaded before, and the
    // form goes on working afterwards.
    f.PutPhoto(TestData("photo-640x480.jpg"));
    // After three failures in a row, a good load still succeeds.
    EXPECT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
}

TEST(Form1, ZeroByteFileLoadsAsEmptyPhoto) {
    FormFixture f;
    f.PutPhoto(TestData("photo-640x480.jpg"));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    f.PutPhoto(TestData("empty.jpg"));
    // A zero-byte file is accepted: the command reports true, shows no error and empties the
    // photo.
    EXPECT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    EXPECT_TRUE(f.ui.errors.empty());
    EXPECT_TRUE(f.form->Photo()->Empty());
    EXPECT_EQ(f.form->Image321.Width(), 640) << "the view keeps its last size";
    EXPECT_EQ(f.form->Image321.Height(), 480);
    // An empty photo counts as no photo, so the merge only shows the load-first notice.
    EXPECT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
    EXPECT_EQ(f.ui.notices, std::vector<std::string>{app::kMsgLoadFirst});
}

TEST(Form1, ImageMergeBlendsTheWholeOverlayAndClipsToThePhoto) {
    const Image source = apptest::DecodeReference(TestData("photo-640x480.jpg"));
    struct Case {
        int32_t width, height;
    } cases[] = {{640, 480}, {400, 200}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FormFixture f;
        f.PutPhoto(apptest::Crop(source, c.width, c.height));
        ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
        const Image before = f.Photo();
        const Image overlay = f.OverlayImage();
        int changes = 0;
        // This replaces the view's handler, so only the merge's change notices are counted.
        f.form->Photo()->OnChange = [&](platform::TObject*) { ++changes; };
        EXPECT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
        const Image after = f.Photo();
        EXPECT_EQ(after.pixels, ExpectedMerge(before, overlay).pixels);
        EXPECT_EQ(changes, 1) << "one change, also when nothing of the overlay lands";
        EXPECT_TRUE(f.ui.notices.empty());
        // Nothing outside x 150..449, y 162..291 moved.
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                if (x < kOverlayX || x >= kOverlayX + 300 || y < kOverlayY || y >= kOverlayY + 130) {
                    ASSERT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
                }
        // After an image merge the overlay draws blended at master alpha 80, which are the values
        // BlendAt80 assumes.
        EXPECT_EQ(f.form->Overlay()->DrawMode(), picture::dmBlend);
        EXPECT_EQ(f.form->Overlay()->MasterAlpha(), 80u);
        EXPECT_EQ(f.OverlayImage().pixels, overlay.pixels) << "the image merge keeps the overlay's pixels";
        // The overlay view now shows the overlay faded to 80/255 over the
        // window colour.
        const Image shown = apptest::FromBitmap(f.form->Image322.Buffer());
        // The view and the overlay are both 300x130, so index i is the same pixel in each.
        for (size_t i = 0; i < shown.pixels.size(); ++i)
            ASSERT_EQ(shown.pixels[i], BlendAt80(overlay.pixels[i], kWindowColour)) << i;
    }
}

TEST(Form1, KeyedMergeWarnsFirstThenBlendsOnlyTheLetters) {
    FormFixture f;
    // A mid-grey photo makes any blended letter pixel differ from what was beneath it.
    f.PutPhoto(apptest::Uniform(640, 480, 0x808080));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    const Image before = f.Photo();
    const Image overlay = f.OverlayImage();
    // While the warning is open nothing has changed yet.
    bool checked = false;
    // The callback runs while the notice is shown, so it sees the state between the warning and
    // the merge.
    f.ui.on_notice = [&](const std::string&) {
        EXPECT_EQ(f.Photo().pixels, before.pixels);
        EXPECT_EQ(f.OverlayImage().pixels, overlay.pixels);
        EXPECT_EQ(f.form->Overlay()->DrawMode(), picture::dmOpaque);
        checked = true;
    };
    EXPECT_TRUE(f.Run(&app::TForm1::BtnTransferClick));
    EXPECT_TRUE(checked);
    f.ui.on_notice = nullptr;
    // The only notice is the reload warning.
    EXPECT_EQ(f.ui.notices, std::vector<std::string>{app::kMsgReloadAfterMerge});

    const Image keyed_overlay = f.OverlayImage();
    // Keyed-out pixels show the window colour alone in the overlay view.
    const Image shown = apptest::FromBitmap(f.form->Image322.Buffer());
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        ASSERT_EQ(shown.pixels[i], BlendAt80(keyed_overlay.pixels[i], kWindowColour)) << i;
        // A keyed-out pixel has alpha 0, which BlendAt80 passes through as the bare window colour.
        if (keyed_overlay.pixels[i] == 0) {
            ASSERT_EQ(shown.pixels[i], kWindowColour) << i;
        }
    }
    // The 21060 opaque black pixels become zero; 39000 - 21060 = 17940 stay opaque.
    EXPECT_EQ(CountEqual(keyed_overlay, 0x00000000), 21060u);
    EXPECT_EQ(CountAlpha255(keyed_overlay), 17940u);
    const Image after = f.Photo();
    // The keyed merge blends the keyed overlay with the same formula as the image merge.
    EXPECT_EQ(after.pixels, ExpectedMerge(before, keyed_overlay).pixels);
    for (int32_t y = 0; y < 130; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const TColor32 o = overlay.at(x, y), p = after.at(x + kOverlayX, y + kOverlayY);
            // Under former black pixels, now transparent, the photo keeps its value.
            if (o == 0xFF000000) {
                ASSERT_EQ(p, before.at(x + kOverlayX, y + kOverlayY)) << "background " << x << "," << y;
            }
            // Red over grey must change the pixel. In the packed form a red byte of 128 becomes
            // (32768 + 127*80 + 128)>>8 = 168.
            if (o == 0xFFFF0000) {
                ASSERT_NE(p, before.at(x + kOverlayX, y + kOverlayY)) << "letter " << x << "," << y;
            }
        }

    // A second keyed merge keys nothing new; an image merge now does the same
    // as a keyed merge.
    const Image once = f.Photo();
    EXPECT_TRUE(f.Run(&app::TForm1::BtnTransferClick));
    // No opaque black is left, so a second keying changes no overlay pixel.
    EXPECT_EQ(f.OverlayImage().pixels, keyed_overlay.pixels);
    const Image twice = f.Photo();
    EXPECT_EQ(twice.pixels, ExpectedMerge(once, keyed_overlay).pixels);
    // With black already keyed out, the image merge gives the same result as a keyed merge.
    EXPECT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
    EXPECT_EQ(f.Photo().pixels, ExpectedMerge(twice, keyed_overlay).pixels);
}

TEST(Form1, MergesAccumulateAndReloadUndoesEverything) {
    FormFixture f;
    f.PutPhoto(TestData("photo-640x480.jpg"));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    const Image loaded = f.Photo();
    const Image overlay = f.OverlayImage();
    // Each merge starts from the current photo, not the loaded one.
    ASSERT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
    const Image once = f.Photo();
    ASSERT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
    const Image twice = f.Photo();
    EXPECT_EQ(twice.pixels, ExpectedMerge(once, overlay).pixels);
    // Under the black background (overlay (0, 0)) a pixel gets darker each time.
    const TColor32 p0 = loaded.at(kOverlayX, kOverlayY), p1 = once.at(kOverlayX, kOverlayY),
                   p2 = twice.at(kOverlayX, kOverlayY);
    // Black at weight 80 over a byte of 128 gives (32768 - 128*80 + 128)>>8 = 88 in the packed
    // form, so intensity falls with each merge.
    EXPECT_LT(picture::Intensity(p1), picture::Intensity(p0));
    EXPECT_LT(picture::Intensity(p2), picture::Intensity(p1));

    ASSERT_TRUE(f.Run(&app::TForm1::BtnWriteClick));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnTransferClick));
    ASSERT_NE(f.Photo().pixels, loaded.pixels);
    // Load reads the file again, discarding the merges, the stamp and the keyed merge's result.
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    EXPECT_EQ(f.Photo().pixels, loaded.pixels);
    EXPECT_TRUE(f.ui.errors.empty());
}

TEST(Form1, WriteStampsHalfTransparentRedRightOfAndBelow96x32) {
    FormFixture f;
    // On white, a red stamp shows as lowered green while red stays near 255.
    f.PutPhoto(apptest::Uniform(640, 480, 0xFFFFFF));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    const Image white = f.Photo();
    ASSERT_TRUE(f.Run(&app::TForm1::BtnWriteClick));
    const Image once = f.Photo();
    ASSERT_TRUE(f.Run(&app::TForm1::BtnWriteClick));
    const Image twice = f.Photo();

    size_t changed = 0, interior = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // Only changed pixels are checked, and each must lie at x ≥ 96 and y ≥ 32.
            if (once.at(x, y) == white.at(x, y)) continue;
            ++changed;
            ASSERT_GE(x, 96);
            ASSERT_GE(y, 32);
            const int32_t g1 = picture::GreenComponent(once.at(x, y));
            EXPECT_GE(picture::RedComponent(once.at(x, y)), 254);
            EXPECT_GE(g1, 126) << "at most half way to red";
            // Half-transparent red over white brings green to about 127, and a second stamp to
            // about 64; green above 129 marks edge pixels only partly covered.
            if (g1 <= 129) {  // fully covered: half way to red
                ++interior;
                const int32_t g2 = picture::GreenComponent(twice.at(x, y));
                EXPECT_NEAR(g2, 64, 2) << x << "," << y;
            }
        }
    // Only lower bounds are checked, so the test does not depend on exact glyph shapes.
    EXPECT_GT(changed, 1000u);
    EXPECT_GT(interior, 500u);
    EXPECT_TRUE(f.ui.errors.empty());
}

TEST(Form1, SaveWritesQuality80BaselineOfThePhoto) {
    FormFixture f;
    f.PutPhoto(TestData("photo-640x480.jpg"));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnImageMergeClick));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnSaveClick));
    // errors[0] is printed only when the assertion fails, that is, when errors is non-empty.
    ASSERT_TRUE(f.ui.errors.empty()) << f.ui.errors[0];
    const std::string saved = apptest::ReadFile(f.copy_path());

    // The reference encoder with the same settings gives the same bytes.
    TempDir tmp;
    // Byte equality with the reference encoder at quality 80 pins both the quality and the other
    // encoding settings.
    apptest::EncodeReference(f.Photo(), 80, tmp.file("ref.jpg"));
    EXPECT_EQ(saved, apptest::ReadFile(tmp.file("ref.jpg")));

    // Saving again replaces the file with the same bytes; loading it back
    // gives the photo's size.
    ASSERT_TRUE(f.Run(&app::TForm1::BtnSaveClick));
    // Saving again replaces the file, leaving exactly the same bytes.
    EXPECT_EQ(apptest::ReadFile(f.copy_path()), saved);
    // Pointing LoadPath at the saved copy reads it back through the normal load command.
    f.form->LoadPath = f.copy_path();
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    EXPECT_EQ(f.form->Photo()->Width(), 640);
    EXPECT_EQ(f.form->Photo()->Height(), 480);
}

TEST(Form1, SaveToAnUnwritablePlaceReportsAndWritesNothing) {
    FormFixture f;
    f.PutPhoto(TestData("photo-640x480.jpg"));
    ASSERT_TRUE(f.Run(&app::TForm1::BtnLoadClick));
    const Image loaded = f.Photo();
    // The parent folder does not exist, so creating the file fails.
    f.form->SavePath = f.drive.file("no-such-folder/mychildren_copy.JPG");
    EXPECT_FALSE(f.Run(&app::TForm1::BtnSaveClick));
    ASSERT_EQ(f.ui.errors.size(), 1u);
    EXPECT_EQ(f.ui.errors[0], "Cannot create file " + f.form->SavePath + ": No such file or directory.");
    // A failed save leaves no partial file behind.
    EXPECT_FALSE(apptest::FileExists(f.form->SavePath));
    EXPECT_EQ(f.Photo().pixels, loaded.pixels);

    if (geteuid() != 0) {  // root writes anywhere
        TempDir locked;
        // Mode 0500 gives the owner read and execute but no write, so a non-root user cannot
        // create a file inside.
        chmod(locked.path().c_str(), 0500);
        f.form->SavePath = locked.file("mychildren_copy.JPG");
        f.ui.errors.clear();
        EXPECT_FALSE(f.Run(&app::TForm1::BtnSaveClick));
        ASSERT_EQ(f.ui.errors.size(), 1u);
        EXPECT_EQ(f.ui.errors[0], "Cannot create file " + f.form->SavePath + ": Permission denied.");
    }
}

}  // namespace
