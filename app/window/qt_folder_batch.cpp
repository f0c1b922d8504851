/*
 * Lists a folder's pictures and runs RunBatch on a thread of its own, which posts each file's
 * outcome back to this object's thread; there the counts grow, Progress is emitted, and at the end
 * the thread is joined and Finished is emitted.
 */
#include "app/window/qt_folder_batch.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/cli/batch.h"
#include "platform/pictures/picture_formats.h"

namespace app {

namespace fs = std::filesystem;

std::vector<std::string> PicturesInFolder(const std::string& folder) {
    std::vector<std::string> pictures;
    std::error_code ec;
    // An unreadable folder gives an empty list; a failed step ends the listing with what was found
    // so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        bool readable = false;
        // Compares "." plus each entry of the null-terminated list with the lower-cased extension,
        // so "PHOTO.Jpg" is tested as ".jpg".
        for (const char* const* known = platform::ReadablePictureExtensions(); *known != nullptr; ++known)
            readable = readable || extension == std::string(".") + *known;
        if (!readable) continue;
        pictures.push_back(path.string());
    }
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

TFolderBatch::TFolderBatch(QObject* parent) : QObject(parent) {}

TFolderBatch::~TFolderBatch() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void TFolderBatch::Start(CliOptions options) {
    // A second Start while a batch runs is ignored; a finished thread is joined before being
    // replaced, since assigning over a joinable std::thread terminates the program.
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    stop_.store(false);
    summary_ = Summary();
    total_ = static_cast<int>(options.files.size());
    thread_ = std::thread([this, options = std::move(options)] {
        // The batch's lines are for a terminal; the window shows its own.
        std::FILE* sink = std::fopen("/dev/null", "w");
        auto on_file = [this](BatchOutcome outcome, const std::string& line) {
            // Queued onto this object's thread, so summary_ changes there, not on the worker.
            QMetaObject::invokeMethod(this, [this, outcome, text = QString::fromStdString(line)] {
                switch (outcome) {
                    case BatchOutcome::kStamped: ++summary_.stamped; break;
                    case BatchOutcome::kSkipped: ++summary_.skipped; break;
                    case BatchOutcome::kFailed:
                        ++summary_.failed;
                        summary_.failures << text;
                        break;
                    case BatchOutcome::kInterrupted: ++summary_.not_done; break;
                }
                // With total_ 10, three stamped and one failed give Progress(4, 10).
                emit Progress(summary_.stamped + summary_.skipped + summary_.failed + summary_.not_done, total_);
            });
        };
        RunBatch(options, stop_, sink ? sink : stdout, sink ? sink : stderr, false, on_file);
        if (sink) std::fclose(sink);
        QMetaObject::invokeMethod(this, [this] {
            // The worker posts this as its last step, so join only waits for it to return.
            if (thread_.joinable()) thread_.join();
            running_ = false;
            summary_.cancelled = stop_.load();
            // Files never reported count as not done: 10 files, 6 stamped, 1 skipped and 1 failed
            // leave 2.
            summary_.not_done = total_ - summary_.stamped - summary_.skipped - summary_.failed;
            emit Finished(summary_);
        });
    });
}

}  // namespace app
