/*
 * Parses the layout options (anchors, lengths, angles), expands caption templates from a photo's
 * name, size, EXIF and file time, and draws the caption and the overlay onto a photo. The caption
 * is rendered once onto a transparent scratch bitmap; its inked box is then placed by anchor or
 * fixed corner and blended onto the photo, turned about the anchor point when an angle is set. The
 * overlay is scaled and turned on premultiplied pixels, then drawn once at its corner or
 * repeatedly on a lattice. Both warn through TUserInterface when what they draw lies partly or
 * wholly off the photo.
 */
#include "app/common/stamp_layout.h"

#include <libexif/exif-data.h>
#include <libexif/exif-tag.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "app/common/error_display.h"
#include "app/common/unit1.h"
#include "platform/base/errors.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture.h"
#include "platform/text/font.h"
#include "transform/transformation.h"

namespace app {

using picture::TBitmap32;
using picture::TColor32;
using picture::TPoint;
using picture::TRect;
using picture::TSize;

// --- Parsing ------------------------------------------------------------------

namespace {

// One row of the anchor table: the long and the short spelling map to the same anchor.
struct AnchorName {
    const char* name;
    const char* short_name;
    TAnchor anchor;
};
// Searched in order by ParseAnchor; the same names and order appear in kAnchorChoices.
constexpr AnchorName kAnchors[] = {
    {"top-left", "nw", TAnchor::kTopLeft},       {"top", "n", TAnchor::kTop},
    {"top-right", "ne", TAnchor::kTopRight},     {"left", "w", TAnchor::kLeft},
    {"center", "c", TAnchor::kCenter},           {"right", "e", TAnchor::kRight},
    {"bottom-left", "sw", TAnchor::kBottomLeft}, {"bottom", "s", TAnchor::kBottom},
    {"bottom-right", "se", TAnchor::kBottomRight},
};

// Where along each axis an anchor sits: 0 start, 1 middle, 2 end.
int Column(TAnchor a) {
    // Example: kTopRight gives column 2 and row 0, kCenter column 1 and row 1; kNone falls to 0 on
    // both axes, as top-left does.
    switch (a) {
        case TAnchor::kTop: case TAnchor::kCenter: case TAnchor::kBottom: return 1;
        case TAnchor::kTopRight: case TAnchor::kRight: case TAnchor::kBottomRight: return 2;
        default: return 0;
    }
}
int Row(TAnchor a) {
    switch (a) {
        case TAnchor::kLeft: case TAnchor::kCenter: case TAnchor::kRight: return 1;
        case TAnchor::kBottomLeft: case TAnchor::kBottom: case TAnchor::kBottomRight: return 2;
        default: return 0;
    }
}

// Accepts only plain fixed notation with nothing after the number: no exponent, no leading '+', no
// inf or nan; text over 32 characters is refused before parsing.
std::optional<double> Number(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

const char* const kAnchorChoices =
    "top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right "
    "(or nw, n, ne, w, c, e, sw, s, se)";

// The match is exact and case-sensitive on either spelling, so "Top" gives nullopt.
std::optional<TAnchor> ParseAnchor(std::string_view text) {
    for (const AnchorName& a : kAnchors)
        if (text == a.name || text == a.short_name) return a.anchor;
    return std::nullopt;
}

// Example: 5% of a 3000-pixel side is 150 pixels; a plain value is taken as pixels whatever the
// base, and a negative result clamps to 0.
int32_t TLength::Pixels(int32_t base) const {
    // Far beyond any photo, and far from overflowing sums of positions.
    const double px = percent ? value * base / 100.0 : value;
    return static_cast<int32_t>(std::lround(std::clamp(px, 0.0, 16777216.0)));
}

std::optional<TLength> ParseLength(std::string_view text) {
    TLength length;
    // A lone "%" or "px" is not stripped and then fails as a number. Example: "12.5%" gives 12.5
    // percent, while "40px" and "40" both give 40 pixels.
    if (text.size() > 1 && text.back() == '%') {
        length.percent = true;
        text.remove_suffix(1);
    } else if (text.size() > 2 && text.substr(text.size() - 2) == "px") {
        text.remove_suffix(2);
    }
    const auto value = Number(text);
    // Negative lengths and values above a million are refused.
    if (!value || *value < 0 || *value > 1e6) return std::nullopt;
    length.value = *value;
    return length;
}

std::optional<double> ParseAngle(std::string_view text) {
    const auto value = Number(text);
    // Angles may be negative; only their size is limited.
    if (!value || std::fabs(*value) > 1e6) return std::nullopt;
    return value;
}

// --- Templates --------------------------------------------------------------------

bool TCaptionTemplate::HasFields() const {
    // True when any part is a field rather than literal text.
    return std::any_of(parts.begin(), parts.end(), [](const TTemplatePart& p) { return p.kind != TTemplatePart::Kind::kText; });
}
bool TCaptionTemplate::NeedsExif() const {
    return std::any_of(parts.begin(), parts.end(), [](const TTemplatePart& p) {
        // {date} needs the EXIF block too, for DateTimeOriginal, before it falls back to the
        // file's time.
        return p.kind == TTemplatePart::Kind::kExif || p.kind == TTemplatePart::Kind::kDate;
    });
}
bool TCaptionTemplate::NeedsTime() const {
    return std::any_of(parts.begin(), parts.end(), [](const TTemplatePart& p) { return p.kind == TTemplatePart::Kind::kDate; });
}

// Walks the caption once, gathering literal characters until a field starts, then reads the field
// up to the next '}'. The first problem returns an error text instead of a template. Example:
// "{{x}} {name|none}" gives the literal "{x} " and a kName part whose fallback is "none".
std::variant<TCaptionTemplate, std::string> ParseCaptionTemplate(const std::string& text) {
    using Kind = TTemplatePart::Kind;
    TCaptionTemplate out;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) out.parts.push_back({Kind::kText, std::move(literal), 0, std::nullopt});
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            return std::string("unbalanced '}' (write }} for a brace)");
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
            continue;
        }
        const size_t close = text.find('}', i + 1);
        const size_t next_open = text.find('{', i + 1);
        // A '{' before the closing brace, or no closing brace at all, is an error: fields do not
        // nest.
        if (close == std::string::npos || next_open < close) return std::string("unbalanced '{' (write {{ for a brace)");
        const std::string inside = text.substr(i + 1, close - i - 1);
        TTemplatePart part;
        // text keeps the whole inside, fallback included, so a missing field is named as it was
        // written.
        part.text = inside;
        std::string field = inside;
        // Only the first '|' splits, so the fallback may itself hold '|', but never a brace.
        if (const size_t bar = inside.find('|'); bar != std::string::npos) {
            field = inside.substr(0, bar);
            part.fallback = inside.substr(bar + 1);
        }
        if (field == "name") part.kind = Kind::kName;
        else if (field == "file") part.kind = Kind::kFile;
        else if (field == "date") part.kind = Kind::kDate;
        else if (field == "width") part.kind = Kind::kWidth;
        else if (field == "height") part.kind = Kind::kHeight;
        else if (field.rfind("exif:", 0) == 0) {
            const std::string tag = field.substr(5);
            // The tag is looked up by its EXIF name through libexif.
            const ExifTag id = exif_tag_from_name(tag.c_str());
            // Tag 0 is both "not found" and GPSVersionID.
            if (tag.empty() || (id == 0 && tag != "GPSVersionID"))
                return "unknown EXIF tag '" + tag + "' in {" + inside + "} (tags go by their EXIF names: Model, "
                       "LensModel, FNumber, ExposureTime, ISOSpeedRatings, …)";
            part.kind = Kind::kExif;
            part.exif_tag = static_cast<int>(id);
        } else {
            return "unknown field {" + inside + "} (known: {name} {file} {date} {width} {height} {exif:TAG})";
        }
        // The literal text gathered before the field is flushed first, so parts keep the caption's
        // order.
        flush();
        out.parts.push_back(std::move(part));
        // The loop's ++i then steps past the '}'.
        i = close;
    }
    flush();
    return out;
}

