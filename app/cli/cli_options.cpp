/*
 * Parses photostamp-cli's command line into CliOptions, or a CliError that main turns into exit
 * status 2. ParseCommandLine walks argv once, left to right, taking "--name value" and
 * "--name=value" alike. Each value goes through small parsers (Integer, Decimal, HexColor, Point,
 * Fields and the effect parsers), and the placement options go to ParsePlacementOption. After the
 * loop the file list is read, the files after "--" are collected and the cross-option rules are
 * checked; only then are the font looked up and the overlay read. --lang, --max-pixels,
 * --max-memory and --follow-links set process-wide platform state as soon as they are read.
 */
#include "app/cli/cli_options.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/cli/cli_messages.h"
#include "app/common/copy_format.h"
#include "app/common/error_display.h"
#include "app/common/stamp_layout.h"
#include "platform/base/streams.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/text/fonts.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The text CliUsage returns for --help. It states the defaults, ranges and option rules that
// ParseCommandLine and its helpers enforce, so the two are changed together.
constexpr const char* kUsage =
    "Usage: photostamp-cli [OPTIONS] STEP...\n"
    "  or:  photostamp-cli [OPTIONS] STEP... -- FILE...\n"
    "  or:  photostamp-cli [OPTIONS] -r STEP... -- FOLDER|FILE...\n"
    "  or:  photostamp-cli [OPTIONS] --files-from LIST STEP...\n"
    "  or:  photostamp-cli --help | --version\n"
    "\n"
    "The first form is one run on drive D (or --in); the others are a batch: the\n"
    "steps on every FILE, every picture in every FOLDER (-r), or every file in LIST.\n"
    "\n"
