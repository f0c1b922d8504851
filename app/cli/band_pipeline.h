// photostamp-cli's band pipeline: `load`, any of `write`, `merge` and
// `keyed`, then `save`, run on a JPEG photo a band of rows at a time instead
// of on the whole photo. Each band is decoded, gets the part of the caption
// and of the overlay that falls in it (drawn by the same code as the
// commands', so the rows are the whole photo's rows) and is compressed into
// the copy, so the copy is the same file the commands write, while only a
// few rows of the photo are held. Where the steps or the photo need the
// whole picture (a quarter turn from --auto-orient, an export, a photo that
// is not a JPEG) the commands run as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/common/unit1.h"

namespace app {

// The steps the pipeline can run: one `load` first, one `save` last and
// only `write`, `merge` and `keyed` between.
bool StreamableSteps(const std::vector<CliStep>& steps);

// The pixels a streamed photo may have when --max-pixels is not given: 128
// for each byte of its file, and at least kStreamPixelFloor whatever the
// file's size. See docs/cli.md for why this admits every real photo.
constexpr uint64_t kStreamPixelsPerByte = 128;
constexpr uint64_t kStreamPixelFloor = uint64_t{1} << 24;
uint64_t StreamPixelLimit(uint64_t file_bytes);

// An error message refusing a picture for the default pixel or memory
// limit, with the option that admits it named ("...; a larger --max-memory
// (0: no limit) admits it."); any other message (and one for a limit the
// user gave) as it is.
std::string NameLimitOption(const std::string& message, const CliOptions& options);

enum class StreamOutcome {
    kNotStreamed,  // nothing done, nothing said: run the commands instead
    kDone,         // the copy is written
    kFailed,       // an error or notice was shown; the old copy (if any) is left alone
};

// Runs `steps` (StreamableSteps) with the form's stamp settings and overlay
// from the photo `in_path` into `out_path` (both real paths). Errors,
// notices and warnings go to `ui` as the commands give them.
// max_pixels_given: --max-pixels was given, so it is the pixel limit here too.
// Not streamed, *why_not says why (for --stream).
// loaded: called once the photo's header and metadata are read, where the
// whole picture's load would end (before what the other steps say).
StreamOutcome RunStreamed(TForm1& form, const std::vector<CliStep>& steps, const std::string& in_path,
                          const std::string& out_path, TUserInterface& ui, bool max_pixels_given,
                          std::string* why_not = nullptr, const std::function<void()>& loaded = {});

}  // namespace app
