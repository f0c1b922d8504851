#include "app/cli/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/cli/band_pipeline.h"
#include "app/cli/cli_messages.h"
#include "app/common/copy_format.h"
#include "app/common/drive_paths.h"
#include "app/common/error_display.h"
#include "app/common/picture_files.h"
#include "app/common/visible_text.h"
#include "platform/base/streams.h"
#include "platform/pictures/decode_warnings.h"
#include "platform/pictures/picture.h"

namespace app {

namespace fs = std::filesystem;

std::string CopyPathFor(const std::string& file, const std::string& out_dir, const std::string& extension) {
    const fs::path path(file);
    // The copy's name says its format, whatever the input was.
    const fs::path name = path.stem().string() + "_copy." + extension;
    return (out_dir.empty() ? path.parent_path() / name : fs::path(out_dir) / name).string();
}

namespace {

// The notices, errors and warnings of one file. The keyed merge's reminder is
// not a problem of the file, so it does not count.
class FileInterface : public TUserInterface {
public:
    void ShowNotice(const std::string& text) override {
        if (text == kMsgReloadAfterMerge) return;
        if (message.empty()) message = NoticeForConsole(text);
        skipped = true;
    }
    void ShowError(const std::string& text) override {
        if (message.empty()) message = ErrorForConsole(text);
    }
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }
    std::string message;
    std::vector<std::string> warnings;  // each names its file
    bool skipped = false;
    const CliOptions* options = nullptr;
};

struct Job {
    std::string file;
    std::string copy;      // empty when no step saves
    std::string refused;   // why the file is not stamped before it is started (a failure)
    std::string skipped;   // why the file needs no stamping (not a failure)
};

// A file is identified by its device and inode, so another name for the same
// file (a link, "./a.jpg" beside "a.jpg") is the same file.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> IdOf(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::string NormalName(const std::string& file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    return absolute.lexically_normal().string();
}

bool Saves(const CliOptions& options) {
    for (const CliStep& step : options.steps)
        if (step.handler == &TForm1::BtnSaveClick) return true;
    return false;
}

// The pictures of a folder by name without extension, for telling a copy
// from a photo. The last few folders asked about are kept: a walk asks about
// one folder at a time, a list mostly about few.
class FolderStems {
public:
    // True when a picture other than `name` whose name without extension is
    // `stem` stands in `folder`.
    bool Has(const std::string& folder, const std::string& stem, const std::string& name) {
        const auto& stems = Stems(folder);
        const auto [first, last] = stems.equal_range(stem);
        for (auto it = first; it != last; ++it)
            if (it->second != name) return true;
        return false;
    }

private:
    using Map = std::unordered_multimap<std::string, std::string>;  // stem -> name
    const Map& Stems(const std::string& folder) {
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first != folder) continue;
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second;
        }
        Map stems;
        if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (!HasPictureExtension(name)) continue;
                stems.emplace(fs::path(name).stem().string(), name);
            }
            ::closedir(dir);
        }
        cache_.emplace_front(folder, std::move(stems));
        if (cache_.size() > 8) cache_.pop_back();
        return cache_.front().second;
    }
    std::list<std::pair<std::string, Map>> cache_;
};