"Runs the commands of the photostamp window without a display, in the order\n"
    "given. Each STEP is one of:\n"
    "  load                 read the photo from D:\\mychildren.JPG (--in FILE; in a batch, FILE):\n"
    "                       JPEG, PNG, HEIC/HEIF, AVIF, WebP, TIFF, BMP or ICO, told apart\n"
    "                       by the file's first bytes whatever its name\n"
    "  write                stamp the caption (\"Merry Christmas\" in half-transparent red at\n"
    "                       (96, 32), unless changed by the options below)\n"
    "  merge                blend the overlay onto the photo at (150, 162), opacity 80/255\n"
    "  keyed                the same after the overlay's black background is keyed out\n"
    "  save                 write the photo as a quality-80 JPEG to D:\\mychildren_copy.JPG\n"
    "                       (--out FILE; in a batch, NAME_copy.jpg beside FILE or in --out-dir;\n"
    "                       --format png or webp: NAME_copy.png or .webp)\n"
    "  export-photo=FILE    write the photo bitmap as a 32-bit BMP, or as an RGBA PNG when\n"
    "                       FILE ends in .png, a lossless WebP when it ends in .webp (alpha\n"
    "                       kept); with no photo loaded it says so, like save, and\n"
    "                       writes nothing\n"
    "  export-overlay=FILE  write the overlay bitmap the same way\n"
    "                       (the exports are for one run, not for a batch)\n"
    "\n"
    "One run:\n"
    "  --drive-d DIR        the folder that stands for drive D (default: the current folder);\n"
    "                       names under it are matched without regard to case when the\n"
    "                       exact name does not exist\n"
    "  --in FILE            the photo to load instead of D:\\mychildren.JPG\n"
    "  --out FILE           where to save instead of D:\\mychildren_copy.JPG\n"
    "\n"
    "A batch (the files follow \"--\", or come from a list):\n"
    "  --out-dir DIR        write the copies into DIR instead of beside each photo\n"
    "                       (made, with its parents, when missing)\n"
    "  --files-from LIST    read the files from LIST, one a line (\"-\": standard input;\n"
    "                       at most 16 MiB of names)\n"
    "  -0, --null           the names in LIST end with a NUL byte instead (find -print0)\n"
    "  --jobs N             stamp N files at once (default: the number of processors)\n"
    "  -r, --recursive      walk each FOLDER given, sub-folders too, for the pictures\n"
    "                       in it, told by their first bytes (a RAW file or a GIF is\n"
    "                       skipped with a line; hidden files and folders, copies and\n"
    "                       other files left out); with\n"
    "                       --out-dir the sub-folders are mirrored there (one FOLDER\n"
    "                       alone: its tree at the top of DIR; else each under its name)\n"
    "  --follow             follow symbolic links while walking (loops are skipped)\n"
    "  --include-copies     stamp NAME_copy.* even when NAME.* stands beside it\n"
    "  -n, --dry-run        say what would be stamped, skipped or refused; write nothing\n"
    "  --report FILE        one JSON object a line per file (input, output, status,\n"
    "                       warnings, message, milliseconds); \"-\": standard output,\n"
    "                       and the other lines then go to standard error\n"
    "\n"
    "One run and a batch:\n"
    "  --strict             a photo decoded with warnings (cut short, corrupt data)\n"
    "                       fails and gets no copy (default: stamped, with a warning)\n"
    "  --keep-times         give each copy its photo's modification time (so does\n"
    "                       --keep-metadata)\n"
    "  -q, --quiet          no ok lines, no progress, no summary\n"
    "\n"
    "The stamp (every default is the window's own value):\n"
    "  --text TEXT          the caption, UTF-8 (default \"Merry Christmas\"): any script,\n"
    "                       right-to-left too, colour emoji; a line feed or \\n starts a\n"
    "                       new line, \\t is a tab, \\\\ a backslash (any other backslash\n"
    "                       stays as typed)\n"
    "  --text-outline W[,#AARRGGBB]\n"
    "                       an outline W pixels wide (W%: of the line height) around the\n"
    "                       caption's letters, outside them (default colour #FF000000)\n"
    "  --text-shadow DX,DY[,BLUR[,#AARRGGBB]]\n"
    "                       a shadow moved DX,DY pixels, blurred BLUR pixels (default 2,\n"
    "                       colour #A0000000)\n"
    "  --text-box [PAD[,#AARRGGBB]]\n"
    "                       a box behind the caption's lines, PAD pixels larger (default 6,\n"
    "                       colour #80000000); all three drawn with the caption, in its\n"
    "                       opacity, at every --text-level\n"
    "  --lang TAG           the language the caption is shaped for (ar, fa, sr, ja, ...);\n"
    "                       by default each script's usual one\n"
    "  --text-at X,Y        where the caption's top-left corner goes (default 96,32)\n"
    "  --text-color #[AA]RRGGBB\n"
    "                       the caption's colour and opacity AA (default #80FF0000;\n"
    "                       #RRGGBB keeps the opacity 80)\n"
    "  --font NAME          the caption's font, drawn bold (default \"Arial Black\");\n"
    "                       a font not installed is a warning naming the face used\n"
    "  --font-size PT       its size in points, 1 to 400 (default 36)\n"
    "  --text-level 0..4    smoothing: 0 none, N renders 2^N times larger and averages\n"
    "                       (default: the finest, 4)\n"
    "  --overlay FILE       the picture merge and keyed blend in: any picture load reads\n"
    "                       (PNG, WebP, HEIC, AVIF and TIFF transparency kept), or the\n"
    "                       stored \"Data\" form in a .dat file (default: the built-in one)\n"
    "  --overlay-at X,Y     where the overlay's top-left corner goes (default 150,162)\n"
    "  --opacity 0..255     the overlay's opacity in both merges (default 80)\n"
    "  --key-color #[AA]RRGGBB\n"
    "                       the colour keyed to transparent by keyed (default #000000;\n"
    "                       AA plays no part)\n"
    "  --quality 1..100     the JPEG (and lossy WebP) quality of save (default 80)\n"
    "  --format FORMAT      what save writes: jpg (default), png (lossless, alpha kept),\n"
    "                       webp (lossy at --quality, alpha kept), or same (the loaded\n"
    "                       photo's format where it is PNG or WebP, else JPEG)\n"
    "  --max-pixels N       refuse pictures of more than N pixels before decoding them\n"
    "                       (0: no limit; default 178956970, and for a streamed photo\n"
    "                       128 for each byte of its file, at least 16777216)\n"
    "  --max-memory MB      refuse pictures whose decoding needs more than MB megabytes\n"
    "                       (0: no limit; default 256)\n"
    "  --no-stream          always work on the whole picture (see Streaming below)\n"
    "  --stream             stream or fail: a photo or steps that need the whole\n"
    "                       picture are an error instead\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "Placement, worked out for each photo (without these the stamp stays at the\n"
    "fixed corners above; a stamp that runs off the photo is warned about):\n"
    "  --text-anchor PLACE, --overlay-anchor PLACE\n"
    "                       top-left top top-right left center right bottom-left\n"
    "                       bottom bottom-right (or nw n ne w c e sw s se): the caption's\n"
    "                       inked box or the overlay's rectangle goes there; --text-at\n"
    "                       and --overlay-at then give the offset inward from it\n"
    "  --margin M           the inward offset of both when no --text-at/--overlay-at:\n"
    "                       pixels, or N% of the photo's shorter side (default 2%)\n"
    "  --text-size N%       the caption's line height: N% of the shorter side\n"
    "  --overlay-size N%    the overlay's width: N% of the shorter side, height in\n"
    "                       proportion, resampled with premultiplied alpha\n"
    "  --overlay-filter F   nearest draft linear cosine spline lanczos mitchell (default lanczos)\n"
    "  --text-width W       wrap the caption between words at W pixels or N% of the\n"
    "                       photo's width; without it a caption wider than the photo is\n"
    "                       wrapped to fit, with a warning\n"
    "  --text-angle DEG, --overlay-angle DEG\n"
    "                       turn counter-clockwise about the anchor point\n"
    "  --overlay-tile [GAP] repeat the overlay over the whole photo, GAP (pixels or N%)\n"
    "                       apart, the pattern turned by --overlay-angle\n"
    "  --date-format FMT    how {date} is written (strftime; default %Y-%m-%d)\n"
    "  The caption may hold fields: {name} {file} {width} {height} {date} (EXIF\n"
    "  DateTimeOriginal, else the file's time) {exif:TAG} (Model, LensModel, FNumber,\n"
    "  ExposureTime, ISOSpeedRatings, ...), {field|fallback}, {{ and }} for braces.\n"
    "\n"
    "The photo (photostamp-cli only; without these it is taken as stored):\n"
    "  --auto-orient        load turns the photo upright as its EXIF Orientation says\n"
    "                       (all eight: mirrors and quarter turns, exact), before any\n"
    "                       other step, so caption and overlay land where a viewer\n"
    "                       shows them; damaged EXIF leaves it as stored, with a warning\n"
    "  --keep-metadata      save writes the JPEG photo's metadata into the copy as it\n"
    "                       is: EXIF, XMP, ICC profile, IPTC, comments, in their order\n"
    "                       (the pixels are the same bytes as without it). After\n"
    "                       --auto-orient turned the photo, the copy's EXIF says\n"
    "                       Orientation 1 with the turned size, and has no thumbnail.\n"
    "                       A HEIC/AVIF or WebP photo's EXIF, XMP and ICC profile go\n"
    "                       into a JPEG copy the same way (a HEIC's EXIF with\n"
    "                       Orientation 1: libheif turns its pixels upright)\n"
    "\n"
    "Links:\n"
    "  --follow-links       a copy name (--out, D:\\mychildren_copy.JPG, NAME_copy.jpg)\n"
    "                       that is a symbolic link saves into the file it points at;\n"
    "                       without it the link itself is replaced by the copy. Even\n"
    "                       then a link to a photo or picture the run reads is refused\n"
    "\n"
    "Streaming: load, then any of write, merge and keyed, then save on a JPEG photo\n"
    "run a band of rows at a time: a photo of any size takes a few megabytes (a\n"
    "progressive one also 2 bytes per value of its scans, about 3 bytes a pixel),\n"
    "and the copy is the same file as the whole-picture run's. A quarter turn from\n"
    "--auto-orient, an export or another picture kind works on the whole picture.\n"
    "\n"
    "One run: notices the window would show in a message box are printed on standard\n"
    "output, one line each, with their English. An error prints its message on\n"
    "standard error and stops the run. A run that loaded a photo ends with \"ok IN\"\n"
    "or \"ok IN -> OUT\" on standard output.\n"
    "\n"
    "A batch: every file is loaded, stamped and saved on its own. The copies are JPEG\n"
    "files named NAME_copy.jpg whatever the input was (--format: PNG or WebP, named\n"
    "NAME_copy.png or .webp). A file that is not a picture photostamp reads (a camera\n"
    "RAW file, a GIF, a folder) is reported and claims no copy name, so the JPEG of a\n"
    "RAW+JPEG pair is stamped. Skipped: an input that is the\n"
    "copy of a picture beside it (NAME_copy.jpg next to NAME.jpg, NAME.JPG,\n"
    "NAME.png, ...), whether that picture is in the batch or not (--include-copies\n"
    "stamps it), and a second name of a file already given, so the same command\n"
    "run again refreshes the copies. Another input is never overwritten, and an\n"
    "existing copy is replaced only once the new one is written whole. Each file\n"
    "gives one line: \"ok FILE -> OUT\" or \"skip FILE: why\" on standard output,\n"
    "or \"FILE: message\" on standard error; damage the decoder went past gives\n"
    "\"warning: FILE: ...\" and the file counts as stamped with a warning. A file\n"
    "that fails does not stop the others (the keyed merge's reminder after a merge\n"
    "is printed once, on standard error). Then a summary \"N stamped, S skipped,\n"
    "M failed\". On a terminal a progress line shows the files done, the rate and\n"
    "the time left. Control characters in names and messages are shown escaped\n"
    "(\\n, \\033), as ls -b does.\n"
    "\n"
    "Exit status:\n"
    "  0    every step ran (in a batch: every file was stamped or skipped)\n"
    "  1    an error, or a command refused with a notice (\"load an image first\");\n"
    "       in a batch: any file failed or was refused\n"
    "  2    a bad command line or option value, before any file is touched\n"
    "  130  a batch stopped by Ctrl-C: the files being saved finish, no new one starts\n"
    "\n"
    "Examples:\n"
    "  photostamp-cli --drive-d ~/Pictures load write merge keyed save\n"
    "  photostamp-cli load write keyed save -- photos/*.[jJ][pP]*[gG]\n"
    "  photostamp-cli -r --out-dir stamped load write keyed save -- photos\n"
    "  find photos -type f \\( -iname '*.jpg' -o -iname '*.jpeg' \\) -print0 |\n"
    "      photostamp-cli --out-dir stamped --files-from - -0 load write keyed save\n"
    "  photostamp-cli --jobs 2 --out-dir stamped --text '메리 크리스마스' \\\n"
    "      --text-color '#C0FFFFFF' --text-anchor top-left --overlay logo.bmp \\\n"
    "      --overlay-anchor bottom-right --overlay-size 20% --opacity 160 \\\n"
    "      --quality 90 -r load write keyed save -- album\n"
    "  photostamp-cli -r -n --report - load write save -- photos\n"
    "  # a phone photo stored sideways: caption upright, camera data kept, PNG logo\n"
    "  photostamp-cli --auto-orient --keep-metadata --overlay logo.png --overlay-at 20,20 \\\n"
    "      --in IMG_0042.jpg --out IMG_0042_stamped.jpg load write merge save\n"

    "  # one stamp for a folder of portrait and landscape photos\n"
    "  photostamp-cli --auto-orient --text '{date} {exif:Model|}' --text-size 4% \\\n"
    "      --text-anchor bottom-left --overlay logo.png --overlay-size 15% \\\n"
    "      --overlay-anchor bottom-right --out-dir stamped load write merge save -- album/*.JPG\n"
    "  photostamp-cli --text 'חג שמח' load write save\n"
    "  photostamp-cli --text 'عيد ميلاد مجيد' load write save\n"
    "  photostamp-cli --text $'Merry Christmas 🎄\\nand a happy new year ✨' load write save\n";

// A whole decimal integer in [low, high], or nothing.
std::optional<int64_t> Integer(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes a leading minus but no plus sign or spaces. A value outside int64_t's range
    // gives an error code rather than wrapping.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end refuses trailing text such as "12px". The bounds are inclusive: "255" in [0, 255]
    // passes, "256" fails.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

// The largest file list read: 16 MiB of names (some 100,000 paths).
constexpr size_t kMaxFileListBytes = size_t{16} << 20;

// The whole of a file list: standard input for "-".
std::optional<std::string> ReadFileList(const std::string& file, std::string& error) {
    // Opened in binary mode so the NUL separators and carriage returns reach SplitFileList
    // untouched. Standard input is used as it is and is never closed here.
    std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = "Cannot open file " + platform::ExpandFileName(file) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    size_t n = 0;
    // A list ends at its end or at the limit (a device such as /dev/zero
    // has no end): a longer one is refused, not read on.
    bool too_long = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        // The size is checked before each chunk is appended, so the text never grows past 16 MiB.
        // A list of exactly 16 MiB is accepted; any further byte makes the next read refuse the
        // whole list.
        if (text.size() + n > kMaxFileListBytes) {
            too_long = true;
            break;
        }
        text.append(buffer, n);
    }
    if (too_long) {
        if (in != stdin) std::fclose(in);
        // kMaxFileListBytes >> 20 turns the byte limit back into the 16 that the message names in
        // MiB.
        error = (file == "-" ? std::string("standard input") : platform::ExpandFileName(file)) +
                " holds more than " + std::to_string(kMaxFileListBytes >> 20) + " MiB of names";
        return std::nullopt;
    }
    // ferror separates a read error from a plain end of file. errno is saved first because fclose
    // may change it.
    const bool failed = std::ferror(in) != 0;
    const int reason = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        error = "Cannot read " + (file == "-" ? std::string("standard input") : platform::ExpandFileName(file)) +
                ": " + std::strerror(reason);
        return std::nullopt;
    }
    return text;
}