namespace {

// A value as caption text: control characters become spaces (a line feed in
// a camera's model name must not start a new line) and invalid UTF-8 '?'.
std::string CleanValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Lead byte 110xxxxx starts two bytes, 1110xxxx three, 11110xxx four; a stray continuation
        // byte or a higher lead byte gives 0 and counts as invalid.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len != 0 && i + len <= value.size();
        // Each following byte must have the form 10xxxxxx, and the sequence must end inside the
        // value.
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(value[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // Example: "Canon\nEOS" becomes "Canon EOS"; the two-byte C1 controls (0xC2 followed by a
        // byte below 0xA0) also become spaces.
        if (len == 1 && (c < 0x20 || c == 0x7F)) out += ' ';
        else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(value[i + 1]) < 0xA0) out += ' ';  // C1 controls
        else out.append(value, i, len);
        i += len;
    }
    // Trailing blanks (padded EXIF strings) carry nothing.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct ExifDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifDeleter>;

// An empty block gives null, which ExpandCaption treats as no EXIF at all.
ExifPtr LoadExif(const std::vector<uint8_t>& block) {
    if (block.empty()) return nullptr;
    ExifData* data = exif_data_new();
    if (data == nullptr) return nullptr;
    // With this option unset, libexif reads the entries as they are stored instead of adding or
    // correcting entries to fit the specification.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, block.data(), static_cast<unsigned int>(block.size()));
    return ExifPtr(data);
}

// Searches the IFDs in libexif's order and returns the first value that is not blank once cleaned;
// a tag that is blank in one IFD falls through to the next.
std::string ExifValue(ExifData* data, int tag) {
    if (data == nullptr) return {};
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
        ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag));
        if (entry == nullptr) continue;
        char buffer[1024] = {};
        // Passing one byte less than the buffer keeps its zeroed last byte as the terminator.
        exif_entry_get_value(entry, buffer, sizeof buffer - 1);
        std::string value = CleanValue(buffer);
        if (!value.empty()) return value;
    }
    return {};
}

// "YYYY:MM:DD HH:MM:SS" as EXIF writes dates.
std::optional<std::tm> ExifDate(const std::string& text) {
    std::tm tm{};
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    // An all-zero date fails here (year and month below 1), so the file's time is used instead.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 marks daylight saving as unknown rather than set or unset.
    tm.tm_isdst = -1;
    return tm;
}

std::string FormatDate(const std::tm& tm, const std::string& format) {
    // An empty format gives an empty value, which ExpandCaption then treats as missing.
    if (format.empty()) return {};
    // strftime gives 0 both for "too small" and for an empty result: grow a
    // few times, then take it as empty.
    for (size_t size = 256; size <= 65536; size *= 4) {
        std::string out(size, '\0');
        const size_t n = std::strftime(out.data(), out.size(), format.c_str(), &tm);
        if (n > 0) {
            out.resize(n);
            return CleanValue(out);
        }
    }
    return {};
}

}  // namespace

