#include "app/cli/batch.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/cli/band_pipeline.h"
#include "app/common/drive_paths.h"
#include "app/common/error_display.h"

namespace app {

namespace fs = std::filesystem;

std::string CopyPathFor(const std::string& file, const std::string& out_dir) {
    const fs::path path(file);
    // The copy is JPEG whatever the input was, so its name says so.
    const fs::path name = path.stem().string() + "_copy.jpg";
    return (out_dir.empty() ? path.parent_path() / name : fs::path(out_dir) / name).string();
}

namespace {

// The notices and errors of one file. The keyed merge's reminder is not a
// problem of the file, so it does not count.
class FileInterface : public TUserInterface {
public:
    void ShowNotice(const std::string& text) override {
        if (text == kMsgReloadAfterMerge) return;
        if (message.empty()) message = text;
        skipped = true;
    }
    void ShowError(const std::string& text) override {
        if (message.empty()) message = options != nullptr ? NameLimitOption(text, *options) : text;
    }
    std::string message;
    bool skipped = false;
    const CliOptions* options = nullptr;
};

struct Job {
    std::string file;
    std::string copy;     // empty when no step saves
    std::string refused;  // why the file is not stamped before it is started (a failure)
    std::string skipped;  // why the file needs no stamping (not a failure)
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

// Works out each file's copy before anything runs. Skipped, not failed: a
// second name of a file already in the batch (same device and inode), and an
// input that is the copy of another input (so running the same command again
// over a folder refreshes the copies instead of stamping them again).
// Refused: a copy that another input also writes, and a copy that would
// replace an input being stamped.
std::vector<Job> PlanJobs(const CliOptions& options) {
    const bool saves = Saves(options);
    const size_t count = options.files.size();
    std::vector<Job> jobs(count);
    std::map<FileId, size_t> by_id;
    std::map<std::string, size_t> by_name;  // normalised input name -> its first index
    for (size_t i = 0; i < count; ++i) {
        Job& job = jobs[i];
        job.file = options.files[i];
        if (saves) job.copy = CopyPathFor(job.file, options.out_dir);
        const auto id = IdOf(job.file);
        const auto [named, new_name] = by_name.emplace(NormalName(job.file), i);
        size_t first = named->second;
        if (id) {
            const auto [it, new_id] = by_id.emplace(*id, i);
            first = std::min(first, it->second);
        }
        if (first != i) job.skipped = "the same file as " + options.files[first] + "; stamped once";
    }
    if (!saves) return jobs;
    // The input a copy path names, if any.
    auto input_named = [&](const std::string& copy) -> std::optional<size_t> {
        if (const auto it = by_name.find(NormalName(copy)); it != by_name.end()) return it->second;
        if (const auto id = IdOf(copy))
            if (const auto it = by_id.find(*id); it != by_id.end()) return it->second;
        return std::nullopt;
    };
    // Every input's copy counts, also that of an input skipped itself: in
    // "a.jpg a_copy.jpg a_copy_copy.jpg" only a.jpg is stamped.
    for (size_t i = 0; i < count; ++i) {
        if (const auto j = input_named(jobs[i].copy); j && *j != i && jobs[*j].skipped.empty())
            jobs[*j].skipped = "the copy of " + jobs[i].file + "; not stamped again";
    }
    std::map<std::string, std::string> copy_owner;  // normalised copy -> its file
    for (size_t i = 0; i < count; ++i) {
        Job& job = jobs[i];
        if (!job.skipped.empty()) continue;
        const auto j = input_named(job.copy);
        // The file the copy would replace, links followed: a copy name that
        // is a link to an input (skipped itself as a second name of that
        // input) must not let the save write over the input.
        const auto id = IdOf(job.copy);
        const auto same_file = id ? by_id.find(*id) : by_id.end();
        const bool replaces_stamped = same_file != by_id.end() && jobs[same_file->second].skipped.empty();
        if ((j && jobs[*j].skipped.empty()) || replaces_stamped) {
            job.refused = "its copy " + job.copy + " would replace an input; not stamped";
        } else if (const auto [it, added] = copy_owner.emplace(NormalName(job.copy), job.file); !added) {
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

class Reporter {
public:
    Reporter(std::FILE* out, std::FILE* err, bool progress, size_t total)
        : out_(out), err_(err), progress_(progress), total_(total), start_(std::chrono::steady_clock::now()) {}

    void Line(std::FILE* to, const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::fprintf(to, "%s\n", text.c_str());
        std::fflush(to);
        DrawProgress();
    }

    enum class Outcome { kStamped, kSkipped, kFailed, kInterrupted };

    // Stamped and skipped files are reported on standard output, failed ones
    // on standard error; an interrupted one only counts as not done.
    void FileDone(Outcome outcome, const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        if (outcome == Outcome::kInterrupted) {
            ++not_done_;
        } else {
            std::FILE* to = outcome == Outcome::kFailed ? err_ : out_;
            // Line by line, also into a pipe: a reader sees each file as it is done.
            std::fprintf(to, "%s\n", text.c_str());
            std::fflush(to);
            ++(outcome == Outcome::kStamped ? stamped_ : outcome == Outcome::kSkipped ? skipped_ : failed_);
        }
        DrawProgress();
    }

    void Finish() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::fprintf(out_, "%zu stamped, %zu skipped, %zu failed\n", stamped_, skipped_, failed_);
        std::fflush(out_);
    }

    size_t done() const { return stamped_ + skipped_ + failed_; }
    size_t failed() const { return failed_; }

private:
    void ClearProgress() {
        if (!progress_ || !shown_) return;
        std::fputs("\r\033[K", err_);
        shown_ = false;
    }
    void DrawProgress() {
        if (!progress_) return;
        const size_t done = stamped_ + skipped_ + failed_ + not_done_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        std::fprintf(err_, "%zu/%zu files, %.2f files/s", done, total_, rate);
        std::fflush(err_);
        shown_ = true;
    }

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    bool progress_;
    size_t total_;
    std::chrono::steady_clock::time_point start_;
    size_t stamped_ = 0, skipped_ = 0, failed_ = 0, not_done_ = 0;
    bool shown_ = false;
};

// Loads, stamps and saves one file on a main window of its own.
void RunJob(const CliOptions& options, const Job& job, const std::atomic<bool>& stop, Reporter& reporter) {
    using Outcome = Reporter::Outcome;
    if (!job.skipped.empty()) {
        reporter.FileDone(Outcome::kSkipped, "skip " + job.file + ": " + job.skipped);
        return;
    }
    if (!job.refused.empty()) {
        reporter.FileDone(Outcome::kFailed, job.file + ": " + job.refused);
        return;
    }
    FileInterface ui;
    ui.options = &options;
    bool interrupted = false;
    try {
        TForm1 form(ui);
        form.Stamp = options.stamp;
        form.LoadPath = PlainPath(job.file);
        if (!job.copy.empty()) form.SavePath = PlainPath(job.copy);
        if (const picture::TBitmap32* overlay = options.overlay.get()) {
            picture::TBitmap32* own = form.Overlay();
            own->SetSize(overlay->Width(), overlay->Height());
            picture::MoveLongword(overlay->Bits(), own->Bits(), overlay->Width() * overlay->Height());
            own->Changed();
        }
        StreamOutcome streamed = StreamOutcome::kNotStreamed;
        if (!options.no_stream && !stop.load()) {
            // Band by band when the steps allow it: a job holds a band, not a photo.
            std::string why_not;
            streamed = RunStreamed(form, options.steps, MapDrivePath(form.LoadPath, {}), MapDrivePath(form.SavePath, {}),
                                   ui, options.max_pixels_given, &why_not);
            if (streamed == StreamOutcome::kFailed && ui.message.empty()) ui.message = "stopped";
            if (streamed == StreamOutcome::kNotStreamed && options.stream_only) {
                ui.message = "--stream: cannot stream: " + why_not;
                streamed = StreamOutcome::kFailed;
            }
        }
        for (const CliStep& step : options.steps) {
            if (streamed != StreamOutcome::kNotStreamed) break;
            if (stop.load()) {
                interrupted = true;
                break;
            }
            if (!form.Click(step.handler) && ui.message.empty()) ui.message = "stopped";
            if (!ui.message.empty()) break;
        }
    } catch (...) {
        const auto text = ErrorDisplayText(std::current_exception());
        if (ui.message.empty()) ui.message = text && !text->empty() ? *text : "failed";
    }
    if (interrupted && ui.message.empty()) {
        reporter.FileDone(Outcome::kInterrupted, {});
    } else if (!ui.message.empty()) {
        reporter.FileDone(Outcome::kFailed, job.file + ": " + ui.message);
    } else {
        reporter.FileDone(Outcome::kStamped, job.copy.empty() ? "ok " + job.file : "ok " + job.file + " -> " + job.copy);
    }
}

}  // namespace

int RunBatch(const CliOptions& options, const std::atomic<bool>& stop, std::FILE* out, std::FILE* err, bool progress) {
    // The copies' folder is made (with its parents) before any file is read.
    if (!options.out_dir.empty() && Saves(options)) {
        std::error_code ec;
        fs::create_directories(options.out_dir, ec);
        if (ec) {
            std::fprintf(err, "photostamp-cli: Cannot create folder %s: %s\n", options.out_dir.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    const std::vector<Job> jobs = PlanJobs(options);
    Reporter reporter(out, err, progress, jobs.size());
    if (KeyedAfterMerge(options.steps)) reporter.Line(err, std::string("photostamp-cli: ") + kMsgReloadAfterMerge);

    std::atomic<size_t> next{0};
    auto worker = [&] {
        while (!stop.load()) {
            const size_t index = next.fetch_add(1);
            if (index >= jobs.size()) break;
            RunJob(options, jobs[index], stop, reporter);
        }
    };
    const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(options.jobs, 1)), jobs.size());
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& thread : pool) thread.join();
    }
    reporter.Finish();
    const size_t done = reporter.done();
    if (done < jobs.size()) {
        std::fprintf(err, "photostamp-cli: interrupted; %zu of %zu files not stamped\n", jobs.size() - done,
                     jobs.size());
        return 130;
    }
    return reporter.failed() > 0 ? 1 : 0;
}

}  // namespace app