// "#" followed by exactly `digits` hexadecimal digits.
std::optional<uint32_t> HexColor(std::string_view text, size_t digits) {
    // The length must be exactly one '#' plus `digits`, so "#FFF" fails for 6 digits and "#FF0000"
    // fails for 8.
    if (text.size() != digits + 1 || text[0] != '#') return std::nullopt;
    uint32_t value = 0;
    for (char c : text.substr(1)) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        // Each digit shifts in four bits, so 8 digits fill all 32: "#80FF0000" gives 0x80FF0000
        // and "#00FF00" gives 0x0000FF00.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// Positions may lie partly or wholly off the photo; the range keeps every
// sum with a picture's size inside 32 bits.
constexpr int64_t kMaxPosition = 1'000'000;

std::optional<std::pair<int32_t, int32_t>> Point(std::string_view text) {
    // Split at the first comma only. A second comma stays in the y text, and Integer then refuses
    // it.
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = Integer(text.substr(0, comma), -kMaxPosition, kMaxPosition);
    const auto y = Integer(text.substr(comma + 1), -kMaxPosition, kMaxPosition);
    if (!x || !y) return std::nullopt;
    return std::pair{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // A stray continuation byte or 0xF8 and above gives 0 and fails.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            // Every byte after the lead must be a 10xxxxxx continuation; each adds six bits to the
            // code point.
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin refuses overlong forms: C0 80 decodes to 0, below 0x80 for two bytes. UTF-16
        // surrogates and anything past U+10FFFF are refused as well.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Reads the overlay picture as the window does.
std::shared_ptr<picture::TBitmap32> ReadOverlay(const std::string& file) {
    auto bitmap = std::make_shared<picture::TBitmap32>();
    // An exception from ReadOverlayFile passes through to ParseCommandLine, which reports it as a
    // --overlay error.
    ReadOverlayFile(file, bitmap.get());
    return bitmap;
}

// Splits at commas.
std::vector<std::string_view> Fields(std::string_view text) {
    // There is always at least one field. "" gives one empty field, "a,,b" gives three with an
    // empty middle one, and a trailing comma adds an empty last field, which the number parsers
    // then refuse.
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// A plain decimal number (digits, at most one point), in [low, high].
std::optional<double> Decimal(std::string_view text, double low, double high) {
    // Only digits and points are allowed, so a sign, an exponent, "inf" or "nan" never reach
    // strtod. The 16-character cap keeps the value within what a double reads back.
    if (text.empty() || text.size() > 16) return std::nullopt;
    int points = 0;
    for (char c : text) {
        if (c == '.') ++points;
        else if (c < '0' || c > '9') return std::nullopt;
    }
    // A lone "." is refused, but "5." and ".5" pass and read as 5 and 0.5.
    if (points > 1 || text == ".") return std::nullopt;
    const double value = std::strtod(std::string(text).c_str(), nullptr);
    // Written as a negated range test, so any value outside [low, high] fails.
    if (!(value >= low && value <= high)) return std::nullopt;
    return value;
}

// --text-outline W[,#AARRGGBB]: W pixels, or W% of the line height.
bool ParseOutline(std::string_view text, picture::TTextEffects& effects) {
    const auto fields = Fields(text);
    if (fields.empty() || fields.size() > 2) return false;
    std::string_view width = fields[0];
    // A trailing '%' switches both the unit and the upper bound: "12.5%" is 12.5 percent of the
    // line height (at most 100), "3" is 3 pixels (at most 1000).
    const bool percent = !width.empty() && width.back() == '%';
    if (percent) width.remove_suffix(1);
    const auto w = Decimal(width, 0, percent ? 100 : 1000);
    // Decimal accepts 0, but an outline of zero width is refused here.
    if (!w || *w <= 0) return false;
    // The effects are filled in as each field passes. A bad colour after them still returns false,
    // and the caller then ends the whole parse with an error.
    effects.OutlineWidth = *w;
    effects.OutlinePercent = percent;
    if (fields.size() == 2) {
        const auto c = HexColor(fields[1], 8);
        if (!c) return false;
        effects.OutlineColor = *c;
    }
    return true;
}

// --text-shadow DX,DY[,BLUR[,#AARRGGBB]]
bool ParseShadow(std::string_view text, picture::TTextEffects& effects) {
    const auto fields = Fields(text);
    // Two to four fields: the offsets alone, then an optional blur, then an optional colour.
    // Omitted ones keep the TTextEffects defaults.
    if (fields.size() < 2 || fields.size() > 4) return false;
    const auto dx = Integer(fields[0], -1000, 1000), dy = Integer(fields[1], -1000, 1000);
    if (!dx || !dy) return false;
    // The shadow is switched on once both offsets parse. "3,4" gives a shadow moved 3 right and 4
    // down with the default blur and colour.
    effects.Shadow = true;
    effects.ShadowX = static_cast<int32_t>(*dx);
    effects.ShadowY = static_cast<int32_t>(*dy);
    if (fields.size() >= 3) {
        const auto blur = Integer(fields[2], 0, 1000);
        if (!blur) return false;
        effects.ShadowBlur = static_cast<int32_t>(*blur);
    }
    if (fields.size() == 4) {
        const auto c = HexColor(fields[3], 8);
        if (!c) return false;
        effects.ShadowColor = *c;
    }
    return true;
}

// --text-box [PAD[,#AARRGGBB]] (empty: the defaults)
bool ParseBox(std::string_view text, picture::TTextEffects& effects) {
    // The bare option, with no value, still turns the box on and keeps the default padding and
    // colour.
    effects.Box = true;
    if (text.empty()) return true;
    const auto fields = Fields(text);
    if (fields.size() > 2) return false;
    // A value starting with a comma leaves fields[0] empty, and Integer refuses it.
    const auto pad = Integer(fields[0], 0, 1000);
    if (!pad) return false;
    effects.BoxPadding = static_cast<int32_t>(*pad);
    if (fields.size() == 2) {
        const auto c = HexColor(fields[1], 8);
        if (!c) return false;
        effects.BoxColor = *c;
    }
    return true;
}

// The processors this process may run on (as nproc counts them), 1 to 256.
int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the processors this process may use, as nproc does. If that
    // call fails or gives nothing, hardware_concurrency is tried, and it may itself report 0.
    int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    // The clamp keeps the result within the 1 to 256 range that --jobs accepts, so the default is
    // always a valid job count.
    return std::clamp(count, 1, 256);
}

// A warning when fontconfig has no face of the family asked for: the caption
// is then drawn in the face it substitutes, which the warning names. Generic
// names (sans-serif, ...) are fontconfig's own choice and say nothing.
std::optional<std::string> FontWarning(const std::string& name) {
    // The comparison key lowercases ASCII letters and drops spaces and hyphens, so "Sans-Serif",
    // "sans serif" and "SansSerif" all become "sansserif".
    auto key = [](const std::string& text) {
        std::string k;
        for (char c : text)
            if (c != ' ' && c != '-') k += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return k;
    };
    for (const char* generic : {"sans", "sansserif", "serif", "mono", "monospace", "systemui", "emoji", "cursive",
                                "fantasy"})
        if (key(name) == generic) return std::nullopt;
    platform::LOGFONTA lf;
    // Asks for a bold face at height -36, the default caption's size in points and its bold
    // weight, so the face found is the one the caption would get.
    lf.lfHeight = -36;
    lf.lfWeight = platform::FW_BOLD;
    // snprintf always NUL-terminates and cuts the name to fit. ParseCommandLine already limits
    // --font to LF_FACESIZE - 1 bytes.
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", name.c_str());
    platform::HFONT font = platform::CreateFontIndirectA(&lf);
    platform::FontFaceInfo info;
    // found is true only when a font was created and its face could be described. The handle is
    // deleted whenever it was created, whichever way the lookup went.
    const bool found = font != 0 && platform::GetFontFaceInfo(font, &info);
    if (font != 0) platform::DeleteObject(font);
    if (!found) return "--font: no font '" + name + "' is installed, and no other face was found";
    // Substitution is found by comparing keys, so "arial black" matches a face whose family is
    // "Arial Black" and gives no warning.
    if (key(info.family) == key(name)) return std::nullopt;
    return "--font: no font '" + name + "' is installed; the caption is drawn in '" + info.family + "'";
}

// The placement options (stamp_layout.h). Nothing when `name` is not one of
// them; an empty string when it was taken; the message when its value is bad.
std::optional<std::string> ParsePlacementOption(const std::string& name, bool has_inline,
                                                const std::string& inline_value, int& i, int argc,
                                                const char* const* argv, TStampSettings& stamp) {
    // The eleven placement options. Any other name returns nothing, and ParseCommandLine goes on
    // to its later branches.
    static const char* const kNames[] = {"--text-anchor", "--overlay-anchor", "--margin",      "--text-size",
                                         "--overlay-size", "--overlay-filter", "--text-width", "--date-format",
                                         "--text-angle",   "--overlay-angle",  "--overlay-tile"};
    if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; }) == std::end(kNames))
        return std::nullopt;
    TStampLayout& layout = stamp.Layout;
    std::string value;
    if (name == "--overlay-tile") {
        // The gap is optional: taken from "=GAP" or from the next argument
        // when that reads as a length.
        value = has_inline ? inline_value : (i + 1 < argc && ParseLength(argv[i + 1]) ? argv[++i] : "0");
        const auto gap = ParseLength(value);
        if (!gap) return name + ": '" + value + "' is not a gap (pixels, or N% of the photo's shorter side)";
        layout.OverlayTile = *gap;
        return std::string();
    }
    // Every other placement option needs a value, inline or as the next argument, whatever that
    // argument looks like.
    if (has_inline) value = inline_value;
    else if (i + 1 < argc) value = argv[++i];
    else return name + " needs a value";
    auto bad = [&](const std::string& expected) { return name + ": '" + value + "' is not " + expected; };
    if (name == "--text-anchor" || name == "--overlay-anchor") {
        const auto anchor = ParseAnchor(value);
        if (!anchor) return bad(std::string("a place; one of ") + kAnchorChoices);
        (name == "--text-anchor" ? layout.TextAnchor : layout.OverlayAnchor) = *anchor;
    } else if (name == "--margin") {
        // A leading '-' is refused before ParseLength sees it, so a margin is never negative.
        const auto margin = value.rfind('-', 0) == 0 ? std::nullopt : ParseLength(value);
        if (!margin) return bad("a margin of 0 or more pixels, or N% of the photo's shorter side");
        layout.Margin = *margin;
    } else if (name == "--text-size" || name == "--overlay-size") {
        const auto size = ParseLength(value);
        // Only a percentage in (0, 100] is taken: "15%" passes, while "200" (pixels) and "0%"
        // fail.
        if (!size || !size->percent || size->value <= 0 || size->value > 100)
            return bad("a size N% of the photo's shorter side, more than 0% and at most 100%");
        (name == "--text-size" ? layout.TextSize : layout.OverlaySize) = *size;
    } else if (name == "--overlay-filter") {
        static const std::pair<const char*, picture::TStretchFilter> kFilters[] = {
            {"nearest", picture::sfNearest}, {"draft", picture::sfDraft},   {"linear", picture::sfLinear},
            {"cosine", picture::sfCosine},   {"spline", picture::sfSpline}, {"lanczos", picture::sfLanczos},
            {"mitchell", picture::sfMitchell}};
        const auto it = std::find_if(std::begin(kFilters), std::end(kFilters), [&](const auto& f) { return value == f.first; });
        if (it == std::end(kFilters))
            return bad("a filter: nearest, draft, linear, cosine, spline, lanczos or mitchell");
        layout.OverlayFilter = it->second;
    } else if (name == "--text-width") {
        const auto width = ParseLength(value);
        // Pixels have no upper bound here, only more than 0; a percentage of the photo's width
        // must lie in (0, 100].
        if (!width || width->value <= 0 || (width->percent && width->value > 100))
            return bad("a width in pixels, or N% of the photo's width (more than 0%, at most 100%)");
        layout.TextWidth = *width;
    } else if (name == "--date-format") {
        // The format must be 1 to 256 bytes of valid UTF-8; its strftime fields are not checked
        // here.
        if (value.empty() || value.size() > 256 || !ValidUtf8(value)) return bad("a date format of 1 to 256 bytes");
        layout.DateFormat = value;
    } else {
        // After the branches above only --text-angle and --overlay-angle are left from kNames.
        const auto angle = ParseAngle(value);
        if (!angle) return bad("an angle in degrees");
        (name == "--text-angle" ? layout.TextAngle : layout.OverlayAngle) = *angle;
    }
    // An empty string means the option was taken, unlike nullopt, which means the name is not a
    // placement option.
    return std::string();
}

