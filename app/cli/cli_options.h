// photostamp-cli's command line: the steps, the stamp options, and either one
// run on drive D's files or a batch over the files after "--".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/unit1.h"
#include "bitmap/bitmap32.h"

namespace app {

struct CliStep {
    TForm1::Handler handler = nullptr;  // a command, or
    std::string export_file;            // an export (single run only)
    bool export_photo = false;
};

struct CliOptions {
    bool help = false;
    bool version = false;
    std::vector<CliStep> steps;
    TStampSettings stamp;
    // --no-stream: always the whole picture, never the band pipeline;
    // --stream: the band pipeline or an error.
    bool no_stream = false;
    bool stream_only = false;
    // --max-pixels was given: its limit holds for streamed photos too.
    bool max_pixels_given = false;
    bool max_memory_given = false;
    // --overlay: the picture read from it, which replaces the built-in one.
    std::shared_ptr<picture::TBitmap32> overlay;
    std::string overlay_file;  // the file it was read from (empty: built in)
    // --follow-links: a copy name that is a symbolic link is saved through
    // (the file it points at replaced) instead of replaced itself.
    bool follow_links = false;

    // One run on drive D (no "--").
    std::string drive_d, in_file, out_file;

    // A batch ("--" or --files-from given): the files (those read from the
    // list first, then those after "--"), where the copies go (empty: beside
    // each file; made when missing) and how many files are stamped at once.
    bool batch = false;
    std::vector<std::string> files;
    std::string out_dir;
    int jobs = 0;

    // -r/--recursive: a folder among the files is walked for pictures
    // (hidden names and copies left out), links followed only with --follow.
    bool recursive = false;
    bool follow = false;
    bool include_copies = false;  // stamp a copy beside its photo all the same
    bool strict = false;          // a photo decoded with warnings fails
    bool quiet = false;           // no ok lines, no progress, no summary
    bool dry_run = false;         // say what would be done, write nothing
    bool keep_times = false;      // the copy gets its photo's modification time
    std::string report;           // JSON Lines report: a file, "-" standard output
    // Printed as warnings before anything runs (an unknown --font).
    std::vector<std::string> warnings;
};

// What went wrong on the command line, naming the option.
struct CliError {
    std::string message;
};

// Parses and checks everything, including reading --overlay, before any file
// is touched. Returns the options or the error.
std::variant<CliOptions, CliError> ParseCommandLine(int argc, const char* const* argv);

// --text's escapes: "\\n" a line feed, "\\t" a tab, "\\\\" one backslash; any
// other backslash, and one at the very end, stays as it is.
std::string UnescapeCaption(std::string_view text);

// The help text.
const char* CliUsage();

// "photostamp-cli VERSION", the project's version.
std::string CliVersion();

// Splits a file list: one name a line ("\r\n" ends a line too), or names
// ended by NUL bytes when `null_separated`. Empty names are dropped.
std::vector<std::string> SplitFileList(const std::string& text, bool null_separated);

}  // namespace app
