#include "app/cli/cli_options.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/common/error_display.h"
#include "platform/base/streams.h"
#include "platform/pictures/graphics.h"
#include "platform/text/fonts.h"

namespace app {

namespace {

constexpr const char* kUsage =
    "Usage: photostamp-cli [OPTIONS] STEP...                one run on drive D\n"
    "       photostamp-cli [OPTIONS] STEP... -- FILE...     a batch: the steps on every FILE\n"
    "       photostamp-cli [OPTIONS] --files-from LIST STEP...   a batch over the files in LIST\n"
    "\n"
    "Runs the commands of the photostamp window without a display, in the order\n"
    "given. Each STEP is one of:\n"
    "  load                 read the photo from D:\\mychildren.JPG (--in FILE; in a batch, FILE)\n"
    "  write                stamp the caption (\"Merry Christmas\" in half-transparent red at\n"
    "                       (96, 32), unless changed by the options below)\n"
    "  merge                blend the overlay onto the photo at (150, 162), opacity 80/255\n"
    "  keyed                the same after the overlay's black background is keyed out\n"
    "  save                 write the photo as a quality-80 JPEG to D:\\mychildren_copy.JPG\n"
    "                       (--out FILE; in a batch, NAME_copy.jpg beside FILE or in --out-dir)\n"
    "  export-photo=FILE    write the photo bitmap as a 32-bit BMP, or as an RGBA PNG when\n"
    "                       FILE ends in .png (alpha kept); with no photo loaded it says\n"
    "                       so, like save, and writes nothing\n"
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
    "  --files-from LIST    read the files from LIST, one a line (\"-\": standard input)\n"
    "  -0, --null           the names in LIST end with a NUL byte instead (find -print0)\n"
    "  --jobs N             stamp N files at once (default: the number of processors)\n"
    "\n"
    "The stamp (every default is the window's own value):\n"
    "  --text TEXT          the caption, UTF-8 (default \"Merry Christmas\"): any script,\n"
    "                       right-to-left too, colour emoji; a line feed starts a new line\n"
    "  --text-at X,Y        where the caption's top-left corner goes (default 96,32)\n"
    "  --text-color #AARRGGBB\n"
    "                       the caption's opacity (AA) and colour (default #80FF0000)\n"
    "  --font NAME          the caption's font, drawn bold (default \"Arial Black\")\n"
    "  --font-size PT       its size in points, 1 to 400 (default 36)\n"
    "  --text-level 0..4    smoothing: 0 none, N renders 2^N times larger and averages\n"
    "                       (default: the finest, 4)\n"
    "  --overlay FILE       the picture merge and keyed blend in: BMP, JPEG, PNG (its\n"
    "                       transparency kept), ICO, or the stored \"Data\" form in a\n"
    "                       .dat file (default: the built-in one)\n"
    "  --overlay-at X,Y     where the overlay's top-left corner goes (default 150,162)\n"
    "  --opacity 0..255     the overlay's opacity in both merges (default 80)\n"
    "  --key-color #RRGGBB  the colour keyed to transparent by keyed (default #000000)\n"
    "  --quality 1..100     the JPEG quality of save (default 80)\n"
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
    "The photo (photostamp-cli only; without these it is taken as stored):\n"
    "  --auto-orient        load turns the photo upright as its EXIF Orientation says\n"
    "                       (all eight: mirrors and quarter turns, exact), before any\n"
    "                       other step, so caption and overlay land where a viewer\n"
    "                       shows them; damaged EXIF leaves it as stored, with a warning\n"
    "  --keep-metadata      save writes the JPEG photo's metadata into the copy as it\n"
    "                       is: EXIF, XMP, ICC profile, IPTC, comments, in their order\n"
    "                       (the pixels are the same bytes as without it). After\n"
    "                       --auto-orient turned the photo, the copy's EXIF says\n"
    "                       Orientation 1 with the turned size, and has no thumbnail\n"
    "\n"
    "Streaming: load, then any of write, merge and keyed, then save on a JPEG photo\n"
    "run a band of rows at a time: a photo of any size takes a few megabytes (a\n"
    "progressive one also 2 bytes per value of its scans, about 3 bytes a pixel),\n"
    "and the copy is the same file as the whole-picture run's. A quarter turn from\n"
    "--auto-orient, an export or another picture kind works on the whole picture.\n"
    "\n"
    "One run: notices the window would show in a message box are printed on standard\n"
    "output, one line each. An error prints its message on standard error and stops\n"
    "the run.\n"
    "\n"
    "A batch: every file is loaded, stamped and saved on its own. The copies are JPEG\n"
    "files named NAME_copy.jpg whatever the input was. An input that is the copy of\n"
    "another input (its name is that input's copy name) and a second name of a file\n"
    "already given are skipped, so the same command run again refreshes the copies.\n"
    "Another input is never overwritten, and an existing copy is replaced only once\n"
    "the new one is written whole. Each file gives one line: \"ok FILE -> OUT\" or\n"
    "\"skip FILE: why\" on standard output, or its notice or error on standard error\n"
    "after its name. A file that fails does not stop the others (the keyed merge's\n"
    "reminder after a merge is printed once, on standard error). Then a summary\n"
    "\"N stamped, S skipped, M failed\". On a terminal a progress line shows the\n"
    "files done and the rate.\n"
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
    "  photostamp-cli load write keyed save -- photos/*.jpg\n"
    "  find photos -name '*.jpg' ! -name '*_copy.jpg' -print0 |\n"
    "      photostamp-cli --out-dir stamped --files-from - -0 load write keyed save\n"
    "  photostamp-cli --jobs 2 --out-dir stamped --text '메리 크리스마스' \\\n"
    "      --text-color '#C0FFFFFF' --overlay logo.bmp --overlay-at 20,20 --opacity 160 \\\n"
    "      --quality 90 load write keyed save -- album/*.JPG\n"
    "  # a phone photo stored sideways: caption upright, camera data kept, PNG logo\n"
    "  photostamp-cli --auto-orient --keep-metadata --overlay logo.png --overlay-at 20,20 \\\n"
    "      --in IMG_0042.jpg --out IMG_0042_stamped.jpg load write merge save\n"