// Checks the placement options together and reads the caption's template.
std::optional<std::string> CheckPlacement(TStampSettings& stamp, bool font_size_given, bool margin_given) {
    TStampLayout& layout = stamp.Layout;
    // Every command-line run warns when a stamp runs off the photo.
    layout.WarnOffPhoto = true;
    // --font-size and --text-size both set the caption's size, so only one of them may be given.
    if (font_size_given && layout.TextSize) return std::string("--font-size and --text-size: give one of them");
    // A margin is an inward offset from an anchor, so it needs at least one anchor.
    if (margin_given && layout.TextAnchor == TAnchor::kNone && layout.OverlayAnchor == TAnchor::kNone)
        return std::string("--margin is the offset from an anchor: give --text-anchor or --overlay-anchor too");
    // The template is parsed only when the caption holds a brace; a plain caption leaves Template
    // as it was. Here nullopt means success, the reverse of ParsePlacementOption's convention.
    const bool braces = stamp.Text.find_first_of("{}") != std::string::npos;
    if (braces) {
        auto parsed = ParseCaptionTemplate(stamp.Text);
        if (const auto* error = std::get_if<std::string>(&parsed)) return "--text: " + *error;
        layout.Template = std::get<TCaptionTemplate>(std::move(parsed));
    }
    return std::nullopt;
}

}  // namespace

