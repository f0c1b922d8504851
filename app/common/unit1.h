// TForm1: the main window's state and its five commands, free of any
// toolkit. It holds the photo view and the overlay view and talks to the user
// only through a TUserInterface, so the same handlers run in the window, in
// photostamp-cli and in tests.
#pragma once

#include <memory>
#include <string>

#include "app/common/error_display.h"
#include "app/common/image32.h"
#include "app/common/stamp_layout.h"
#include "app/common/window_definition.h"
#include "bitmap/bitmap32.h"
#include "platform/pictures/jpeg_metadata.h"
#include "text/text_effects.h"

namespace app {

// "Load an image first."
inline constexpr const char* kMsgLoadFirst = "먼저 이미지를 불러 오세요";
// "If you did an image merge before, load (the photo) once."
inline constexpr const char* kMsgReloadAfterMerge = "혹 앞에 이미지 합성을 했다면 한번 불러오기 하세요";

inline constexpr const char* kPhotoPath = "D:\\mychildren.JPG";
inline constexpr const char* kCopyPath = "D:\\mychildren_copy.JPG";

// Sets the alpha of every pixel whose red, green and blue equal the key's to
// 0, walking the pixel memory directly; the key's alpha and the pixels' old
// alpha play no part. Signals no change.
void MakeColorTransparent(picture::TBitmap32* bitmap, picture::TColor32 key);

// The overlay picture in its stored form (width, height, then the pixels from
// the top row down), a run-time file shipped beside the program.
inline constexpr const char* kOverlayFile = "overlay.dat";

// Reads the stored overlay picture into a bitmap through its ReadData.
void ReadOverlayPicture(picture::TBitmap32* bitmap);

// Reads an overlay picture the user chose into `bitmap`: the stored "Data"
// form from a file ending in .dat, any other picture through the picture
// loader (its transparency kept). photostamp-cli's --overlay and the window's
// overlay file both read through this.
void ReadOverlayFile(const std::string& file, picture::TBitmap32* bitmap);

// What the commands draw and where. The defaults are the window's fixed
// values; photostamp-cli may change them from its options.
struct TStampSettings {
    std::string Text = "Merry Christmas";         // UTF-8
    int32_t TextX = 96, TextY = 32;               // the text bitmap's top-left corner
    picture::TColor32 TextColor = 0x80FF0000;     // opacity in the top byte, then RGB
    std::string FontName = "Arial Black";
    int32_t FontSize = 36;                        // points
    int32_t TextLevel = 200;                      // antialiasing level; the renderer clamps it to 4
    picture::TTextEffects TextEffects;            // outline, shadow, box: none by default
    int32_t OverlayX = 150, OverlayY = 162;       // where the overlay's top-left corner lands
    uint8_t Opacity = 80;                         // the overlay's master alpha in both merges
    picture::TColor32 KeyColor = 0x000000;        // RGB keyed out by the keyed merge
    int32_t Quality = 80;                         // JPEG quality of save
    // photostamp-cli only: load turns the photo upright from its EXIF
    // Orientation; save carries the loaded photo's metadata markers.
    bool AutoOrient = false;
    bool KeepMetadata = false;
    // photostamp-cli only: anchors, relative sizes, wrapping, caption
    // templates, angles and tiles (stamp_layout.h). Left as it is, the
    // commands draw at the fixed corners above, as the window does.
    TStampLayout Layout;
    // photostamp-cli only: the copy's format, "jpg" (the window's), "png",
    // "webp" (lossy at Quality) or "same" (the loaded photo's where it is
    // PNG or WebP, else JPEG). PNG and WebP copies keep the photo's alpha.
    std::string SaveFormat = "jpg";
};

// Where a bitmap lies in the photo the commands draw on: its (0, 0) is the
// photo's (Left, Top), and the photo is PhotoWidth x PhotoHeight. The whole
// photo is {0, 0, its width, its height}; a band of rows has Top > 0.
struct TPhotoWindow {
    int32_t Left = 0, Top = 0;
    int32_t PhotoWidth = 0, PhotoHeight = 0;
};

// The caption as write stamps it, drawn into `target`, which holds the part
// of the photo that `window` says. Drawn into every part of a photo, the
// parts hold the same pixels as the whole photo drawn at once. Where the
// caption and the overlay land is worked out here, from the stamp settings
// and the photo's size, never from the target's: photostamp-cli's band
// pipeline draws through these into bands of rows.
void StampCaption(picture::TBitmap32* target, const TStampSettings& stamp, const TPhotoWindow& window);
// The overlay as merge and keyed blend it (after keyed has keyed it out),
// likewise.
// Draws `overlay` onto `target` at (x, y) with `opacity`, as if its pixels
// of the key colour's red, green and blue were transparent: keyed a few rows
// at a time into a strip, so the same pixels as keying a copy of the whole
// overlay and drawing it, without the copy.
void DrawKeyedOverlay(picture::TBitmap32* target, const picture::TBitmap32& overlay, picture::TColor32 key,
                      int32_t x, int32_t y, uint8_t opacity);
void BlendOverlay(picture::TBitmap32* target, picture::TBitmap32* overlay, const TStampSettings& stamp,
                  const TPhotoWindow& window);

class TForm1 {
public:
    // drive_d is the folder standing for drive D (empty: the working folder).
    TForm1(TUserInterface& ui, const std::string& drive_d = std::string());
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    TImage32 Image321;  // photo view
    TImage32 Image322;  // overlay view