// Loads the EXIF block once per call, and only when a part needs it, then appends each part's
// value in order. An empty value takes the part's fallback; with none it is added to missing as
// {text} and stays empty in the caption.
std::string ExpandCaption(const TCaptionTemplate& caption, const TPhotoFacts& facts, const std::string& date_format,
                          std::vector<std::string>* missing) {
    using Kind = TTemplatePart::Kind;
    ExifPtr exif = caption.NeedsExif() ? LoadExif(facts.exif) : nullptr;
    std::string out;
    for (const TTemplatePart& part : caption.parts) {
        std::string value;
        switch (part.kind) {
            case Kind::kText: out += part.text; continue;
            case Kind::kName: value = CleanValue(facts.name); break;
            case Kind::kFile: value = CleanValue(facts.file); break;
            // A size of zero or less counts as missing.
            case Kind::kWidth: value = facts.width > 0 ? std::to_string(facts.width) : ""; break;
            case Kind::kHeight: value = facts.height > 0 ? std::to_string(facts.height) : ""; break;
            case Kind::kExif: value = ExifValue(exif.get(), part.exif_tag); break;
            case Kind::kDate: {
                std::optional<std::tm> tm;
                // DateTimeOriginal is looked for only in the EXIF IFD; when it is absent or does
                // not parse, the file's modification time in local time is used instead.
                if (exif) {
                    // libexif gives the date as stored, "YYYY:MM:DD HH:MM:SS".
                    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
                    if (entry != nullptr) {
                        char buffer[64] = {};
                        exif_entry_get_value(entry, buffer, sizeof buffer - 1);
                        tm = ExifDate(buffer);
                    }
                }
                if (!tm && facts.modified) {
                    std::tm local{};
                    if (localtime_r(&*facts.modified, &local) != nullptr) tm = local;
                }
                if (tm) value = FormatDate(*tm, date_format);
                break;
            }
        }
        // An empty value counts as missing whatever the cause: absent tag, blank value, no date or
        // an empty date format.
        if (value.empty()) {
            if (part.fallback) value = *part.fallback;
            else if (missing != nullptr) missing->push_back("{" + part.text + "}");
        }
        out += value;
    }
    return out;
}

bool TStampLayout::TextActive() const {
    return TextAnchor != TAnchor::kNone || TextSize || TextWidth || TextAngle;
}

bool TStampLayout::OverlayActive() const {
    return OverlayAnchor != TAnchor::kNone || OverlaySize || OverlayAngle || OverlayTile;
}

std::string CaptionText(const TStampSettings& stamp, const TPhotoFacts& facts, const std::string& file,
                        TUserInterface& ui) {
    // Without a template the caption is used exactly as typed, with no fields expanded.
    if (!stamp.Layout.Template) return stamp.Text;
    std::vector<std::string> missing;
    std::string text = ExpandCaption(*stamp.Layout.Template, facts, stamp.Layout.DateFormat, &missing);
    if (!missing.empty()) {
        std::string list;
        // Example: missing {exif:Model} and {date} give "no value for {exif:Model}, {date} in the
        // caption".
        for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
        ui.ShowWarning(file + ": no value for " + list + " in the caption; left empty");
    }
    return text;
}

// Only a JPEG's first EXIF marker is returned; any other picture kind gives an empty block, so its
// EXIF fields come out missing.
std::vector<uint8_t> ExifBlockOf(platform::TPicture* loaded) {
    auto* jpeg = dynamic_cast<platform::TJPEGImage*>(loaded->Graphic());
    if (jpeg == nullptr) return {};
    for (const platform::TJPEGMarker& marker : jpeg->Markers())
        if (platform::IsExifMarker(marker)) return marker.data;
    return {};
}

TPhotoFacts PhotoFacts(const std::string& path, const TBitmap32& photo, std::vector<uint8_t> exif) {
    TPhotoFacts facts;
    facts.path = path;
    const size_t slash = path.find_last_of('/');
    // Example: "/photos/IMG_1.jpg" gives file "IMG_1.jpg" and name "IMG_1"; ".hidden" keeps its
    // whole name because its only dot is first.
    facts.file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = facts.file.find_last_of('.');
    facts.name = dot == std::string::npos || dot == 0 ? facts.file : facts.file.substr(0, dot);
    facts.width = photo.Width();
    facts.height = photo.Height();
    facts.exif = std::move(exif);
    struct stat info {};
    // A failed stat leaves modified unset, so {date} then has no time to fall back on.
    if (::stat(path.c_str(), &info) == 0) facts.modified = info.st_mtime;
    return facts;
}

// --- Placement ----------------------------------------------------------------

