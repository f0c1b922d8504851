// photostamp-cli's batch: the steps run on every file independently, on
// several threads of one process, each file on a main window of its own.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "app/cli/cli_options.h"

namespace app {

// Where `save` writes the copy of `file`: NAME_copy.EXTENSION (the copy's
// format: "jpg" unless --format says otherwise) beside it, or in out_dir
// when that is not empty.
std::string CopyPathFor(const std::string& file, const std::string& out_dir, const std::string& extension = "jpg");

// Runs the batch; returns the exit status (0 every file stamped or skipped as
// a duplicate or a copy, 1 any failed, refused or stopped by a notice, or the
// copies' folder or the report could not be made, 130 when `stop` was raised
// before every file was done). The files given are planned together; with
// options.recursive the folders among them are walked on a thread of their
// own, one folder at a time, while the files found so far are stamped.
// Lines go to `out` and `err` (all to `err` when the report goes to standard
// output), with control characters made visible; a progress line goes to
// `err` when `progress` is set.
// Once `stop` is set no new file is started and no further step of a file
// begins; a save in progress finishes.
//
// `on_file`, when given, is told of each file as it is done (stamped, skipped,
// failed, or not started because of `stop`) with the line reported for it;
// it is called from the worker threads, one call at a time.
enum class BatchOutcome { kStamped, kSkipped, kFailed, kInterrupted };
using BatchObserver = std::function<void(BatchOutcome outcome, const std::string& line)>;
int RunBatch(const CliOptions& options, const std::atomic<bool>& stop, std::FILE* out, std::FILE* err, bool progress,
             const BatchObserver& on_file = {});

}  // namespace app
