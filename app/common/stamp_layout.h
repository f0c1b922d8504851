// Where the stamp goes and how big it is, worked out per photo: anchors with
// margins, sizes relative to the photo's shorter side, wrapping, caption
// templates, angles and tiles. The settings are plain values (the window
// will carry the same ones); the drawing functions turn them into the engine
// calls the commands make anyway (RenderText, Draw, the stretched drawing
// and Transform), so a stamp placed here is drawn by the same code as one
// placed by hand.
//
// The caption's anchored box is its inked box: the smallest rectangle
// holding every pixel the caption covers, so a margin is the distance from
// the photo's edge to the visible text (no side bearing, no line gap, no
// trailing space). The overlay's anchored box is its whole rectangle.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bitmap/bitmap32.h"

namespace platform {
class TPicture;
}

namespace app {

class TUserInterface;
struct TStampSettings;

// The nine places a stamp can be anchored to; kNone keeps the old meaning of
// --text-at / --overlay-at (the top-left corner on the photo).
enum class TAnchor : uint8_t { kNone, kTopLeft, kTop, kTopRight, kLeft, kCenter, kRight, kBottomLeft, kBottom, kBottomRight };

// "top-left" … "bottom-right" or the short "nw" … "se"; nothing otherwise.
std::optional<TAnchor> ParseAnchor(std::string_view text);
// The names accepted, for messages.
extern const char* const kAnchorChoices;

// A length in pixels or in percent of a measure of the photo.
struct TLength {
    double value = 0;
    bool percent = false;
    // Rounded to whole pixels against `base` (the measure percentages are of).
    int32_t Pixels(int32_t base) const;
};

// "12", "12px", "2%", "2.5%": a length from 0 up; nothing otherwise.
std::optional<TLength> ParseLength(std::string_view text);
// A number of degrees ("30", "-12.5"); nothing for anything else.
std::optional<double> ParseAngle(std::string_view text);

// --- Caption templates ----------------------------------------------------

// One piece of a caption: literal text, or a field with an optional fallback.
struct TTemplatePart {
    enum class Kind : uint8_t { kText, kName, kFile, kDate, kExif, kWidth, kHeight } kind = Kind::kText;
    std::string text;  // the literal, or the field as written (for messages)
    int exif_tag = 0;  // the EXIF tag of {exif:TAG}
    std::optional<std::string> fallback;
};

struct TCaptionTemplate {
    std::vector<TTemplatePart> parts;
    bool HasFields() const;
    bool NeedsExif() const;  // {date} or {exif:…}
    bool NeedsTime() const;  // {date}
};

// Splits a caption into text and fields: {name} {file} {date} {width}
// {height} {exif:TAG} (TAG by libexif's tag names), {field|fallback}, and
// {{ }} for braces. An unknown field or an unbalanced brace is an error,
// returned as its message.
std::variant<TCaptionTemplate, std::string> ParseCaptionTemplate(const std::string& text);

// What a caption's fields are filled from: the loaded photo.
struct TPhotoFacts {
    std::string path;  // as loaded (warnings name it)
    std::string file;  // the file's name without its folder
    std::string name;  // the same without its extension
    int32_t width = 0, height = 0;       // the photo as loaded (upright with --auto-orient)
    std::vector<uint8_t> exif;           // the EXIF APP1 block ("Exif\0\0" …), if any
    std::optional<std::time_t> modified; // the file's modification time
};

// The caption with its fields filled in. Values are text: a '%' or a brace
// in a value stays as it is; control characters in a value become spaces
// and bytes that are not UTF-8 become '?'. `missing` receives the fields that
// had no value and no fallback (they expand to nothing).
std::string ExpandCaption(const TCaptionTemplate& caption, const TPhotoFacts& facts, const std::string& date_format,
                          std::vector<std::string>* missing);

// --- The settings -----------------------------------------------------------

struct TStampLayout {
    TAnchor TextAnchor = TAnchor::kNone;
    TAnchor OverlayAnchor = TAnchor::kNone;
    // With an anchor, TStampSettings' TextX/TextY (OverlayX/OverlayY) are the
    // inward offset when these are set; otherwise Margin is.
    bool TextAtGiven = false, OverlayAtGiven = false;
    TLength Margin{2, true};             // pixels or % of the shorter side
    std::optional<TLength> TextSize;     // line height, % of the shorter side
    std::optional<TLength> OverlaySize;  // overlay width, % of the shorter side
    picture::TStretchFilter OverlayFilter = picture::sfLanczos;
    std::optional<TLength> TextWidth;    // wrap width, pixels or % of the photo's width
    std::optional<double> TextAngle;     // degrees, counter-clockwise
    std::optional<double> OverlayAngle;  // degrees, counter-clockwise
    std::optional<TLength> OverlayTile;  // the gap between copies, pixels or % of the shorter side
    // The caption as a template (set when the caption holds braces).
    std::optional<TCaptionTemplate> Template;
    std::string DateFormat = "%Y-%m-%d";
    // photostamp-cli: a stamp at the fixed corner that runs off the photo
    // is warned about too (the window shows its one photo as it is).
    bool WarnOffPhoto = false;