    picture::TBitmap32* Photo() { return Image321.Bitmap(); }
    picture::TBitmap32* Overlay() { return Image322.Bitmap(); }

    // The files load and save use: "D:\mychildren.JPG" and
    // "D:\mychildren_copy.JPG" at first; photostamp-cli may replace them for
    // batch work. Drive-letter paths are mapped to drive D's folder (names
    // matched without regard to case) when the command runs.
    std::string LoadPath;
    std::string SavePath;
    TStampSettings Stamp;
    // The metadata markers the next save writes (Stamp.KeepMetadata), taken
    // by the last successful load.
    platform::TJPEGMarkers CopyMarkers;
    // What the caption's template fields are filled from, taken by the last
    // successful load.
    TPhotoFacts Loaded;

    void BtnWriteClick(platform::TObject* Sender);
    void BtnSaveClick(platform::TObject* Sender);
    void BtnLoadClick(platform::TObject* Sender);
    void BtnImageMergeClick(platform::TObject* Sender);
    void BtnTransferClick(platform::TObject* Sender);

    using Handler = void (TForm1::*)(platform::TObject*);
    // Runs a handler the way a click does: an error escaping it stops the
    // command where it arose and goes to the error display; the form stays
    // usable. False when an error was shown (or silently aborted).
    bool Click(Handler handler, platform::TObject* sender = nullptr);

    TUserInterface& UI() { return ui_; }
    // The file a drive-letter path such as SavePath names on this machine.
    std::string RealPath(const std::string& path) const;

    // photostamp-cli's batch: an overlay shared read-only by the forms of all
    // its threads instead of a copy in each, as it is and with the key
    // colour made transparent (null when no keyed step comes). Both must
    // already have the blend draw mode and Stamp.Opacity as master alpha.
    // Once set, merge draws the plain one, keyed draws the keyed one and
    // merges after it do too, as they would with the form's own overlay;
    // the overlay view is left as it is.
    // key_while_drawing: no keyed copy is given (keyed is null); keyed and
    // the merges after it key the plain one while drawing it
    // (DrawKeyedOverlay), for an overlay drawn where it stands.
    void ShareOverlay(std::shared_ptr<picture::TBitmap32> plain, std::shared_ptr<picture::TBitmap32> keyed,
                      bool key_while_drawing = false);
    // The shared overlays set by ShareOverlay (null when none).
    picture::TBitmap32* SharedOverlay() const { return shared_overlay_.get(); }
    picture::TBitmap32* SharedKeyedOverlay() const { return shared_keyed_overlay_.get(); }
    bool SharedOverlayKeyedWhileDrawing() const { return key_while_drawing_; }
    // The caption's and the overlay's off-photo warnings, for a photo of
    // this size (photostamp-cli warns; the window does not).
    void WarnStampOffPhoto(bool caption, bool overlay, int32_t width, int32_t height);

private:
    // The photo's file as warnings name it.
    std::string ShownPhotoName() const;
    void WarnOverlayOffPhoto(const picture::TBitmap32& overlay);

    TUserInterface& ui_;
    std::string drive_d_;
    std::shared_ptr<picture::TBitmap32> shared_overlay_, shared_keyed_overlay_;
    bool overlay_keyed_ = false;
    bool key_while_drawing_ = false;
};

// The one main window of the running program (set by the entry point).
extern TForm1* Form1;

}  // namespace app