namespace {

// Percentage sizes and margins are taken of the shorter side, so a stamp scales alike on portrait
// and landscape photos.
int32_t Shorter(const TBitmap32& photo) { return std::min(photo.Width(), photo.Height()); }

// Floor division by two, for centring boxes wider than the photo too.
int32_t Half(int64_t v) { return static_cast<int32_t>(v >= 0 ? v / 2 : -((-v + 1) / 2)); }

// The inward offsets of a stamp: --text-at/--overlay-at when given, else the
// margin; a centred axis takes only a given offset.
TPoint Offsets(TAnchor anchor, bool at_given, int32_t x, int32_t y, const TLength& margin, int32_t shorter) {
    // Example: a 10% margin on a 2000-pixel shorter side gives offsets (200, 200) for kBottomRight
    // but (200, 0) for kRight, whose row is centred.
    const int32_t m = margin.Pixels(shorter);
    TPoint d{at_given ? x : m, at_given ? y : m};
    if (!at_given && Column(anchor) == 1) d.X = 0;
    if (!at_given && Row(anchor) == 1) d.Y = 0;
    return d;
}

bool Inside(const TRect& box, const TBitmap32& photo) {
    return box.Left >= 0 && box.Top >= 0 && box.Right <= photo.Width() && box.Bottom <= photo.Height();
}
bool Outside(const TRect& box, const TBitmap32& photo) {
    return box.Right <= 0 || box.Bottom <= 0 || box.Left >= photo.Width() || box.Top >= photo.Height();
}

// The box a turned rectangle covers: its corners turned about (cx, cy).
TRect TurnedBox(const TRect& box, double cx, double cy, double degrees) {
    // Each corner is turned and the box is rounded outwards, so it covers the whole turned
    // rectangle. Example: a 10 x 4 box turned 90 degrees about its centre (5, 2) spans x 3 to 7
    // and y -3 to 7 before rounding.
    const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const auto& [px, py] : {std::pair{box.Left, box.Top}, {box.Right, box.Top}, {box.Left, box.Bottom}, {box.Right, box.Bottom}}) {
        // Counter-clockwise on the screen, where y grows downwards.
        const double dx = px - cx, dy = py - cy;
        const double x = cx + dx * c + dy * s, y = cy - dx * s + dy * c;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return TRect{static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::floor(y0)),
                 static_cast<int32_t>(std::ceil(x1)), static_cast<int32_t>(std::ceil(y1))};
}

// Draws `src` (draw mode, master alpha and combine mode set) onto `photo`
// turned by `degrees` counter-clockwise about (cx, cy) after moving its
// top-left corner to (x, y), through the engine's affine transformation
// sampled bilinearly.
void DrawTurned(TBitmap32* photo, TBitmap32* src, int32_t x, int32_t y, double cx, double cy, double degrees) {
    picture::TAffineTransformation turn;
    turn.SetSrcRect(picture::FloatRect(0, 0, static_cast<float>(src->Width()), static_cast<float>(src->Height())));
    turn.Translate(static_cast<float>(x), static_cast<float>(y));
    turn.Rotate(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(degrees));
    // The filter is set on src itself, so the caller's bitmap keeps the linear filter afterwards.
    src->SetStretchFilter(picture::sfLinear);
    picture::Transform(photo, src, &turn);
}

// The box of the pixels with any alpha; empty (Right <= Left) when there are none.
TRect InkedBox(const TBitmap32& bitmap) {
    // The box starts inverted (Left at the width, Right at 0), so the first inked row sets every
    // edge; Bottom only grows, as rows go downwards.
    TRect box{bitmap.Width(), bitmap.Height(), 0, 0};
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const TColor32* row = bitmap.ScanLine(y);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            if (row[x] >> 24) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        box.Left = std::min(box.Left, first);
        box.Right = std::max(box.Right, last + 1);
        box.Top = std::min(box.Top, y);
        box.Bottom = y + 1;
    }
    return box;
}

// The caption's lines broken between words so that each is at most `width`
// pixels wide as `measure` measures it (a word wider than that keeps a line
// of its own). Line feeds in the caption stay.
std::string Wrap(TBitmap32& measure, const std::string& text, int32_t width, bool* wrapped) {
    std::string out;
    size_t start = 0;
    // Using <= lets an empty caption or one ending in a line feed still give its last, empty line.
    while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = text.substr(start, stop - start);
        std::string current;
        size_t at = 0;
        while (at < line.size()) {
            size_t space = line.find(' ', at);
            if (space == std::string::npos) space = line.size();
            const std::string word = line.substr(at, space - at);
            const std::string candidate = current.empty() ? word : current + " " + word;
            // The first word of a line is taken whatever its width, so a word wider than the limit
            // sits alone instead of looping.
            if (!current.empty() && measure.TextExtent(candidate).cx > width) {
                out += current + "\n";
                *wrapped = true;
                current = word;
            } else {
                current = candidate;
            }
            at = space + 1;
        }
        out += current;
        if (stop == text.size()) break;
        out += "\n";
        start = stop + 1;
    }
    return out;
}

// The caption is always bold; the bold bit is added to the font's existing style.
void SetCaptionFont(TBitmap32* bitmap, const TStampSettings& stamp, int32_t points) {
    platform::TFont* font = bitmap->Font();
    font->SetName(stamp.FontName);
    font->SetSize(points);
    font->SetStyle(font->Style() | platform::fsBold);
}

// The point size whose line height is closest to `pixels`.
int32_t PointsForLineHeight(const TStampSettings& stamp, int32_t pixels) {
    TBitmap32 measure;
    measure.SetSize(1, 1);
    SetCaptionFont(&measure, stamp, 100);
    const int32_t at100 = std::max(measure.TextExtent("Ag").cy, 1);
    int32_t points = std::max<int32_t>(1, static_cast<int32_t>(std::lround(pixels * 100.0 / at100)));
    // Each call leaves measure's font at the size it tried.
    auto error = [&](int32_t p) {
        measure.Font()->SetSize(p);
        return std::abs(measure.TextExtent("Ag").cy - pixels);
    };
    int32_t best = error(points);
    // The upward search stops at the first step that is no better; the downward search then starts
    // from wherever the upward one ended.
    for (const int32_t step : {1, -1}) {
        while (points + step >= 1) {
            const int32_t e = error(points + step);
            if (e >= best) break;
            best = e;
            points += step;
        }
    }
    return points;
}

}  // namespace