// "X_copy.jpg" (any extension) when a picture X.* stands beside it: the
// name of that picture, else nothing.
std::optional<std::string> PhotoBeside(const std::string& file, FolderStems& folders) {
    const fs::path path(file);
    const std::string stem = path.stem().string();
    constexpr std::string_view kSuffix = "_copy";
    if (stem.size() <= kSuffix.size() || stem.compare(stem.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const std::string photo = stem.substr(0, stem.size() - kSuffix.size());
    if (!folders.Has(path.parent_path().string(), photo, path.filename().string())) return std::nullopt;
    return (path.parent_path() / (photo + ".*")).string();
}

bool IsLink(const std::string& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The file a copy name stands for when the copy replaces it: the name
// itself, so a symbolic link stands for no other file (the save replaces
// the link), unless links are followed.
std::optional<FileId> CopyIdOf(const std::string& copy, bool follow_links) {
    if (IsLink(copy) && !follow_links) return std::nullopt;
    return IdOf(copy);
}

// What kind of file a name holds that is not a regular file, or nothing.
std::optional<std::string> NotRegular(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    return S_ISDIR(info.st_mode)    ? "a folder"
           : S_ISFIFO(info.st_mode) ? "a pipe"
           : S_ISCHR(info.st_mode)  ? "a character device"
           : S_ISBLK(info.st_mode)  ? "a block device"
           : S_ISSOCK(info.st_mode) ? "a socket"
                                    : "not a regular file";
}

// Works out the copies of a group of files before any of them runs (the
// files given, or one folder of a walk). Skipped, not failed: a second name
// of a file already in the group (same device and inode), an input that is
// the copy of another input (so running the same command again over a folder
// refreshes the copies instead of stamping them again), and, unless
// --include-copies, an input named as the copy of a picture beside it.
// Refused: an input that is not a regular file (a pipe would block the
// batch, a device never end), a copy that another input also writes, a copy
// that would replace an input being stamped, a copy name that is a device
// or a pipe, and with --follow-links a copy name that is a link to an
// input or to the overlay. Without --follow-links a copy name that is a
// link is replaced by the copy, so the file it points at is no concern.
std::vector<Job> PlanJobs(const CliOptions& options, const std::vector<std::string>& files,
                          const std::string& out_dir, FolderStems& folders) {
    const bool saves = Saves(options);
    const bool follow = options.follow_links;
    const size_t count = files.size();
    std::vector<Job> jobs(count);
    std::map<FileId, size_t> by_id;         // every input's file -> its first index
    std::map<std::string, size_t> by_name;  // normalised input name -> its first index
    for (size_t i = 0; i < count; ++i) {
        Job& job = jobs[i];
        job.file = files[i];
        // What is not a readable picture (a RAW file, a GIF, a folder) is
        // refused from its first bytes and claims no copy name.
        const platform::TPictureFileKind kind = platform::TPicture::IdentifyFile(job.file);
        if (kind.verdict == platform::TPictureFileKind::kUnreadable) job.refused = kind.reason;
        else if (saves) job.copy = CopyPathFor(job.file, out_dir, CopyFormatFor(options.stamp.SaveFormat, job.file));
        by_name.emplace(NormalName(job.file), i);
        if (const auto id = IdOf(job.file)) by_id.emplace(*id, i);
    }
    // The input a copy path names, if any: by its name, or as the same file
    // (a hard link) when the copy replaces that file.
    auto input_named = [&](const std::string& copy) -> std::optional<size_t> {
        if (const auto it = by_name.find(NormalName(copy)); it != by_name.end()) return it->second;
        if (const auto id = CopyIdOf(copy, false))
            if (const auto it = by_id.find(*id); it != by_id.end()) return it->second;
        return std::nullopt;
    };
    // Every input's copy counts, also that of an input skipped itself: in
    // "a.jpg a_copy.jpg a_copy_copy.jpg" only a.jpg is stamped. An input
    // that is a copy stands for no file of its own, so it is left out when
    // second names are looked for below (a_copy.jpg linked to b.jpg does not
    // make b.jpg a second name of it).
    std::vector<std::optional<size_t>> copy_of(count);
    if (saves) {
        for (size_t i = 0; i < count; ++i)
            if (jobs[i].copy.empty()) continue;  // a file that is not read claims no copy name
            else if (const auto j = input_named(jobs[i].copy); j && *j != i && !copy_of[*j]) copy_of[*j] = i;
    }
    std::map<FileId, size_t> first_id;
    std::map<std::string, size_t> first_name;
    for (size_t i = 0; i < count; ++i) {
        Job& job = jobs[i];
        if (copy_of[i]) {
            job.skipped = "the copy of " + jobs[*copy_of[i]].file + "; not stamped again";
            continue;
        }
        const auto [named, new_name] = first_name.emplace(NormalName(job.file), i);
        size_t first = named->second;
        if (const auto id = IdOf(job.file)) {
            const auto [it, new_id] = first_id.emplace(*id, i);
            first = std::min(first, it->second);
        }
        if (first != i) job.skipped = "the same file as " + files[first] + "; stamped once";
        else if (const auto kind = NotRegular(job.file)) job.refused = "it is " + *kind + ", not a photo file; not read";
    }
    if (!options.include_copies) {
        for (Job& job : jobs) {
            if (!job.skipped.empty() || !job.refused.empty()) continue;
            if (const auto photo = PhotoBeside(job.file, folders))
                job.skipped = "the copy of " + *photo + " beside it; not stamped again (--include-copies stamps it)";
        }
    }
    if (!saves) return jobs;
    const auto overlay_id = options.overlay_file.empty() ? std::nullopt : IdOf(options.overlay_file);
    std::map<std::string, std::string> copy_owner;  // normalised copy -> its file
    for (size_t i = 0; i < count; ++i) {
        Job& job = jobs[i];
        if (!job.skipped.empty() || !job.refused.empty() || job.copy.empty()) continue;
        const auto j = input_named(job.copy);
        // The file the copy would replace: a hard link to an input being
        // stamped must not be replaced.
        const auto id = CopyIdOf(job.copy, false);
        const auto same_file = id ? by_id.find(*id) : by_id.end();
        const bool replaces_stamped = same_file != by_id.end() && jobs[same_file->second].skipped.empty();
        // With --follow-links, the file a link leads to: never an input of
        // the batch, stamped or not, nor the overlay.
        const bool link = IsLink(job.copy);
        const auto target = link && follow ? IdOf(job.copy) : std::nullopt;
        const auto target_input = target ? by_id.find(*target) : by_id.end();
        std::string copy_key = NormalName(job.copy);
        if (link && follow) {
            std::error_code ec;
            const fs::path resolved = fs::weakly_canonical(job.copy, ec);
            if (!ec) copy_key = resolved.string();
        }
        if ((j && jobs[*j].skipped.empty()) || replaces_stamped) {
            job.refused = "its copy " + job.copy + " would replace an input; not stamped";
        } else if (target_input != by_id.end()) {
            job.refused = "its copy " + job.copy + " is a link to " + options.files[target_input->second] +
                          ", an input; not stamped";
        } else if (target && overlay_id && *target == *overlay_id) {
            job.refused = "its copy " + job.copy + " is a link to the overlay " + options.overlay_file +
                          "; not stamped";
        } else if (const auto kind = NotRegular(job.copy); kind && *kind != "a folder") {
            // A device or a pipe would be written where it is (a FIFO with
            // no reader blocks the batch); a folder is left to the save,
            // which says it cannot replace it.
            job.refused = "its copy " + job.copy + " is " + *kind + ", not a file to replace; not stamped";
        } else if (const auto [it, added] = copy_owner.emplace(copy_key, job.file); !added) {
            job.refused = "its copy " + job.copy + " is also the copy of " + it->second + "; not stamped";
        }
    }
    return jobs;
}

// A batch's file goes to the form as it is named; only a name that looks
// like a drive-letter path ("d:/x.jpg", a folder "d:") is made explicit,
// so the form does not take it for drive D.
std::string PlainPath(const std::string& file) {
    const bool drive_like = file.size() >= 3 && (file[0] == 'D' || file[0] == 'd') && file[1] == ':' &&
                            (file[2] == '/' || file[2] == '\\');
    return drive_like ? "./" + file : file;
}

// True when a keyed merge runs after a merge of the same loaded photo: the
// only case the keyed merge's reminder is about.
bool KeyedAfterMerge(const std::vector<CliStep>& steps) {
    bool merged = false;
    for (const CliStep& step : steps) {
        if (step.handler == &TForm1::BtnLoadClick) merged = false;
        if (step.handler == &TForm1::BtnTransferClick && merged) return true;
        if (step.handler == &TForm1::BtnImageMergeClick || step.handler == &TForm1::BtnTransferClick) merged = true;
    }
    return false;
}

// A failure's line: "FILE: message", or the message alone when it already
// names the file ("Cannot open file /x/a.jpg: ..."), so the path is printed once.
// The file's full path in the message is shown as the file was given.
std::string FailureLine(const std::string& file, const std::string& message) {
    std::string text = WithoutFilePrefix(message, file);
    const std::string full = platform::ExpandFileName(file);
    if (const size_t at = text.find(full); at != std::string::npos) {
        const size_t end = at + full.size();
        // Only the whole name: not the start of a longer one.
        if (end == text.size() || text[end] == ':' || text[end] == ' ') text.replace(at, full.size(), file);
    }
    if (text.rfind(file + " ", 0) == 0 || text.find(" " + file + ":") != std::string::npos) return text;
    return file + ": " + text;
}

// What one file came to, for the lines, the summary and the report.
struct Result {
    enum class Status { kStamped, kSkipped, kFailed, kInterrupted, kWouldStamp };
    Status status = Status::kStamped;
    std::string input, output;
    std::vector<std::string> warnings;  // whole lines' texts, each naming the file
    std::string message;                // why skipped or failed
    double milliseconds = 0;
};

class Reporter {
public:
    Reporter(const CliOptions& options, std::FILE* out, std::FILE* err, std::FILE* report, bool progress,
             const BatchObserver& on_file)
        : out_(options.report == "-" ? err : out),
          err_(err),
          report_(report),
          progress_(progress && !options.quiet),
          quiet_(options.quiet),
          dry_run_(options.dry_run),
          start_(std::chrono::steady_clock::now()),
          on_file_(on_file) {}

    // A line of the batch's own on standard error (the keyed merge's reminder).
    void Line(const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        Print(err_, text);
        DrawProgress();
    }
    void Warning(const std::string& text) { Line("warning: " + text); }

    void Planned(size_t count) {
        std::lock_guard lock(mutex_);
        total_ += count;
    }
    void PlanningDone() {
        std::lock_guard lock(mutex_);
        planning_done_ = true;
        // The total is known now: the progress line shown says so at once.
        if (shown_) {
            ClearProgress();
            DrawProgress();
        }
    }

    // Stamped and skipped files are reported on standard output, failed ones
    // on standard error, warnings before their file's line; an interrupted
    // one only counts as not done.
    void FileDone(const Result& result) {
        using Status = Result::Status;
        std::lock_guard lock(mutex_);
        ClearProgress();
        for (const std::string& warning : result.warnings) Print(err_, "warning: " + warning);
        switch (result.status) {
            case Status::kInterrupted:
                ++not_done_;
                break;
            case Status::kStamped:
            case Status::kWouldStamp:
                if (!quiet_ || dry_run_) {
                    const std::string word = result.status == Status::kWouldStamp ? "would stamp " : "ok ";
                    Print(out_, word + result.input + (result.output.empty() ? "" : " -> " + result.output));
                }
                ++stamped_;
                if (!result.warnings.empty()) ++with_warnings_;
                break;
            case Status::kSkipped:
                Print(out_, "skip " + result.input + ": " + result.message);
                ++skipped_;
                break;
            case Status::kFailed:
                Print(err_, result.message);
                ++failed_;
                break;
        }
        if (report_ != nullptr && result.status != Status::kInterrupted) WriteReport(result);
        if (on_file_) {
            static constexpr BatchOutcome kOutcome[] = {BatchOutcome::kStamped, BatchOutcome::kSkipped,
                                                        BatchOutcome::kFailed, BatchOutcome::kInterrupted,
                                                        BatchOutcome::kStamped};
            const std::string line = result.status == Status::kFailed    ? result.message
                                     : result.status == Status::kSkipped ? "skip " + result.input + ": " + result.message
                                     : result.status == Status::kInterrupted
                                         ? std::string()
                                         : "ok " + result.input + (result.output.empty() ? "" : " -> " + result.output);
            on_file_(kOutcome[static_cast<int>(result.status)], line);
        }
        DrawProgress();
    }

    void Finish() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        if (quiet_) return;
        std::string summary = std::to_string(stamped_) + (dry_run_ ? " to stamp" : " stamped");
        if (with_warnings_ > 0) summary += " (" + std::to_string(with_warnings_) + " with warnings)";
        summary += ", " + std::to_string(skipped_) + " skipped, " + std::to_string(failed_) + " failed";
        if (dry_run_) summary += " (dry run: nothing written)";
        Print(out_, summary);
    }

    size_t total() {
        std::lock_guard lock(mutex_);
        return total_;
    }
    size_t done() {
        std::lock_guard lock(mutex_);
        return stamped_ + skipped_ + failed_;
    }
    size_t failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    // Every line goes out with its control characters made visible: names
    // and codec messages come from outside.
    static void Print(std::FILE* to, const std::string& text) {
        const std::string line = VisibleText(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), to);
        // Line by line, also into a pipe: a reader sees each file as it is done.
        std::fflush(to);
    }

    void WriteReport(const Result& r) {
        using Status = Result::Status;
        const char* status = r.status == Status::kSkipped      ? "skipped"
                             : r.status == Status::kFailed     ? "failed"
                             : r.status == Status::kWouldStamp ? "would-stamp"
                             : r.warnings.empty()              ? "stamped"
                                                               : "stamped-with-warnings";
        std::string line = "{\"input\":" + JsonString(r.input) + ",\"output\":" +
                           (r.output.empty() ? std::string("null") : JsonString(r.output)) + ",\"status\":\"" +
                           status + "\",\"warnings\":[";
        for (size_t i = 0; i < r.warnings.size(); ++i) line += (i ? "," : "") + JsonString(r.warnings[i]);
        line += "],\"message\":" + (r.message.empty() ? std::string("null") : JsonString(r.message));
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", r.milliseconds);
        line += ",\"milliseconds\":" + std::string(ms) + "}\n";
        std::fwrite(line.data(), 1, line.size(), report_);
        std::fflush(report_);
    }

    void ClearProgress() {
        if (!progress_ || !shown_) return;
        std::fputs("\r\033[K", err_);
        shown_ = false;
    }
    // "12/40 files, 3.20 files/s, 9 s left"; while a walk still finds files
    // the total is "40+" and the time left is not known yet.
    void DrawProgress() {
        if (!progress_) return;
        const size_t done = stamped_ + skipped_ + failed_ + not_done_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        std::string text = std::to_string(done) + "/" + std::to_string(total_) + (planning_done_ ? "" : "+") +
                           " files, ";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f files/s", rate);
        text += buffer;
        if (planning_done_ && rate > 0 && done < total_) {
            const auto left = static_cast<long long>(static_cast<double>(total_ - done) / rate + 0.5);
            if (left >= 3600) std::snprintf(buffer, sizeof buffer, ", %lld h %02lld min left", left / 3600, left / 60 % 60);
            else if (left >= 60) std::snprintf(buffer, sizeof buffer, ", %lld min %02lld s left", left / 60, left % 60);
            else std::snprintf(buffer, sizeof buffer, ", %lld s left", left);
            text += buffer;
        }
        std::fputs(text.c_str(), err_);
        std::fflush(err_);
        shown_ = true;
    }

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* report_;
    bool progress_, quiet_, dry_run_;
    std::chrono::steady_clock::time_point start_;
    const BatchObserver& on_file_;
    size_t total_ = 0;
    bool planning_done_ = false;
    size_t stamped_ = 0, with_warnings_ = 0, skipped_ = 0, failed_ = 0, not_done_ = 0;
    bool shown_ = false;
};

// Gives the copy its photo's modification (and access) time.
void KeepTimes(const std::string& photo, const std::string& copy, std::vector<std::string>& warnings) {
    struct stat info {};
    if (::stat(photo.c_str(), &info) != 0) return;
    const timespec kept[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, copy.c_str(), kept, 0) != 0)
        warnings.push_back(copy + ": cannot set its time: " + std::strerror(errno));
}