const char* CliUsage() { return kUsage; }

std::string UnescapeCaption(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A character that is not a backslash, or a backslash at the very end, is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);  // a backslash at the very end stays
            continue;
        }
        // A known escape consumes both characters. For the typed text \\n the first pair yields
        // one backslash and the n is then copied plainly, so the result is a backslash and an n,
        // not a line feed.
        switch (text[i + 1]) {
            case 'n': out.push_back('\n'); ++i; break;
            case 't': out.push_back('\t'); ++i; break;
            case '\\': out.push_back('\\'); ++i; break;
            default: out.push_back('\\'); break;  // any other backslash stays as typed
        }
    }
    return out;
}

// Joins the program name with the PHOTOSTAMP_VERSION macro's string.
std::string CliVersion() { return std::string("photostamp-cli ") + PHOTOSTAMP_VERSION; }

std::vector<std::string> SplitFileList(const std::string& text, bool null_separated) {
    std::vector<std::string> files;
    const char end = null_separated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(start, stop - start);
        // Only line-separated lists drop a trailing carriage return, so CRLF lists work. A
        // NUL-separated name keeps every byte, line feeds included.
        if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
        // Empty names are dropped, so blank lines and a final separator add nothing: "a\r\n\nb\n"
        // gives a and b.
        if (!name.empty()) files.push_back(std::move(name));
        start = stop + 1;
    }
    return files;
}

