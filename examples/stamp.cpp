// Stamps a caption and a logo onto a photo and saves it as JPEG:
//   stamp PHOTO LOGO OUT.jpg [CAPTION]
// PHOTO and LOGO are any picture the engine reads: JPEG, PNG, BMP or icon
// (their alpha channel kept), or for LOGO the stored "Data" form (*.dat, such
// as share/photostamp/overlay.dat). The caption goes
// at (96, 32) in half-transparent red, the logo at (150, 162) at 80/255
// opacity; the JPEG has quality 80.
#include <cstdio>
#include <string>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/png_image.h"
#include "platform/text/font.h"

namespace {

void LoadLogo(picture::TBitmap32& logo, const std::string& file) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dat") == 0) {
        platform::TFileStream in(file, platform::fmOpenRead);
        logo.ReadData(&in);  // width, height, then the pixels from the top row down
    } else {
        logo.LoadFromFile(file);  // any picture file, its kind chosen by its extension
    }
}

void Stamp(const char* photo_file, const char* logo_file, const char* out_file, const char* caption) {
    picture::TBitmap32 photo;
    photo.LoadFromFile(photo_file);

    // The caption: the bitmap's own font, rendered 16 x 16 times larger
    // (level 4) and averaged down, blended in by the colour's alpha ($80).
    platform::TFont* font = photo.Font();
    font->SetName("DejaVu Sans");  // fontconfig finds the closest installed face
    font->SetSize(36);
    font->SetStyle(font->Style() | platform::fsBold);
    photo.RenderText(96, 32, caption, 4, 0x80FF0000);

    // The logo: drawn by its own draw mode, alpha-blended and scaled by the
    // master alpha; Draw clips it to the photo.
    picture::TBitmap32 logo;
    LoadLogo(logo, logo_file);
    logo.SetDrawMode(picture::dmBlend);
    logo.SetMasterAlpha(80);
    photo.Draw(150, 162, &logo);

    // Out through a platform bitmap into the JPEG picture.
    platform::TBitmap bitmap;
    bitmap.Assign(&photo);
    platform::TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    jpeg.SetCompressionQuality(80);
    jpeg.Compress();
    jpeg.SaveToFile(out_file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: stamp PHOTO LOGO OUT.jpg [CAPTION]\n");
        return 2;
    }
    picture::InitializeEngine();    // once, before the first bitmap
    platform::RegisterJPEGImage();  // lets LoadFromFile read .jpg and .jpeg
    platform::RegisterPNGImage();   // and .png (BMP and icons need no registering)
    int status = 0;
    try {
        Stamp(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "Merry Christmas");
    } catch (const platform::Exception& e) {
        // Every engine and platform error derives from platform::Exception
        // and carries a message naming what failed (with the real path).
        std::fprintf(stderr, "stamp: %s\n", e.what());
        status = 1;
    }
    picture::FinalizeEngine();  // after the last bitmap is gone
    return status;
}