bool IsEmptyFile(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// The --overlay picture as the jobs share it, read-only: as it is and, when
// a keyed step comes, keyed, both set up for the blend the merges draw.
// When a merge needs it as it is before the keyed step does, and it is
// drawn where it stands (no placement), it is keyed a few rows at a time
// while it is drawn instead of kept twice (key_while_drawing).
struct SharedOverlay {
    std::shared_ptr<picture::TBitmap32> plain, keyed;
    bool key_while_drawing = false;
};

SharedOverlay ShareOverlay(const CliOptions& options) {
    SharedOverlay shared;
    if (!options.overlay) return shared;
    shared.plain = options.overlay;
    shared.plain->SetDrawMode(picture::dmBlend);
    shared.plain->SetMasterAlpha(options.stamp.Opacity);
    // The keyed overlay is made once; when no merge comes before the first
    // keyed step, the plain one is never drawn and is keyed in place.
    bool merged = false;
    for (const CliStep& step : options.steps) {
        if (step.handler == &TForm1::BtnImageMergeClick) merged = true;
        if (step.handler != &TForm1::BtnTransferClick) continue;
        if (merged && !options.stamp.Layout.OverlayActive()) {
            shared.key_while_drawing = true;
            break;
        }
        if (merged) {
            // Scaled or turned, the overlay is keyed before it is resampled.
            shared.keyed = std::make_shared<picture::TBitmap32>();
            shared.keyed->Assign(shared.plain.get());
        } else {
            shared.keyed = shared.plain;
        }
        MakeColorTransparent(shared.keyed.get(), options.stamp.KeyColor);
        break;
    }
    return shared;
}

// Loads, stamps and saves one file on a main window of its own.
Result RunJob(const CliOptions& options, const SharedOverlay& overlay, const Job& job, const std::atomic<bool>& stop) {
    using Status = Result::Status;
    Result result;
    result.input = job.file;
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](Status status) {
        result.status = status;
        result.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    if (!job.skipped.empty()) {
        result.message = job.skipped;
        return finish(Status::kSkipped);
    }
    if (!job.refused.empty()) {
        result.message = job.file + ": " + job.refused;
        return finish(Status::kFailed);
    }
    result.output = job.copy;
    if (options.dry_run) {
        // Nothing is decoded; a file that cannot be read or is empty is told now.
        const int fd = ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.message = "Cannot open file " + job.file + ": " + std::strerror(errno);
        } else {
            ::close(fd);
            if (IsEmptyFile(job.file)) result.message = job.file + " is empty";
        }
        if (!result.message.empty()) {
            result.output.clear();
            return finish(Status::kFailed);
        }
        return finish(Status::kWouldStamp);
    }
    FileInterface ui;
    bool interrupted = false, saved = false;
    std::vector<std::string> decode_warnings;
    try {
        // A mirrored sub-folder of --out-dir is made when its first copy is.
        if (!job.copy.empty()) {
            const fs::path folder = fs::path(job.copy).parent_path();
            std::error_code ec;
            if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
        }
        TForm1 form(ui);
        form.Stamp = options.stamp;
        form.LoadPath = PlainPath(job.file);
        if (!job.copy.empty()) form.SavePath = PlainPath(job.copy);
        if (overlay.plain) form.ShareOverlay(overlay.plain, overlay.keyed, overlay.key_while_drawing);
        platform::TDecodeWarnings collector;
        StreamOutcome streamed = StreamOutcome::kNotStreamed;
        if (!options.no_stream && !stop.load()) {
            // Band by band when the steps allow it: a job holds a band, not a
            // photo. --strict fails a damaged photo before its copy is
            // written, which needs the whole photo decoded first.
            std::string why_not = "--strict decodes the whole photo before its copy is written";
            if (!options.strict)
                streamed = RunStreamed(form, options.steps, MapDrivePath(form.LoadPath, {}),
                                       MapDrivePath(form.SavePath, {}), ui, options.max_pixels_given, &why_not);
            for (std::string& text : collector.Take()) decode_warnings.push_back(std::move(text));
            if (streamed == StreamOutcome::kFailed && ui.message.empty()) ui.message = "stopped";
            if (streamed == StreamOutcome::kNotStreamed && options.stream_only) {
                ui.message = "--stream: cannot stream: " + why_not;
                streamed = StreamOutcome::kFailed;
            }
            if (streamed == StreamOutcome::kDone) saved = true;
        }
        for (const CliStep& step : options.steps) {
            if (streamed != StreamOutcome::kNotStreamed) break;
            if (stop.load()) {
                interrupted = true;
                break;
            }
            if (!form.Click(step.handler) && ui.message.empty()) ui.message = "stopped";
            for (std::string& text : collector.Take()) decode_warnings.push_back(std::move(text));
            if (!ui.message.empty()) break;
            if (step.handler == &TForm1::BtnLoadClick) {
                if (form.Photo()->Empty() && IsEmptyFile(job.file)) {
                    ui.message = job.file + " is empty";
                    break;
                }
                if (options.strict && !decode_warnings.empty()) {
                    ui.message = job.file + ": damaged (--strict): " + decode_warnings.front();
                    break;
                }
            }
            if (step.handler == &TForm1::BtnSaveClick) saved = true;
        }
    } catch (...) {
        const auto text = ErrorDisplayText(std::current_exception());
        if (ui.message.empty()) ui.message = text && !text->empty() ? ErrorForConsole(*text) : "failed";
    }
    for (const std::string& text : decode_warnings) result.warnings.push_back(job.file + ": " + text);
    for (const std::string& text : ui.warnings) result.warnings.push_back(text);
    if (interrupted && ui.message.empty()) return finish(Status::kInterrupted);
    if (!ui.message.empty()) {
        result.output.clear();
        result.message = FailureLine(job.file, ui.message);
        return finish(Status::kFailed);
    }
    if (saved && options.keep_times) KeepTimes(job.file, job.copy, result.warnings);
    return finish(Status::kStamped);
}

