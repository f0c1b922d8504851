#include "app/common/unit1.h"

#include "app/common/drive_paths.h"
#include "app/common/photo_metadata.h"
#include "app/common/runtime_files.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture.h"
#include "platform/text/font.h"

namespace app {

using picture::TBitmap32;
using picture::TColor32;

TForm1* Form1 = nullptr;

namespace {

// Rethrows the error being handled so that its message names the file: a
// reader's message that does not hold the file's full path gets it in front
// ("/x/a.bmp: Bitmap image is not valid").
[[noreturn]] void RethrowNamingFile(const std::string& file) {
    try {
        throw;
    } catch (const platform::EAbort&) {
        throw;
    } catch (const platform::Exception& error) {
        const std::string shown = platform::ExpandFileName(file);
        if (error.Message().find(shown) != std::string::npos) throw;
        throw platform::Exception(shown + ": " + error.Message());
    }
}

}  // namespace

void MakeColorTransparent(TBitmap32* bitmap, TColor32 key) {
    const TColor32 rgb_key = key & 0x00FFFFFF;
    const int32_t count = bitmap->Width() * bitmap->Height();
    if (count <= 0) return;
    TColor32* pixel = bitmap->PixelPtr(0, 0);
    for (int32_t i = 0; i < count; ++i) {
        const TColor32 rgb = pixel[i] & 0x00FFFFFF;
        if (rgb == rgb_key) pixel[i] = rgb;
    }
}

void ReadOverlayPicture(TBitmap32* bitmap) {
    platform::TFileStream stream(FindRuntimeFile(kOverlayFile), platform::fmOpenRead);
    bitmap->ReadData(&stream);
}

TForm1::TForm1(TUserInterface& ui, const std::string& drive_d)
    : Image321(Control("Image321").left, Control("Image321").top, Control("Image321").width,
               Control("Image321").height),
      Image322(Control("Image322").left, Control("Image322").top, Control("Image322").width,
               Control("Image322").height),
      LoadPath(kPhotoPath),
      SavePath(kCopyPath),
      ui_(ui),
      drive_d_(drive_d) {
    // Both views take the form's colour; the overlay view then receives the
    // stored picture and follows its size.
    Image321.SetColor(kFormColor);
    Image322.SetColor(kFormColor);
    ReadOverlayPicture(Image322.Bitmap());
}

bool TForm1::Click(Handler handler, platform::TObject* sender) {
    try {
        (this->*handler)(sender);
        return true;
    } catch (...) {
        if (auto text = ErrorDisplayText(std::current_exception())) ui_.ShowError(*text);
        return false;
    }
}

void StampCaption(TBitmap32* target, const TStampSettings& stamp, const TPhotoWindow& window) {
    platform::TFont* font = target->Font();
    font->SetName(stamp.FontName);
    font->SetSize(stamp.FontSize);
    font->SetStyle(font->Style() | platform::fsBold);
    target->RenderText(stamp.TextX - window.Left, stamp.TextY - window.Top, stamp.Text, stamp.TextLevel,
                       stamp.TextColor);
}

void BlendOverlay(TBitmap32* target, TBitmap32* overlay, const TStampSettings& stamp, const TPhotoWindow& window) {
    overlay->SetDrawMode(picture::dmBlend);
    overlay->SetMasterAlpha(stamp.Opacity);
    target->Draw(stamp.OverlayX - window.Left, stamp.OverlayY - window.Top, overlay);
}

namespace {
TPhotoWindow WholePhoto(TBitmap32* photo) { return TPhotoWindow{0, 0, photo->Width(), photo->Height()}; }
}  // namespace

void TForm1::BtnWriteClick(platform::TObject*) { StampCaption(Photo(), Stamp, WholePhoto(Photo())); }

void TForm1::BtnSaveClick(platform::TObject*) {
    // With no photo the encoder would produce no data at all; say so and keep
    // whatever file is already there.
    if (Photo()->Empty()) {
        ui_.ShowNotice(kMsgLoadFirst);
        return;
    }
    // The encoder reads the photo's rows where they lie: no platform bitmap
    // and no copy inside the JPEG picture, so saving a photo costs no second
    // photo-sized buffer. The bytes are those of compressing a copy.
    TBitmap32* photo = Photo();
    auto jpeg = std::make_unique<platform::TJPEGImage>();
    jpeg->SetCompressionQuality(Stamp.Quality);
    if (Stamp.KeepMetadata) jpeg->SetExtraMarkers(CopyMarkers);
    jpeg->CompressPixels(photo->Bits(), photo->Width(), photo->Height(), photo->Width());
    jpeg->SaveToFile(MapDrivePath(SavePath, drive_d_));
}

void TForm1::BtnLoadClick(platform::TObject*) {
    // A file whose header reads but whose data cannot be decoded leaves the
    // bitmap resized to the file's size with no picture in it. Keep the photo
    // (a copy, only when there is one) and the view's size, and put them back
    // when the load fails, so a failed load changes nothing.
    TBitmap32* photo = Photo();
    TBitmap32 kept;
    if (!photo->Empty()) {
        kept.SetSize(photo->Width(), photo->Height());
        picture::MoveLongword(photo->Bits(), kept.Bits(), photo->Width() * photo->Height());
    }
    const int32_t view_width = Image321.Width(), view_height = Image321.Height();
    const std::string path = MapDrivePath(LoadPath, drive_d_);
    platform::TJPEGMarkers copy_markers;
    try {
        if (!Stamp.AutoOrient && !Stamp.KeepMetadata) {
            photo->LoadFromFile(path);
        } else {
            // The same load, keeping the picture object for its metadata.
            platform::TPicture loaded;
            loaded.LoadFromFile(path);
            copy_markers = LoadPhotoWithMetadata(photo, &loaded, path, Stamp.AutoOrient, Stamp.KeepMetadata, ui_);
        }
    } catch (...) {
        try {
            photo->BeginUpdate();
            photo->SetSize(kept.Width(), kept.Height());
            if (!photo->Empty()) picture::MoveLongword(kept.Bits(), photo->Bits(), kept.Width() * kept.Height());
            photo->EndUpdate();
            photo->Changed();
            Image321.SetBounds(Image321.Left(), Image321.Top(), view_width, view_height);
        } catch (...) {
            // The load's own error is the one to show.
        }
        RethrowNamingFile(path);
    }
    CopyMarkers = std::move(copy_markers);
}

void TForm1::BtnImageMergeClick(platform::TObject*) {
    if (Photo()->Empty()) {
        ui_.ShowNotice(kMsgLoadFirst);
        return;
    }
    BlendOverlay(Photo(), Overlay(), Stamp, WholePhoto(Photo()));
}

void TForm1::BtnTransferClick(platform::TObject*) {
    if (Photo()->Empty()) {
        ui_.ShowNotice(kMsgLoadFirst);
        return;
    }
    ui_.ShowNotice(kMsgReloadAfterMerge);
    Overlay()->SetDrawMode(picture::dmBlend);
    Overlay()->SetMasterAlpha(Stamp.Opacity);
    MakeColorTransparent(Overlay(), Stamp.KeyColor);
    BlendOverlay(Photo(), Overlay(), Stamp, WholePhoto(Photo()));
}

}  // namespace app