// Measures each line with line_end appended, sums the heights and keeps the widest; most_glyphs
// gets the longest line's count of UTF-8 lead bytes, that is its code points. Both sizes are
// capped at a quarter of INT32_MAX so later sums cannot overflow.
TSize CaptionExtent(TBitmap32& measure, const std::string& text, const char* line_end, size_t* most_glyphs) {
    int64_t widest = 0, height = 0;
    size_t glyphs = 0;
    // Using <= means a trailing line feed adds one more empty line to the height.
    for (size_t start = 0; start <= text.size();) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = text.substr(start, stop - start);
        const TSize extent = measure.TextExtent(line + line_end);
        widest = std::max<int64_t>(widest, extent.cx);
        height += extent.cy;
        glyphs = std::max<size_t>(glyphs, static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
                                              return (c & 0xC0) != 0x80;
                                          })));
        start = stop + 1;
    }
    if (most_glyphs != nullptr) *most_glyphs = glyphs;
    return TSize{static_cast<int32_t>(std::min<int64_t>(widest, INT32_MAX / 4)),
                 static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX / 4))};
}

// Example: kBottomRight on a 1000 x 800 photo for a 200 x 50 box with offsets (20, 20) gives (780,
// 730); kCenter gives (400, 375) plus the offsets.
TPoint AnchoredCorner(TAnchor anchor, int32_t photo_width, int32_t photo_height, int32_t width, int32_t height,
                      int32_t dx, int32_t dy) {
    auto place = [](int where, int32_t photo, int32_t size, int32_t d) -> int32_t {
        if (where == 0) return d;
        if (where == 1) return Half(int64_t{photo} - size) + d;
        // At the far end the offset is measured inwards from the photo's edge.
        return photo - size - d;
    };
    return TPoint{place(Column(anchor), photo_width, width, dx), place(Row(anchor), photo_height, height, dy)};
}

void WarnIfOffPhoto(const TRect& box, int32_t width, int32_t height, const char* what, const std::string& file,
                    TUserInterface& ui) {
    // An empty box has nothing drawn, so it gives no warning.
    if (box.Right <= box.Left || box.Bottom <= box.Top) return;
    if (box.Left >= 0 && box.Top >= 0 && box.Right <= width && box.Bottom <= height) return;
    // Missing the photo past any one side is enough to lie wholly off it.
    const bool wholly = box.Right <= 0 || box.Bottom <= 0 || box.Left >= width || box.Top >= height;
    ui.ShowWarning(file + ": the " + what + " lies " + (wholly ? "wholly" : "partly") + " off the photo (" +
                   std::to_string(width) + " x " + std::to_string(height) + ")" +
                   (wholly ? "; nothing of it is drawn" : "; only what lies on it is drawn"));
}

void WarnIfOffPhoto(const TRect& box, const TBitmap32& photo, const char* what, const std::string& file,
                    TUserInterface& ui) {
    WarnIfOffPhoto(box, photo.Width(), photo.Height(), what, file, ui);
}