// The jobs waiting for a thread: filled by the planner (which may still be
// walking folders) and emptied by the threads, at most kCapacity at a time,
// so a walk of any size holds little and stamping starts at once.
class JobQueue {
public:
    static constexpr size_t kCapacity = 256;
    // False when the queue was closed (stopped) meanwhile.
    bool Push(Job job) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return jobs_.size() < kCapacity || closed_; });
        if (closed_) return false;
        jobs_.push_back(std::move(job));
        not_empty_.notify_one();
        return true;
    }
    std::optional<Job> Pop() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !jobs_.empty() || closed_ || finished_; });
        if (jobs_.empty() || closed_) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        not_full_.notify_one();
        return job;
    }
    // No more jobs will come.
    void Finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        not_empty_.notify_all();
    }
    // Stop: nothing more is handed out.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
        not_full_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<Job> jobs_;
    bool finished_ = false, closed_ = false;
};

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Plans the files given and walks the folders given, handing out jobs as
// they are planned. Runs on a thread of its own.
class Planner {
public:
    Planner(const CliOptions& options, JobQueue& queue, Reporter& reporter, const std::atomic<bool>& stop)
        : options_(options), queue_(queue), reporter_(reporter), stop_(stop) {}

    void Run() {
        std::vector<std::string> files, folders;
        for (const std::string& file : options_.files) {
            struct stat info {};
            if (options_.recursive && ::stat(file.c_str(), &info) != 0) {
                // Folder or file, it is not there.
                Refuse(file, "Cannot open " + file + ": " + std::strerror(errno));
            } else if (IsFolder(file)) {
                if (options_.recursive) {
                    folders.push_back(file);
                } else {
                    Refuse(file, file + " is a folder (-r/--recursive walks it)");
                }
            } else {
                files.push_back(file);
            }
        }
        std::vector<Job> given = PlanJobs(options_, files, options_.out_dir, stems_);
        Protect(given);
        reporter_.Planned(given.size());
        if (folders.empty()) reporter_.PlanningDone();
        for (Job& job : given)
            if (!queue_.Push(std::move(job))) break;
        // The copies' folder is never walked: its copies are not photos.
        if (!options_.out_dir.empty())
            if (const auto id = IdOf(options_.out_dir)) walked_.insert(*id);
        // One folder alone mirrors its tree at the top of --out-dir; with
        // more (or files as well) each goes under its own name.
        const bool own_names = folders.size() + (files.empty() ? 0 : 1) > 1;
        std::map<std::string, std::string> names;  // name under --out-dir -> its folder
        for (const std::string& folder : folders) {
            if (stop_.load()) break;
            std::string name;
            if (own_names && !options_.out_dir.empty()) {
                name = fs::path(NormalName(folder)).filename().string();
                if (name.empty()) name = "root";
                if (const auto [it, added] = names.emplace(name, folder); !added) {
                    Refuse(folder, folder + ": its copies would go to " +
                                       (fs::path(options_.out_dir) / name).string() + " with those of " + it->second +
                                       "; not walked");
                    continue;
                }
            }
            Walk(folder, options_.out_dir.empty() ? std::string() : (fs::path(options_.out_dir) / name).string());
        }
        complete = !stop_.load();
        reporter_.PlanningDone();
        queue_.Finish();
    }

private:
    // A save that follows links (--follow-links) never writes onto an input
    // of the batch: each group's inputs are protected before any of them is
    // handed to a job. (Without --follow-links a save replaces a link.)
    void Protect(const std::vector<Job>& jobs) {
        if (!options_.follow_links) return;
        for (const Job& job : jobs) platform::ProtectFromSaves(job.file);
    }