    "  photostamp-cli --text 'חג שמח' load write save\n"
    "  photostamp-cli --text 'عيد ميلاد مجيد' load write save\n"
    "  photostamp-cli --text $'Merry Christmas 🎄\\nand a happy new year ✨' load write save\n";

// A whole decimal integer in [low, high], or nothing.
std::optional<int64_t> Integer(std::string_view text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

// The whole of a file list: standard input for "-".
std::optional<std::string> ReadFileList(const std::string& file, std::string& error) {
    std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = "Cannot open file " + platform::ExpandFileName(file) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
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
    if (text.size() != digits + 1 || text[0] != '#') return std::nullopt;
    uint32_t value = 0;
    for (char c : text.substr(1)) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// Positions may lie partly or wholly off the photo; the range keeps every
// sum with a picture's size inside 32 bits.
constexpr int64_t kMaxPosition = 1'000'000;

std::optional<std::pair<int32_t, int32_t>> Point(std::string_view text) {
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
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// Reads the overlay picture: the stored "Data" form from a .dat file, any
// other picture through the picture loader.
std::shared_ptr<picture::TBitmap32> ReadOverlay(const std::string& file) {
    auto bitmap = std::make_shared<picture::TBitmap32>();
    if (EndsWithNoCase(file, ".dat")) {
        platform::TFileStream stream(file, platform::fmOpenRead | platform::fmShareDenyWrite);
        bitmap->ReadData(&stream);
    } else {
        bitmap->LoadFromFile(file);
    }
    return bitmap;
}

// The processors this process may run on (as nproc counts them), 1 to 256.
int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, 256);
}

}  // namespace

const char* CliUsage() { return kUsage; }

std::string CliVersion() { return std::string("photostamp-cli ") + PHOTOSTAMP_VERSION; }

std::vector<std::string> SplitFileList(const std::string& text, bool null_separated) {
    std::vector<std::string> files;
    const char end = null_separated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        std::string name = text.substr(start, stop - start);
        if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) files.push_back(std::move(name));
        start = stop + 1;
    }
    return files;
}

