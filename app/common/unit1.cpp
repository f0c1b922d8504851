#include "app/common/unit1.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/common/copy_format.h"
#include "app/common/drive_paths.h"
#include "app/common/photo_metadata.h"
#include "app/common/runtime_files.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture.h"
#include "platform/pictures/png_image.h"
#include "platform/pictures/webp_image.h"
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

namespace {
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}
}  // namespace

void ReadOverlayFile(const std::string& file, TBitmap32* bitmap) {
    platform::TSkipJpegMarkers skip;  // an overlay's metadata is not used
    if (EndsWithNoCase(file, ".dat")) {
        platform::TFileStream stream(file, platform::fmOpenRead | platform::fmShareDenyWrite);
        bitmap->ReadData(&stream);
    } else {
        bitmap->LoadFromFile(file);
    }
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

std::string TForm1::RealPath(const std::string& path) const { return MapDrivePath(path, drive_d_); }

bool TForm1::Click(Handler handler, platform::TObject* sender) {
    try {
        (this->*handler)(sender);
        return true;
    } catch (...) {
        if (auto text = ErrorDisplayText(std::current_exception())) ui_.ShowError(*text);
        return false;
    }
}

// The caption at the fixed corner as write stamps it without the placement
// options or effects, drawn into `target`, which holds the part of the photo
// that `window` says. Drawn into every part of a photo, the parts hold the
// same pixels as the whole photo drawn at once: photostamp-cli's band
// pipeline draws through these into bands of rows.
void StampCaption(TBitmap32* target, const TStampSettings& stamp, const TPhotoWindow& window) {
    platform::TFont* font = target->Font();
    font->SetName(stamp.FontName);
    font->SetSize(stamp.FontSize);
    font->SetStyle(font->Style() | platform::fsBold);
    target->RenderText(stamp.TextX - window.Left, stamp.TextY - window.Top, stamp.Text, stamp.TextLevel,
                       stamp.TextColor);
}

void DrawKeyedOverlay(TBitmap32* target, const TBitmap32& overlay, TColor32 key, int32_t x, int32_t y,
                      uint8_t opacity) {
    constexpr int32_t kRows = 64;
    const int32_t first = std::max(0, -y);
    const int32_t last = std::min(overlay.Height(), target->Height() - y);
    if (overlay.Empty() || first >= last || x >= target->Width() || x + overlay.Width() <= 0) return;
    TBitmap32 strip;
    strip.SetDrawMode(picture::dmBlend);
    strip.SetMasterAlpha(opacity);
    strip.SetCombineMode(overlay.CombineMode());
    for (int32_t top = first; top < last; top += kRows) {
        const int32_t rows = std::min(kRows, last - top);
        strip.SetSize(overlay.Width(), rows);
        picture::MoveLongword(overlay.ScanLine(top), strip.Bits(), overlay.Width() * rows);
        MakeColorTransparent(&strip, key);
        target->Draw(x, y + top, &strip);
    }
}

void BlendOverlay(TBitmap32* target, TBitmap32* overlay, const TStampSettings& stamp, const TPhotoWindow& window) {
    // A batch's shared overlay comes set up already and is only read.
    if (overlay->DrawMode() != picture::dmBlend) overlay->SetDrawMode(picture::dmBlend);
    if (overlay->MasterAlpha() != stamp.Opacity) overlay->SetMasterAlpha(stamp.Opacity);
    target->Draw(stamp.OverlayX - window.Left, stamp.OverlayY - window.Top, overlay);
}

void TForm1::BtnWriteClick(platform::TObject*) {
    TBitmap32* photo = Photo();
    platform::TFont* font = photo->Font();
    font->SetName(Stamp.FontName);
    font->SetSize(Stamp.FontSize);
    font->SetStyle(font->Style() | platform::fsBold);
    const std::string file = ShownPhotoName();
    const std::string text = CaptionText(Stamp, Loaded, file, ui_);
    try {
        if (Stamp.Layout.TextActive()) {
            DrawLaidOutCaption(photo, Stamp, text, file, ui_);
            return;
        }
        if (Stamp.TextEffects.Any())
            picture::RenderTextWithEffects(photo, Stamp.TextX, Stamp.TextY, text, Stamp.TextLevel, Stamp.TextColor,
                                           Stamp.TextEffects);
        else
            photo->RenderText(Stamp.TextX, Stamp.TextY, text, Stamp.TextLevel, Stamp.TextColor);
    } catch (const picture::ETextEffectTooLarge& error) {
        // The settings are photostamp-cli's --text-outline, --text-shadow and
        // --text-box: the message names the one to make smaller.
        throw platform::Exception("--text-" + error.Effect() + ": " + error.Message());
    }
    // The fixed corner stays where it is; a caption that runs off the photo
    // is said so. The measured box is the caption's lines, without the
    // renderer's trailing space.
    if (Stamp.Layout.WarnOffPhoto && !photo->Empty() && !text.empty()) {
        const picture::TSize extent = CaptionExtent(*photo, text);
        WarnIfOffPhoto(picture::TRect{Stamp.TextX, Stamp.TextY, Stamp.TextX + extent.cx, Stamp.TextY + extent.cy},
                       *photo, "caption", file, ui_);
    }
}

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
    if (Stamp.SaveFormat != "jpg") {
        const std::string format = CopyFormatFor(Stamp.SaveFormat, MapDrivePath(LoadPath, drive_d_));
        // The default copy's name follows the format; a name given is kept.
        const std::string target =
            MapDrivePath(SavePath == kCopyPath ? WithExtension(SavePath, format) : SavePath, drive_d_);
        if (format == "png") {
            platform::TPNGImage png;
            png.SetPixels(photo->Bits(), photo->Width(), photo->Height(), photo->Width());
            png.SaveToFile(target);
            return;
        }
        if (format == "webp") {
            platform::TWebPImage webp;
            webp.SetQuality(Stamp.Quality);
            webp.SetPixels(photo->Bits(), photo->Width(), photo->Height(), photo->Width());
            webp.SaveToFile(target);
            return;
        }
    }
    const std::string path = MapDrivePath(SavePath, drive_d_);
    if (photo->Width() > platform::kMaxJpegSide || photo->Height() > platform::kMaxJpegSide)
        throw platform::EJPEG(platform::Format(
            "Cannot save %s: the photo is %d x %d pixels, and a JPEG holds at most %d pixels a side",
            platform::ExpandFileName(path).c_str(), photo->Width(), photo->Height(), platform::kMaxJpegSide));
    auto jpeg = std::make_unique<platform::TJPEGImage>();
    jpeg->SetCompressionQuality(Stamp.Quality);
    if (Stamp.KeepMetadata) jpeg->SetExtraMarkers(CopyMarkers);
    jpeg->CompressPixels(photo->Bits(), photo->Width(), photo->Height(), photo->Width());
    jpeg->SaveToFile(path);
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
    // A save that follows links never replaces a photo that was loaded.
    platform::ProtectFromSaves(path);
    platform::TJPEGMarkers copy_markers;
    std::vector<uint8_t> exif;
    try {
        const bool wants_exif = Stamp.Layout.Template && Stamp.Layout.Template->NeedsExif();
        if (!Stamp.AutoOrient && !Stamp.KeepMetadata && !wants_exif) {
            // Nothing uses the metadata: a JPEG's markers are not read.
            platform::TSkipJpegMarkers skip;
            photo->LoadFromFile(path);
        } else {
            // The same load, keeping the picture object for its metadata.
            platform::TPicture loaded;
            loaded.LoadFromFile(path);
            copy_markers = LoadPhotoWithMetadata(photo, &loaded, path, Stamp.AutoOrient, Stamp.KeepMetadata, ui_);
            if (wants_exif) exif = ExifBlockOf(&loaded);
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
    Loaded = PhotoFacts(path, *photo, std::move(exif));
}

void TForm1::ShareOverlay(std::shared_ptr<picture::TBitmap32> plain, std::shared_ptr<picture::TBitmap32> keyed,
                          bool key_while_drawing) {
    shared_overlay_ = std::move(plain);
    shared_keyed_overlay_ = std::move(keyed);
    key_while_drawing_ = key_while_drawing && shared_overlay_ != nullptr;
    overlay_keyed_ = false;
}

void TForm1::BtnImageMergeClick(platform::TObject*) {
    if (Photo()->Empty()) {
        ui_.ShowNotice(kMsgLoadFirst);
        return;
    }
    if (shared_overlay_ && overlay_keyed_ && key_while_drawing_) {
        DrawKeyedOverlay(Photo(), *shared_overlay_, Stamp.KeyColor, Stamp.OverlayX, Stamp.OverlayY, Stamp.Opacity);
        WarnOverlayOffPhoto(*shared_overlay_);
        return;
    }
    if (shared_overlay_) {
        // The batch's overlay, shared read-only between its jobs.
        picture::TBitmap32* overlay = overlay_keyed_ ? shared_keyed_overlay_.get() : shared_overlay_.get();
        if (Stamp.Layout.OverlayActive())
            DrawLaidOutOverlay(Photo(), overlay, Stamp, ShownPhotoName(), ui_);
        else {
            Photo()->Draw(Stamp.OverlayX, Stamp.OverlayY, overlay);
            WarnOverlayOffPhoto(*overlay);
        }
        return;
    }
    if (Stamp.Layout.OverlayActive()) {
        DrawLaidOutOverlay(Photo(), Overlay(), Stamp, ShownPhotoName(), ui_);
        return;
    }
    Overlay()->SetDrawMode(picture::dmBlend);
    Overlay()->SetMasterAlpha(Stamp.Opacity);
    Photo()->Draw(Stamp.OverlayX, Stamp.OverlayY, Overlay());
    WarnOverlayOffPhoto(*Overlay());
}

void TForm1::BtnTransferClick(platform::TObject*) {
    if (Photo()->Empty()) {
        ui_.ShowNotice(kMsgLoadFirst);
        return;
    }
    ui_.ShowNotice(kMsgReloadAfterMerge);
    if (shared_overlay_ && key_while_drawing_) {
        overlay_keyed_ = true;
        DrawKeyedOverlay(Photo(), *shared_overlay_, Stamp.KeyColor, Stamp.OverlayX, Stamp.OverlayY, Stamp.Opacity);
        WarnOverlayOffPhoto(*shared_overlay_);
        return;
    }
    if (shared_overlay_ && shared_keyed_overlay_) {
        overlay_keyed_ = true;
        // Keyed once for the whole batch, before any scaling.
        if (Stamp.Layout.OverlayActive())
            DrawLaidOutOverlay(Photo(), shared_keyed_overlay_.get(), Stamp, ShownPhotoName(), ui_);
        else {
            Photo()->Draw(Stamp.OverlayX, Stamp.OverlayY, shared_keyed_overlay_.get());
            WarnOverlayOffPhoto(*shared_keyed_overlay_);
        }
        return;
    }
    Overlay()->SetDrawMode(picture::dmBlend);
    Overlay()->SetMasterAlpha(Stamp.Opacity);
    MakeColorTransparent(Overlay(), Stamp.KeyColor);
    if (Stamp.Layout.OverlayActive()) {
        // Keyed before it is scaled, so that the edge blends smoothly.
        DrawLaidOutOverlay(Photo(), Overlay(), Stamp, ShownPhotoName(), ui_);
        return;
    }
    Photo()->Draw(Stamp.OverlayX, Stamp.OverlayY, Overlay());
    WarnOverlayOffPhoto(*Overlay());
}

void TForm1::WarnStampOffPhoto(bool caption, bool overlay, int32_t width, int32_t height) {
    if (!Stamp.Layout.WarnOffPhoto || width <= 0 || height <= 0) return;
    const std::string file = ShownPhotoName();
    if (caption && !Stamp.Text.empty()) {
        // Measured in the caption's font as write sets it on the photo.
        TBitmap32 measure;
        measure.SetSize(1, 1);
        platform::TFont* font = measure.Font();
        font->SetName(Stamp.FontName);
        font->SetSize(Stamp.FontSize);
        font->SetStyle(font->Style() | platform::fsBold);
        const picture::TSize extent = CaptionExtent(measure, Stamp.Text);
        WarnIfOffPhoto(picture::TRect{Stamp.TextX, Stamp.TextY, Stamp.TextX + extent.cx, Stamp.TextY + extent.cy},
                       width, height, "caption", file, ui_);
    }
    if (overlay) {
        const TBitmap32* shown = shared_overlay_ ? shared_overlay_.get() : Overlay();
        WarnIfOffPhoto(picture::TRect{Stamp.OverlayX, Stamp.OverlayY, Stamp.OverlayX + shown->Width(),
                                      Stamp.OverlayY + shown->Height()},
                       width, height, "overlay", file, ui_);
    }
}

std::string TForm1::ShownPhotoName() const {
    return Loaded.path.empty() ? MapDrivePath(LoadPath, drive_d_) : Loaded.path;
}

void TForm1::WarnOverlayOffPhoto(const picture::TBitmap32& overlay) {
    if (!Stamp.Layout.WarnOffPhoto) return;
    const picture::TRect box{Stamp.OverlayX, Stamp.OverlayY, Stamp.OverlayX + overlay.Width(),
                             Stamp.OverlayY + overlay.Height()};
    WarnIfOffPhoto(box, *Photo(), "overlay", ShownPhotoName(), ui_);
}

}  // namespace app