    void Hand(std::vector<Job> jobs) {
        Protect(jobs);
        reporter_.Planned(jobs.size());
        for (Job& job : jobs)
            if (!queue_.Push(std::move(job))) return;
    }

    void Skip(const std::string& file, const std::string& why) {
        Result result;
        result.input = file;
        result.status = Result::Status::kSkipped;
        result.message = why;
        reporter_.Planned(1);
        reporter_.FileDone(result);
    }

    void Refuse(const std::string& file, const std::string& why) {
        Result result;
        result.input = file;
        result.status = Result::Status::kFailed;
        result.message = why;
        reporter_.Planned(1);
        reporter_.FileDone(result);
    }

    // Walks a folder tree one folder at a time, depth first, names sorted:
    // each folder's pictures are planned together and handed out before the
    // next folder is read.
    void Walk(const std::string& root, const std::string& out_root) {
        struct Pending {
            std::string folder, out;
        };
        std::vector<Pending> stack = {{root, out_root}};
        if (const auto id = IdOf(root); id && !walked_.insert(*id).second) return;
        while (!stack.empty() && !stop_.load()) {
            const Pending here = std::move(stack.back());
            stack.pop_back();
            DIR* dir = ::opendir(here.folder.c_str());
            if (dir == nullptr) {
                Refuse(here.folder, "Cannot open folder " + here.folder + ": " + std::strerror(errno));
                continue;
            }
            std::vector<std::string> files, subfolders;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
                const std::string path = (fs::path(here.folder) / name).string();
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0) continue;
                if (S_ISLNK(info.st_mode)) {
                    if (!options_.follow || ::stat(path.c_str(), &info) != 0) continue;
                }
                if (S_ISDIR(info.st_mode)) {
                    // A folder met again (a link loop, two links to one) is walked once.
                    if (!walked_.insert({info.st_dev, info.st_ino}).second) {
                        reporter_.Warning(path + ": a folder already walked (a link loop?); not walked again");
                        continue;
                    }
                    subfolders.push_back(name);
                } else if (S_ISREG(info.st_mode)) {
                    // Pictures it reads are stamped; a picture or camera file
                    // it does not read (a RAW file, a GIF) is said so; any
                    // other file is passed over.
                    const platform::TPictureFileKind kind = platform::TPicture::IdentifyFile(path);
                    if (kind.verdict == platform::TPictureFileKind::kReadable) files.push_back(path);
                    else if (kind.picture_like) Skip(path, kind.reason);
                }
            }
            ::closedir(dir);
            std::sort(files.begin(), files.end());
            std::sort(subfolders.begin(), subfolders.end());
            Hand(PlanJobs(options_, files, here.out, stems_));
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                stack.push_back({(fs::path(here.folder) / *it).string(),
                                 here.out.empty() ? std::string() : (fs::path(here.out) / *it).string()});
        }
    }

    const CliOptions& options_;
    JobQueue& queue_;
    Reporter& reporter_;
    const std::atomic<bool>& stop_;
    FolderStems stems_;
    std::set<FileId> walked_;  // folders walked (and the copies' folder)