std::variant<CliOptions, CliError> ParseCommandLine(int argc, const char* const* argv) {
    CliOptions o;
    std::string overlay_file, files_from;
    // Flags kept for the rules checked after the loop, where the options are compared with each
    // other.
    bool jobs_given = false, out_dir_given = false, one_run_option = false, null_separated = false;
    bool font_given = false, font_size_given = false, margin_given = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--" ends the options and makes a batch. Every later argument is a file, even one that
        // looks like an option.
        if (arg == "--") {
            o.batch = true;
            ++i;
            break;
        }
        // "--name value" and "--name=value" both work.
        std::string name = arg, inline_value;
        bool has_inline = false;
        // Only arguments starting with "--" are split, at the first '=': "--text=a=b" gives the
        // value "a=b", while "export-photo=F" and "-0" stay whole.
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
                has_inline = true;
            }
        }
        std::string value;
        // An inline value wins; otherwise the next argument is consumed whatever it is, so "--text
        // --quiet" makes "--quiet" the caption.
        auto take = [&](const char* what) -> std::optional<CliError> {
            if (has_inline) {
                value = inline_value;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return CliError{name + " needs " + what};
            }
            return std::nullopt;
        };
        auto bad = [&](const std::string& expected) {
            return CliError{name + ": '" + value + "' is not " + expected};
        };
