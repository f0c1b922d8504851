// photostamp-cli's command line: the steps, the stamp options, and either one
// run on drive D's files or a batch over the files after "--".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <string>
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

    // One run on drive D (no "--").
    std::string drive_d, in_file, out_file;

    // A batch ("--" or --files-from given): the files (those read from the
    // list first, then those after "--"), where the copies go (empty: beside
    // each file; made when missing) and how many files are stamped at once.
    bool batch = false;
    std::vector<std::string> files;
    std::string out_dir;
    int jobs = 0;
};

// What went wrong on the command line, naming the option.
struct CliError {
    std::string message;
};

// Parses and checks everything, including reading --overlay, before any file
// is touched. Returns the options or the error.
std::variant<CliOptions, CliError> ParseCommandLine(int argc, const char* const* argv);

// The help text.
const char* CliUsage();

// "photostamp-cli VERSION", the project's version.
std::string CliVersion();

// Splits a file list: one name a line ("\r\n" ends a line too), or names
// ended by NUL bytes when `null_separated`. Empty names are dropped.
std::vector<std::string> SplitFileList(const std::string& text, bool null_separated);

}  // namespace app