void DrawLaidOutCaption(TBitmap32* photo, const TStampSettings& stamp, const std::string& caption,
                        const std::string& file, TUserInterface& ui) {
    if (photo->Empty()) return;  // as RenderText: no photo, no caption
    const TStampLayout& layout = stamp.Layout;
    const int32_t shorter = Shorter(*photo);
    int32_t points = stamp.FontSize;
    if (layout.TextSize) {
        // Example: --text-size 5% on a 2000 x 1500 photo asks for 75-pixel lines.
        const double line = layout.TextSize->value * shorter / 100.0;
        if (line < 1) {
            ui.ShowWarning(file + ": --text-size makes the caption less than one pixel high on this " +
                           std::to_string(photo->Width()) + " x " + std::to_string(photo->Height()) +
                           " photo; no caption drawn");
            return;
        }
        points = PointsForLineHeight(stamp, static_cast<int32_t>(std::lround(line)));
    }
    SetCaptionFont(photo, stamp, points);

    // Offsets and the width the caption may take.
    const TPoint d = Offsets(layout.TextAnchor, layout.TextAtGiven, stamp.TextX, stamp.TextY, layout.Margin, shorter);
    // A 1 x 1 bitmap with the photo's font measures text without touching the photo's own state.
    TBitmap32 measure;
    measure.SetSize(1, 1);
    measure.Font()->Assign(photo->Font());
    std::string text = caption;
    bool wrapped = false;
    if (layout.TextWidth) {
        const int32_t width = layout.TextWidth->Pixels(photo->Width());
        text = Wrap(measure, caption, std::max(width, 1), &wrapped);
    } else {
        // Without a wrap width a caption wider than the room it has on the
        // photo is wrapped to fit, and the user is told.
        const int32_t room = layout.TextAnchor == TAnchor::kNone ? photo->Width() - stamp.TextX
                                                                : photo->Width() - 2 * std::clamp(d.X, 0, photo->Width());
        if (room > 0) {
            text = Wrap(measure, caption, room, &wrapped);
            if (wrapped)
                ui.ShowWarning(file + ": the caption is wider than the photo (" + std::to_string(photo->Width()) +
                               " pixels); wrapped to fit");
        }
    }

    // The caption as RenderText makes it, caught on a transparent bitmap:
    // merged onto alpha 0 at full opacity, every pixel is the renderer's own
    // (colour, coverage); drawn below with the colour's opacity, it blends as
    // RenderText's own drawing does. Its transparent pixels carry the text
    // colour so that a turned caption's bilinear edge does not darken.
    // Its size: the widest line and the lines' heights, with room for the
    // enlarged rendering's rounding (a pixel a glyph at most) and overhangs.
    size_t glyphs = 0;
    const TSize lines = CaptionExtent(measure, text, " ", &glyphs);
    const int64_t widest = lines.cx, lines_height = lines.cy;
    // The average line height: the summed heights over the number of lines.
    const int64_t line_height = lines_height / std::max<int64_t>(1, std::count(text.begin(), text.end(), '\n') + 1);
    // Example: an 800-pixel widest line, three lines of 40 pixels and 30 glyphs give 800 + 40 + 30
    // + 16 = 886 wide and 120 + 5 + 16 = 141 high.
    int32_t width = static_cast<int32_t>(std::min<int64_t>(widest + line_height + static_cast<int64_t>(glyphs) + 16, INT32_MAX / 4));
    int32_t height = static_cast<int32_t>(std::min<int64_t>(lines_height + line_height / 8 + 16, INT32_MAX / 4));
    // Room around the lines for the caption's effects (outline, shadow, box),
    // which reach beyond the glyphs on every side.
    const picture::TTextEffects& effects = stamp.TextEffects;
    int32_t pad = 0;
    if (effects.Any()) {
        const double outline = effects.OutlinePercent ? effects.OutlineWidth * line_height / 100.0 : effects.OutlineWidth;
        // Two pixels are added even without an outline, and the outline is clamped to 0..1e6
        // before its pixels are counted.
        int64_t reach = static_cast<int64_t>(std::ceil(std::clamp(outline, 0.0, 1e6))) + 2;
        if (effects.Shadow)
            reach += std::max(std::abs(int64_t{effects.ShadowX}), std::abs(int64_t{effects.ShadowY})) +
                     3 * int64_t{std::max(effects.ShadowBlur, 0)};
        if (effects.Box) reach += std::max(effects.BoxPadding, 0);
        pad = static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX / 8));
        width = static_cast<int32_t>(std::min<int64_t>(int64_t{width} + 2 * pad, INT32_MAX / 4));
        height = static_cast<int32_t>(std::min<int64_t>(int64_t{height} + 2 * pad, INT32_MAX / 4));
    }
    // The alpha is stripped: the scratch bitmap is cleared to the text colour at alpha 0, which is
    // what its transparent pixels carry.
    const TColor32 colour = stamp.TextColor & 0x00FFFFFF;
    auto scratch = std::make_unique<TBitmap32>();
    scratch->Font()->Assign(photo->Font());
    scratch->SetCombineMode(picture::cmMerge);
    TRect ink;
    // A caption many times the photo's size (a huge --text-size with a long
    // word) would need more memory than any photo: it is not drawn.
    const int64_t most = std::min<int64_t>(std::max<int64_t>(int64_t{photo->Width()} * photo->Height() * 4, 1 << 22), 1 << 26);
    // At most three renderings: after the first and the second, both sides double when ink touches
    // the right or bottom edge.
    for (int attempt = 0;; ++attempt) {
        if (int64_t{width} * height > most) {
            ui.ShowWarning(file + ": the caption at this size would be " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels, far larger than the photo (" +
                           std::to_string(photo->Width()) + " x " + std::to_string(photo->Height()) +
                           "); no caption drawn");
            return;
        }
        scratch->SetSize(width, height);
        scratch->Clear(colour);
        int32_t level = stamp.TextLevel;
        // After any other platform exception the level is clamped to 0..4 and lowered by one, so 7
        // steps to 3; failing at level 0 rethrows.
        for (;;) {
            try {
                if (effects.Any())
                    picture::RenderTextWithEffects(scratch.get(), pad, pad, text, level, colour | 0xFF000000, effects);
                else
                    scratch->RenderText(0, 0, text, level, colour | 0xFF000000);
                break;
            } catch (const picture::ETextEffectTooLarge&) {
                throw;  // a coarser level needs as much: the effect is too large
            } catch (const platform::Exception&) {
                // Too large for the finest smoothing: a coarser level still
                // draws it (at such sizes the difference does not show).
                if (std::clamp(level, 0, 4) == 0) throw;
                level = std::clamp(level, 0, 4) - 1;
            }
        }
        ink = InkedBox(*scratch);
        // Ink against the far edges may have been cut by the scratch bitmap.
        if (attempt < 2 && ink.Right > ink.Left && (ink.Right >= width || ink.Bottom >= height)) {
            width *= 2;
            height *= 2;
            continue;
        }
        break;
    }
    // A caption with no ink, such as only spaces, draws nothing and gives no warning.
    if (ink.Right <= ink.Left) return;  // nothing inked: a blank caption

    // From here the caption is placed by its inked box, not by the scratch bitmap's size with its
    // slack.
    const int32_t w = ink.Right - ink.Left, h = ink.Bottom - ink.Top;
    TPoint corner{stamp.TextX, stamp.TextY};
    if (layout.TextAnchor != TAnchor::kNone)
        corner = AnchoredCorner(layout.TextAnchor, photo->Width(), photo->Height(), w, h, d.X, d.Y);
    else
        corner = TPoint{stamp.TextX - pad + ink.Left, stamp.TextY - pad + ink.Top};  // the fixed corner is the bitmap's
    // x and y place the whole scratch bitmap so that its inked box lands on corner.
    const int32_t x = corner.X - ink.Left, y = corner.Y - ink.Top;

    scratch->SetDrawMode(picture::dmBlend);
    // The scratch was rendered at full opacity, so the colour's own alpha becomes the master alpha
    // here.
    scratch->SetMasterAlpha(stamp.TextColor >> 24);
    scratch->SetCombineMode(photo->CombineMode());
    TRect box{corner.X, corner.Y, corner.X + w, corner.Y + h};
    // An angle of 0 is drawn unturned, as with no angle.
    if (layout.TextAngle && *layout.TextAngle != 0) {
        // The turning point is the inked box's anchor point: its top-left for a fixed corner.
        // Example: kBottom with a 200 x 50 box at (400, 700) turns about (500, 750).
        const TAnchor a = layout.TextAnchor == TAnchor::kNone ? TAnchor::kTopLeft : layout.TextAnchor;
        const double cx = corner.X + w * Column(a) / 2.0, cy = corner.Y + h * Row(a) / 2.0;
        box = TurnedBox(box, cx, cy, *layout.TextAngle);
        DrawTurned(photo, scratch.get(), x, y, cx, cy, *layout.TextAngle);
    } else {
        scratch->DrawTo(photo, x, y);
    }
    // The warning uses the turned box when the caption is turned.
    WarnIfOffPhoto(box, *photo, "caption", file, ui);
}