// TAKE returns the error straight out of ParseCommandLine, leaving the option's branch and the
// loop.
#define TAKE(what)                                \
    if (auto error = take(what)) return *error;

        // Compared on the whole argument, so "--help=x" is not help and ends as an unknown option.
        // Help and version return at once, without the checks after the loop.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return o;
        } else if (arg == "--version") {
            o.version = true;
            return o;
        } else if (arg == "-0" || arg == "--null") {
            null_separated = true;
        } else if (name == "--files-from") {
            TAKE("a file (- for standard input)");
            // An empty name is refused here, since "-" is the only name that stands for standard
            // input.
            if (value.empty()) return bad("a file (- for standard input)");
            files_from = value;
        } else if (name == "--drive-d") {
            TAKE("a folder");
            o.drive_d = value;
            // Recorded so a batch can refuse these one-run options after the loop.
            one_run_option = true;
        } else if (name == "--in") {
            TAKE("a file");
            o.in_file = value;
            one_run_option = true;
        } else if (name == "--out") {
            TAKE("a file");
            o.out_file = value;
            one_run_option = true;
        } else if (name == "--out-dir") {
            TAKE("a folder");
            if (value.empty()) return bad("a folder");
            struct stat info {};
            // Only an existing non-folder is refused now. A missing folder passes and, as the help
            // says, is made later.
            if (::stat(value.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
                return CliError{name + ": " + value + " exists and is not a folder"};
            o.out_dir = value;
            out_dir_given = true;
        } else if (name == "--jobs") {
            TAKE("a number");
            const auto n = Integer(value, 1, 256);
            if (!n) return bad("a number from 1 to 256");
            o.jobs = static_cast<int>(*n);
            jobs_given = true;
        } else if (name == "--text") {
            TAKE("a text");
            // The text is checked before unescaping; the escapes only add ASCII bytes, so the
            // result stays valid UTF-8.
            if (!ValidUtf8(value)) return CliError{name + ": the text is not valid UTF-8"};
            o.stamp.Text = UnescapeCaption(value);
        } else if (name == "--text-outline") {
            TAKE("W[,#AARRGGBB]");
            if (!ParseOutline(value, o.stamp.TextEffects))
                return bad("W[,#AARRGGBB] (a width of more than 0 to 1000 pixels, or to 100% of the line height)");
        } else if (name == "--text-shadow") {
            TAKE("DX,DY[,BLUR[,#AARRGGBB]]");
            if (!ParseShadow(value, o.stamp.TextEffects))
                return bad("DX,DY[,BLUR[,#AARRGGBB]] (offsets from -1000 to 1000, a blur from 0 to 1000 pixels)");
        } else if (name == "--text-box") {
            // The value is optional: "--text-box=...", or a next argument
            // that starts as one does (a padding or a colour).
            const bool given = has_inline || (i + 1 < argc && (std::isdigit(static_cast<unsigned char>(argv[i + 1][0])) ||
                                                               argv[i + 1][0] == '#'));
            if (given) TAKE("[PAD[,#AARRGGBB]]");
            if (!ParseBox(given ? value : std::string(), o.stamp.TextEffects))
                return bad("[PAD[,#AARRGGBB]] (a padding from 0 to 1000 pixels)");
        } else if (name == "--lang") {
            // The language the caption is shaped for; process-wide, like
            // the picture limits.
            TAKE("a language tag");
            // A tag is 2 to 35 characters, starts with a letter and holds only letters, digits and
            // hyphens.
            bool tag = value.size() >= 2 && value.size() <= 35 && std::isalpha(static_cast<unsigned char>(value[0]));
            for (char c : value) tag = tag && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
            if (!tag) return bad("a language tag such as ar, fa, sr or ja");
            // Set at once for the whole process, not kept in CliOptions.
            platform::SetTextLanguage(value);
        } else if (name == "--text-at") {
            TAKE("X,Y");
            const auto p = Point(value);
            if (!p) return bad("X,Y (two whole numbers from -1000000 to 1000000)");
            o.stamp.TextX = p->first;
            o.stamp.TextY = p->second;
            o.stamp.Layout.TextAtGiven = true;
        } else if (name == "--text-color") {
            TAKE("a colour");
            // #RRGGBB keeps the default opacity.
            const auto rgb = HexColor(value, 6);
            // A six-digit colour keeps the alpha byte TextColor holds at that moment. With the
            // default #80FF0000, "#00FF00" gives 0x8000FF00; after an earlier "#C0FFFFFF" it keeps
            // C0.
            const auto c = rgb ? std::optional<uint32_t>((o.stamp.TextColor & 0xFF000000u) | *rgb) : HexColor(value, 8);
            if (!c) return bad("a colour #RRGGBB or #AARRGGBB");
            o.stamp.TextColor = *c;
        } else if (name == "--font") {
            TAKE("a font name");
            // LF_FACESIZE counts the terminating NUL, so a name may hold at most LF_FACESIZE - 1
            // bytes.
            if (value.empty() || value.size() >= platform::LF_FACESIZE || !ValidUtf8(value))
                return bad("a font name of 1 to " + std::to_string(platform::LF_FACESIZE - 1) + " bytes");
            o.stamp.FontName = value;
            font_given = true;
        } else if (name == "--font-size") {
            TAKE("a size");
            const auto n = Integer(value, 1, 400);
            if (!n) return bad("a size in points from 1 to 400");
            o.stamp.FontSize = static_cast<int32_t>(*n);
            font_size_given = true;
        } else if (name == "--text-level") {
            TAKE("a level");
            const auto n = Integer(value, 0, 4);
            if (!n) return bad("a level from 0 to 4");
            o.stamp.TextLevel = static_cast<int32_t>(*n);
        } else if (name == "--overlay") {
            TAKE("a picture file");
            if (value.empty()) return bad("a picture file");
            // Only the name is kept here. The file is read after every check, so the limits apply
            // whatever the option order.
            overlay_file = value;
        } else if (name == "--overlay-at") {
            TAKE("X,Y");
            const auto p = Point(value);
            if (!p) return bad("X,Y (two whole numbers from -1000000 to 1000000)");
            o.stamp.OverlayX = p->first;
            o.stamp.OverlayY = p->second;
            o.stamp.Layout.OverlayAtGiven = true;
        } else if (name == "--opacity") {
            TAKE("a number");
            const auto n = Integer(value, 0, 255);
            if (!n) return bad("an opacity from 0 to 255");
            o.stamp.Opacity = static_cast<uint8_t>(*n);
        } else if (name == "--key-color") {
            TAKE("a colour");
            // The key is compared on red, green and blue: an alpha given is dropped.
            const auto c = value.size() == 9 ? HexColor(value, 8) : HexColor(value, 6);
            if (!c) return bad("a colour #RRGGBB or #AARRGGBB");
            o.stamp.KeyColor = *c & 0x00FFFFFFu;
        } else if (name == "--max-pixels") {
            // Pictures above the limit are refused from their header, before
            // decoding; it applies to --overlay as well as to the photos.
            TAKE("a number");
            const auto n = Integer(value, 0, INT64_MAX);
            if (!n) return bad("a number of pixels (0: no limit)");
            // Set process-wide as soon as it is read, so it applies to the overlay read after the
            // loop as well as to the photos.
            platform::SetMaxImagePixels(static_cast<uint64_t>(*n));
            o.max_pixels_given = true;
        } else if (name == "--max-memory") {
            // The decoded pixels and the decoder's whole-image buffers of
            // each picture, checked from its header like the pixel limit.
            TAKE("a number");
            // The bound INT64_MAX >> 20 lets the megabytes shift left by 20 into bytes without
            // overflow.
            const auto n = Integer(value, 0, INT64_MAX >> 20);
            if (!n) return bad("a number of megabytes (0: no limit)");
            platform::SetMaxImageMemory(static_cast<uint64_t>(*n) << 20);
            o.max_memory_given = true;
        } else if (name == "--quality") {
            TAKE("a number");
            const auto n = Integer(value, 1, 100);
            if (!n) return bad("a quality from 1 to 100");
            o.stamp.Quality = static_cast<int32_t>(*n);
        } else if (arg == "-r" || arg == "--recursive") {
            o.recursive = true;
        } else if (arg == "--follow") {
            o.follow = true;
        } else if (arg == "--include-copies") {
            o.include_copies = true;
        } else if (arg == "--strict") {
            o.strict = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "-n" || arg == "--dry-run") {
            o.dry_run = true;
        } else if (arg == "--keep-times") {
            o.keep_times = true;
        } else if (name == "--report") {
            TAKE("a file (- for standard output)");
            if (value.empty()) return bad("a file (- for standard output)");
            o.report = value;
        } else if (auto placement = ParsePlacementOption(name, has_inline, inline_value, i, argc, argv, o.stamp)) {
            if (!placement->empty()) return CliError{*placement};
            margin_given = margin_given || name == "--margin";
        } else if (arg == "--follow-links") {
            o.follow_links = true;
            // Also set process-wide at once, since the saves read it from the platform layer.
            platform::SetSavesFollowLinks(true);
        } else if (name == "--format") {
            TAKE("a format");
            if (!IsCopyFormat(value)) return bad("jpg, png, webp or same");
            o.stamp.SaveFormat = value;
        } else if (arg == "--no-stream") {
            o.no_stream = true;
        } else if (arg == "--stream") {
            o.stream_only = true;
        } else if (arg == "--auto-orient") {
            o.stamp.AutoOrient = true;
        } else if (arg == "--keep-metadata") {
            o.stamp.KeepMetadata = true;
        } else if (arg == "load") {
            // A step stores the TForm1 handler to click. The export file stays empty and the
            // export flag false for the five commands.
            o.steps.push_back({&TForm1::BtnLoadClick, {}, false});
        } else if (arg == "write") {
            o.steps.push_back({&TForm1::BtnWriteClick, {}, false});
        } else if (arg == "merge") {
            o.steps.push_back({&TForm1::BtnImageMergeClick, {}, false});
        } else if (arg == "keyed") {
            o.steps.push_back({&TForm1::BtnTransferClick, {}, false});
        } else if (arg == "save") {
            o.steps.push_back({&TForm1::BtnSaveClick, {}, false});
        } else if (arg.rfind("export-photo=", 0) == 0 || arg.rfind("export-overlay=", 0) == 0) {
            const bool photo = arg.rfind("export-photo=", 0) == 0;
            // The file is everything after the first '=', so a name may hold further '='
            // characters.
            std::string file = arg.substr(arg.find('=') + 1);
            if (file.empty()) return CliError{arg + " needs a file name"};
            // A null handler marks an export step; the photo flag chooses the photo or the overlay
            // bitmap.
            o.steps.push_back({nullptr, file, photo});
        } else {
            return CliError{"unknown step or option '" + arg + "'"};
        }
#undef TAKE
    }
    // -0 only describes a list's separators, so it makes no sense without --files-from.
    if (null_separated && files_from.empty()) return CliError{"-0 and --null go with --files-from"};
    if (!files_from.empty()) {
        // A list may be empty (a find that found nothing): a batch of no files.
        std::string error;
        // The list is read after the loop, so -0 applies wherever it appeared among the options.
        const auto text = ReadFileList(files_from, error);
        if (!text) return CliError{"--files-from: " + error};
        // The list's files come first; any files after "--" are appended after them.
        o.files = SplitFileList(*text, null_separated);
        o.batch = true;
    }
    const bool files_after_dashes = i < argc;
    for (; i < argc; ++i) o.files.emplace_back(argv[i]);

    if (o.steps.empty()) return CliError{"no steps given"};
    if (auto error = CheckPlacement(o.stamp, font_size_given, margin_given)) return CliError{*error};
    if (o.no_stream && o.stream_only) return CliError{"--stream and --no-stream exclude each other"};
    if (o.batch) {
        // "--" followed by nothing is an error, but a list with no names is a batch of no files.
        if (files_from.empty() && !files_after_dashes) return CliError{"no files after '--'"};
        if (one_run_option) return CliError{"--drive-d, --in and --out are for one run, not for a batch"};
        for (const CliStep& step : o.steps)
            if (!step.handler) return CliError{"export-photo= and export-overlay= are for one run, not for a batch"};
        // jobs stays 0 unless --jobs was given; a batch then uses one job per usable processor.
        if (o.jobs == 0) o.jobs = ProcessorCount();
    } else if (jobs_given || out_dir_given) {
        return CliError{"--jobs and --out-dir need files after '--' or --files-from"};
    } else if (o.recursive || o.follow || o.include_copies || o.dry_run || !o.report.empty()) {
        return CliError{"-r, --follow, --include-copies, --dry-run and --report are for a batch"};
    }
    if (o.follow && !o.recursive) return CliError{"--follow goes with -r/--recursive"};
    // --keep-metadata implies --keep-times, so the copy also takes its photo's modification time.
    if (o.stamp.KeepMetadata) o.keep_times = true;  // the copy keeps the photo's time with its camera data
    if (!o.report.empty() && o.report != "-") {
        // The report's folder must exist: found out now, not after the batch.
        const std::string folder = fs::path(o.report).parent_path().string();
        struct stat info {};
        if (!folder.empty() && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            return CliError{"--report: the folder " + folder + " does not exist"};
        // A report path that names an existing folder is refused now, not after the batch has run.
        if (::stat(o.report.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return CliError{"--report: " + o.report + " is a folder"};
    }
    if (font_given) {
        // Only a font asked for by name is checked. The warning is kept in CliOptions, and main
        // prints it before the run.
        if (auto warning = FontWarning(o.stamp.FontName)) o.warnings.push_back(*warning);
    }
    if (!overlay_file.empty()) {
        try {
            // Read last, after --max-pixels and --max-memory took effect, so both limits apply to
            // the overlay too.
            o.overlay = ReadOverlay(overlay_file);
        } catch (...) {
            const auto text = ErrorDisplayText(std::current_exception());
            // Passed through ErrorForConsole so a limit refusal names the option that raises it;
            // without a message text, a plain "cannot read" is used.
            return CliError{"--overlay: " + (text ? ErrorForConsole(*text) : std::string("cannot read ") + overlay_file)};
        }
        // A file that decodes to an empty bitmap is refused as well.
        if (o.overlay->Empty()) return CliError{"--overlay: " + overlay_file + " holds no picture"};
        o.overlay_file = overlay_file;
        // Given to platform::ProtectFromSaves. As the help's Links section says, a copy name
        // leading to a picture the run reads is refused.
        platform::ProtectFromSaves(overlay_file);
    }
    return o;
}

}  // namespace app