    // True when the caption (the overlay) is placed here rather than drawn
    // at its fixed corner as the window does.
    bool TextActive() const;
    bool OverlayActive() const;
};

// The caption with its template filled from `facts` (Stamp.Text when it has
// none); a warning naming the file lists the fields left empty.
std::string CaptionText(const TStampSettings& stamp, const TPhotoFacts& facts, const std::string& file,
                        TUserInterface& ui);

// The EXIF APP1 block of a loaded JPEG picture; empty for anything else.
std::vector<uint8_t> ExifBlockOf(platform::TPicture* loaded);

// Fills the facts of the photo just loaded from `path` into `photo`.
TPhotoFacts PhotoFacts(const std::string& path, const picture::TBitmap32& photo, std::vector<uint8_t> exif);

// Draws the caption `text` on the photo as the layout says (the photo's font
// set up as the write command does). Warnings name `file`.
void DrawLaidOutCaption(picture::TBitmap32* photo, const TStampSettings& stamp, const std::string& text,
                        const std::string& file, TUserInterface& ui);

// Blends the overlay (keyed already when the keyed merge asks for it) onto
// the photo as the layout says: sized, anchored, turned, tiled.
void DrawLaidOutOverlay(picture::TBitmap32* photo, picture::TBitmap32* overlay, const TStampSettings& stamp,
                        const std::string& file, TUserInterface& ui);

// The warning for a stamp at the fixed corner (no layout) that does not lie
// wholly on the photo; nothing when it does.
void WarnIfOffPhoto(const picture::TRect& box, int32_t width, int32_t height, const char* what,
                    const std::string& file, TUserInterface& ui);
void WarnIfOffPhoto(const picture::TRect& box, const picture::TBitmap32& photo, const char* what,
                    const std::string& file, TUserInterface& ui);

// The overlay scaled to width x height through the engine's stretched
// drawing with `filter`, resampled with premultiplied alpha so that colour
// under transparent pixels does not bleed into the edge.
void ScaleOverlay(const picture::TBitmap32& overlay, int32_t width, int32_t height, picture::TStretchFilter filter,
                  picture::TBitmap32* scaled);

// The size of a caption's lines as `measure`'s font sets them: the widest
// line (each measured with `line_end` after it) and the lines' heights
// together; the most characters on one line in `most_glyphs`.
picture::TSize CaptionExtent(picture::TBitmap32& measure, const std::string& text, const char* line_end = "",
                             size_t* most_glyphs = nullptr);

// The nine anchors' box on a photo: where a box of width x height goes for
// `anchor` with inward offsets dx, dy (a centred axis adds its offset).
picture::TPoint AnchoredCorner(TAnchor anchor, int32_t photo_width, int32_t photo_height, int32_t width,
                               int32_t height, int32_t dx, int32_t dy);

}  // namespace app