namespace {

// Colour times alpha, rounded: a transparent pixel then weighs nothing in its
// neighbours' colour when resampled, whatever colour it holds.
void Premultiply(const TBitmap32& in, TBitmap32* out) {
    // Example: alpha 128 and red 255 give (255 * 128 + 127) / 255 = 128.
    out->SetSize(in.Width(), in.Height());
    const size_t count = static_cast<size_t>(in.Width()) * static_cast<size_t>(in.Height());
    const TColor32* src = in.Bits();
    TColor32* dst = out->Bits();
    for (size_t i = 0; i < count; ++i) {
        const TColor32 c = src[i];
        const uint32_t a = c >> 24;
        // Fully opaque pixels are copied unchanged.
        if (a == 255) {
            dst[i] = c;
            continue;
        }
        auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
        dst[i] = a << 24 | mul((c >> 16) & 0xFF) << 16 | mul((c >> 8) & 0xFF) << 8 | mul(c & 0xFF);
    }
}

// Back from premultiplied colour, in place. A filter that overshoots can
// leave a channel above its alpha; it counts as the alpha.
void Straighten(TBitmap32* bitmap) {
    TColor32* p = bitmap->Bits();
    const size_t count = static_cast<size_t>(bitmap->Width()) * static_cast<size_t>(bitmap->Height());
    for (size_t i = 0; i < count; ++i) {
        const TColor32 c = p[i];
        const uint32_t a = c >> 24;
        if (a == 255) continue;
        if (a == 0) {
            // Fully transparent pixels become 0 in every channel.
            p[i] = 0;
            continue;
        }
        // Example: alpha 128 and channel 128 give (128 * 255 + 64) / 128 = 255.
        auto div = [a](uint32_t v) { return (std::min(v, a) * 255 + a / 2) / a; };
        p[i] = a << 24 | div((c >> 16) & 0xFF) << 16 | div((c >> 8) & 0xFF) << 8 | div(c & 0xFF);
    }
}

// The overlay turned by `degrees` about its centre into a bitmap of the
// turned box, through the engine's affine transformation on premultiplied
// pixels (so the turned edge does not darken either).
void TurnOverlay(const TBitmap32& overlay, double degrees, TBitmap32* turned) {
    // The target is sized to the overlay's box turned about its own centre.
    const TRect box = TurnedBox(overlay.BoundsRect(), overlay.Width() / 2.0, overlay.Height() / 2.0, degrees);
    TBitmap32 premultiplied;
    Premultiply(overlay, &premultiplied);
    // The premultiplied samples are written without blending them onto the cleared target.
    premultiplied.SetDrawMode(picture::dmOpaque);
    turned->SetSize(box.Right - box.Left, box.Bottom - box.Top);
    turned->Clear(0);
    // Shifting by -box.Left and -box.Top moves the turned box's corner to (0, 0) of turned, and
    // the centre shifts alike.
    DrawTurned(turned, &premultiplied, -box.Left, -box.Top, overlay.Width() / 2.0 - box.Left,
               overlay.Height() / 2.0 - box.Top, degrees);
    Straighten(turned);
}

}  // namespace

// Scales on premultiplied pixels, as TurnOverlay turns, so the colour of transparent pixels does
// not bleed into the scaled edge.
void ScaleOverlay(const TBitmap32& overlay, int32_t width, int32_t height, picture::TStretchFilter filter,
                  TBitmap32* scaled) {
    TBitmap32 premultiplied;
    Premultiply(overlay, &premultiplied);
    premultiplied.SetStretchFilter(filter);
    premultiplied.SetDrawMode(picture::dmOpaque);
    scaled->SetSize(width, height);
    scaled->Clear(0);
    scaled->Draw(TRect{0, 0, width, height}, premultiplied.BoundsRect(), &premultiplied);
    Straighten(scaled);
}