public:
    bool complete = false;  // every file given and found was handed out
};

}  // namespace

int RunBatch(const CliOptions& options, const std::atomic<bool>& stop, std::FILE* out, std::FILE* err, bool progress,
             const BatchObserver& on_file) {
    // The copies' folder is made (with its parents) before any file is read.
    if (!options.out_dir.empty() && Saves(options) && !options.dry_run) {
        std::error_code ec;
        fs::create_directories(options.out_dir, ec);
        if (ec) {
            std::fprintf(err, "photostamp-cli: Cannot create folder %s: %s\n", VisibleText(options.out_dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    std::FILE* report = nullptr;
    if (!options.report.empty()) {
        report = options.report == "-" ? out : std::fopen(options.report.c_str(), "w");
        if (report == nullptr) {
            std::fprintf(err, "photostamp-cli: Cannot create file %s: %s\n", VisibleText(options.report).c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    Reporter reporter(options, out, err, report, progress, on_file);
    if (KeyedAfterMerge(options.steps) && !options.dry_run)
        reporter.Line(std::string("photostamp-cli: ") + NoticeForConsole(kMsgReloadAfterMerge));

    // One overlay for every job, read by all threads at once.
    const SharedOverlay overlay = ShareOverlay(options);
    JobQueue queue;
    Planner planner(options, queue, reporter, stop);
    std::thread planning([&] { planner.Run(); });
    auto worker = [&] {
        while (!stop.load()) {
            auto job = queue.Pop();
            if (!job) break;
            reporter.FileDone(RunJob(options, overlay, *job, stop));
        }
    };
    const size_t threads = static_cast<size_t>(std::max(options.jobs, 1));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
    // Stopped: the planner may wait for room in the queue.
    queue.Close();
    planning.join();
    reporter.Finish();
    if (report != nullptr && report != out) std::fclose(report);
    const size_t total = reporter.total(), done = reporter.done();
    if (done < total || !planner.complete) {
        std::fprintf(err, "photostamp-cli: interrupted; %zu of %zu files not stamped\n", total - done, total);
        return 130;
    }
    return reporter.failed() > 0 ? 1 : 0;
}

}  // namespace app