std::variant<CliOptions, CliError> ParseCommandLine(int argc, const char* const* argv) {
    CliOptions o;
    std::string overlay_file, files_from;
    bool jobs_given = false, out_dir_given = false, one_run_option = false, null_separated = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            o.batch = true;
            ++i;
            break;
        }
        // "--name value" and "--name=value" both work.
        std::string name = arg, inline_value;
        bool has_inline = false;
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
                has_inline = true;
            }
        }
        std::string value;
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
#define TAKE(what)                                \
    if (auto error = take(what)) return *error;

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
            if (value.empty()) return bad("a file (- for standard input)");
            files_from = value;
        } else if (name == "--drive-d") {
            TAKE("a folder");
            o.drive_d = value;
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
            if (!ValidUtf8(value)) return CliError{name + ": the text is not valid UTF-8"};
            o.stamp.Text = value;
        } else if (name == "--text-at") {
            TAKE("X,Y");
            const auto p = Point(value);
            if (!p) return bad("X,Y (two whole numbers from -1000000 to 1000000)");
            o.stamp.TextX = p->first;
            o.stamp.TextY = p->second;
        } else if (name == "--text-color") {
            TAKE("a colour");
            const auto c = HexColor(value, 8);
            if (!c) return bad("a colour #AARRGGBB");
            o.stamp.TextColor = *c;
        } else if (name == "--font") {
            TAKE("a font name");
            if (value.empty() || value.size() >= platform::LF_FACESIZE || !ValidUtf8(value))
                return bad("a font name of 1 to " + std::to_string(platform::LF_FACESIZE - 1) + " bytes");
            o.stamp.FontName = value;
        } else if (name == "--font-size") {
            TAKE("a size");
            const auto n = Integer(value, 1, 400);
            if (!n) return bad("a size in points from 1 to 400");
            o.stamp.FontSize = static_cast<int32_t>(*n);
        } else if (name == "--text-level") {
            TAKE("a level");
            const auto n = Integer(value, 0, 4);
            if (!n) return bad("a level from 0 to 4");
            o.stamp.TextLevel = static_cast<int32_t>(*n);
        } else if (name == "--overlay") {
            TAKE("a picture file");
            if (value.empty()) return bad("a picture file");
            overlay_file = value;
        } else if (name == "--overlay-at") {
            TAKE("X,Y");
            const auto p = Point(value);
            if (!p) return bad("X,Y (two whole numbers from -1000000 to 1000000)");
            o.stamp.OverlayX = p->first;
            o.stamp.OverlayY = p->second;
        } else if (name == "--opacity") {
            TAKE("a number");
            const auto n = Integer(value, 0, 255);
            if (!n) return bad("an opacity from 0 to 255");
            o.stamp.Opacity = static_cast<uint8_t>(*n);
        } else if (name == "--key-color") {
            TAKE("a colour");
            const auto c = HexColor(value, 6);
            if (!c) return bad("a colour #RRGGBB");
            o.stamp.KeyColor = *c;
        } else if (name == "--max-pixels") {
            // Pictures above the limit are refused from their header, before
            // decoding; it applies to --overlay as well as to the photos.
            TAKE("a number");
            const auto n = Integer(value, 0, INT64_MAX);
            if (!n) return bad("a number of pixels (0: no limit)");
            platform::SetMaxImagePixels(static_cast<uint64_t>(*n));
            o.max_pixels_given = true;
        } else if (name == "--max-memory") {
            // The decoded pixels and the decoder's whole-image buffers of
            // each picture, checked from its header like the pixel limit.
            TAKE("a number");
            const auto n = Integer(value, 0, INT64_MAX >> 20);
            if (!n) return bad("a number of megabytes (0: no limit)");
            platform::SetMaxImageMemory(static_cast<uint64_t>(*n) << 20);
            o.max_memory_given = true;
        } else if (name == "--quality") {
            TAKE("a number");
            const auto n = Integer(value, 1, 100);
            if (!n) return bad("a quality from 1 to 100");
            o.stamp.Quality = static_cast<int32_t>(*n);
        } else if (arg == "--no-stream") {
            o.no_stream = true;
        } else if (arg == "--stream") {
            o.stream_only = true;
        } else if (arg == "--auto-orient") {
            o.stamp.AutoOrient = true;
        } else if (arg == "--keep-metadata") {
            o.stamp.KeepMetadata = true;
        } else if (arg == "load") {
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
            std::string file = arg.substr(arg.find('=') + 1);
            if (file.empty()) return CliError{arg + " needs a file name"};
            o.steps.push_back({nullptr, file, photo});
        } else {
            return CliError{"unknown step or option '" + arg + "'"};
        }
#undef TAKE
    }
    if (null_separated && files_from.empty()) return CliError{"-0 and --null go with --files-from"};
    if (!files_from.empty()) {
        // A list may be empty (a find that found nothing): a batch of no files.
        std::string error;
        const auto text = ReadFileList(files_from, error);
        if (!text) return CliError{"--files-from: " + error};
        o.files = SplitFileList(*text, null_separated);
        o.batch = true;
    }
    const bool files_after_dashes = i < argc;
    for (; i < argc; ++i) o.files.emplace_back(argv[i]);

    if (o.steps.empty()) return CliError{"no steps given"};
    if (o.no_stream && o.stream_only) return CliError{"--stream and --no-stream exclude each other"};
    if (o.batch) {
        if (files_from.empty() && !files_after_dashes) return CliError{"no files after '--'"};
        if (one_run_option) return CliError{"--drive-d, --in and --out are for one run, not for a batch"};
        for (const CliStep& step : o.steps)
            if (!step.handler) return CliError{"export-photo= and export-overlay= are for one run, not for a batch"};
        if (o.jobs == 0) o.jobs = ProcessorCount();
    } else if (jobs_given || out_dir_given) {
        return CliError{"--jobs and --out-dir need files after '--' or --files-from"};
    }
    if (!overlay_file.empty()) {
        try {
            o.overlay = ReadOverlay(overlay_file);
        } catch (...) {
            const auto text = ErrorDisplayText(std::current_exception());
            return CliError{"--overlay: " + (text ? *text : std::string("cannot read ") + overlay_file)};
        }
        if (o.overlay->Empty()) return CliError{"--overlay: " + overlay_file + " holds no picture"};
    }
    return o;
}

}  // namespace app