void DrawLaidOutOverlay(TBitmap32* photo, TBitmap32* overlay, const TStampSettings& stamp, const std::string& file,
                        TUserInterface& ui) {
    const TStampLayout& layout = stamp.Layout;
    const int32_t shorter = Shorter(*photo);
    if (overlay->Empty() || photo->Empty()) return;
    TBitmap32 scaled;
    TBitmap32* stamp_bitmap = overlay;
    if (layout.OverlaySize) {
        const double w = layout.OverlaySize->value * shorter / 100.0;
        // The overlay keeps its aspect. Example: 10% of a 1200-pixel shorter side with a 400 x 200
        // overlay gives 120 x 60.
        const double h = w * overlay->Height() / overlay->Width();
        if (w < 1 || h < 1) {
            ui.ShowWarning(file + ": --overlay-size makes the overlay less than one pixel on this " +
                           std::to_string(photo->Width()) + " x " + std::to_string(photo->Height()) +
                           " photo; no overlay drawn");
            return;
        }
        const int32_t width = static_cast<int32_t>(std::lround(w)), height = static_cast<int32_t>(std::lround(h));
        // A size equal to the overlay's own skips scaling and draws the overlay itself.
        if (width != overlay->Width() || height != overlay->Height()) {
            ScaleOverlay(*overlay, width, height, layout.OverlayFilter, &scaled);
            stamp_bitmap = &scaled;
        }
    }
    const double angle = layout.OverlayAngle.value_or(0.0);
    TBitmap32 turned;
    if (angle != 0) {
        TurnOverlay(*stamp_bitmap, angle, &turned);
    }
    // A batch's overlay comes set up already and is shared between jobs on
    // several threads: it is only read then, never written.
    auto prepare = [&](TBitmap32* b) {
        if (b->DrawMode() != picture::dmBlend) b->SetDrawMode(picture::dmBlend);
        if (b->MasterAlpha() != stamp.Opacity) b->SetMasterAlpha(stamp.Opacity);
    };
    const int32_t w = stamp_bitmap->Width(), h = stamp_bitmap->Height();

    if (layout.OverlayTile) {
        // Copies on a lattice centred on the photo, a copy's size plus the
        // gap apart, the whole lattice turned with the copies.
        const int32_t gap = layout.OverlayTile->Pixels(shorter);
        // A tiled overlay turns each copy as well as the lattice.
        TBitmap32* copy = angle != 0 ? &turned : stamp_bitmap;
        prepare(copy);
        const double a = angle * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        // u and v step along a row and down a column, turned by the same angle as the copies,
        // counter-clockwise with y growing downwards as in TurnedBox.
        const double ux = (w + gap) * c, uy = -(w + gap) * s;  // along a row
        const double vx = (h + gap) * s, vy = (h + gap) * c;   // down a column
        const double cx = photo->Width() / 2.0, cy = photo->Height() / 2.0;
        // Half the photo's diagonal plus a copy's diagonal covers every copy that can touch the
        // photo, whatever the angle.
        const double reach = std::hypot(photo->Width(), photo->Height()) / 2.0 + std::hypot(copy->Width(), copy->Height());
        // Example: a reach of 1300 with 200-pixel copies and a 60-pixel gap gives ni = 5 + 1 = 6,
        // so i runs from -6 to 6.
        const int64_t ni = static_cast<int64_t>(std::ceil(reach / (w + gap))) + 1;
        const int64_t nj = static_cast<int64_t>(std::ceil(reach / (h + gap))) + 1;
        for (int64_t j = -nj; j <= nj; ++j) {
            for (int64_t i = -ni; i <= ni; ++i) {
                const double px = cx + i * ux + j * vx, py = cy + i * uy + j * vy;
                // Each copy is centred on its lattice point, rounded to the nearest pixel.
                const int32_t x = static_cast<int32_t>(std::floor(px - copy->Width() / 2.0 + 0.5));
                const int32_t y = static_cast<int32_t>(std::floor(py - copy->Height() / 2.0 + 0.5));
                // Copies wholly off the photo are skipped without drawing.
                if (x >= photo->Width() || y >= photo->Height() || x + copy->Width() <= 0 || y + copy->Height() <= 0)
                    continue;
                photo->Draw(x, y, copy);
            }
        }
        // A tiled overlay gives no off-photo warning.
        return;
    }

    const TPoint d =
        Offsets(layout.OverlayAnchor, layout.OverlayAtGiven, stamp.OverlayX, stamp.OverlayY, layout.Margin, shorter);
    const TPoint corner = layout.OverlayAnchor == TAnchor::kNone
                              ? TPoint{stamp.OverlayX, stamp.OverlayY}
                              : AnchoredCorner(layout.OverlayAnchor, photo->Width(), photo->Height(), w, h, d.X, d.Y);
    TRect box{corner.X, corner.Y, corner.X + w, corner.Y + h};
    if (angle != 0) {
        // Turned about the anchor point: the turned bitmap's centre is the
        // overlay's centre turned about that point.
        const TAnchor an = layout.OverlayAnchor == TAnchor::kNone ? TAnchor::kTopLeft : layout.OverlayAnchor;
        // The turning point is the overlay's anchor point: its top-left for a fixed corner, its
        // centre for kCenter.
        const double px = corner.X + w * Column(an) / 2.0, py = corner.Y + h * Row(an) / 2.0;
        const double r = angle * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r);
        const double dx = corner.X + w / 2.0 - px, dy = corner.Y + h / 2.0 - py;
        // The same turn as TurnedBox applied to the centre, so the turned bitmap, which is centred
        // on the overlay's centre, lands there.
        const double mx = px + dx * c + dy * s, my = py - dx * s + dy * c;
        box = TurnedBox(box, px, py, angle);
        prepare(&turned);
        photo->Draw(static_cast<int32_t>(std::floor(mx - turned.Width() / 2.0 + 0.5)),
                    static_cast<int32_t>(std::floor(my - turned.Height() / 2.0 + 0.5)), &turned);
    } else {
        prepare(stamp_bitmap);
        photo->Draw(corner.X, corner.Y, stamp_bitmap);
    }
    // The warning uses the turned box when the overlay is turned.
    WarnIfOffPhoto(box, *photo, "overlay", file, ui);
}

}  // namespace app
