/*
 * Stamps a list of files with the command-line steps, one job per file, and prints how each went.
 * PlanJobs first works out every file's copy path and refuses collisions before anything runs.
 * RunBatch then hands job indices to worker threads through an atomic counter. Each RunJob drives
 * its own TForm1 through a FileInterface that keeps the first message. All results go to one
 * shared Reporter, which prints under a mutex and redraws a progress line on the error stream. The
 * exit code is 130 when a stop leaves files unreported, 1 when any file failed, and 0 otherwise.
 */
#include "app/batch.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/error_display.h"

namespace app {

namespace fs = std::filesystem;

// The stem keeps inner dots: "dir/a.b.jpg" gives "dir/a.b_copy.jpg" when out_dir is empty, or
// "out/a.b_copy.jpg" when out_dir is "out".
std::string CopyPathFor(const std::string& file, const std::string& out_dir) {
    const fs::path path(file);
    const fs::path name = path.stem().string() + "_copy" + path.extension().string();
    return (out_dir.empty() ? path.parent_path() / name : fs::path(out_dir) / name).string();
}

namespace {

// The notices and errors of one file. The keyed merge's reminder is not a
// problem of the file, so it does not count.
class FileInterface : public TUserInterface {
public:
    // Only the first notice or error becomes the file's message; later ones are dropped.
    void ShowNotice(const std::string& text) override {
        if (text == kMsgReloadAfterMerge) return;
        if (message.empty()) message = text;
        skipped = true;
    }
    void ShowError(const std::string& text) override {
        if (message.empty()) message = text;
    }
    std::string message;
    bool skipped = false;
};

struct Job {
    std::string file;
    std::string copy;     // empty when no step saves
    std::string refused;  // why the file is not stamped before it is started
};

// A file is identified by its device and inode, so another name for the same
// file (a link, "./a.jpg" beside "a.jpg") is the same file.
using FileId = std::pair<dev_t, ino_t>;
// Empty when stat fails, as for a copy not written yet, so only the name comparison can catch it.
std::optional<FileId> IdOf(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// lexically_normal folds "./a.jpg" and "x/../a.jpg" into one name but does not resolve links,
// which is why IdOf is checked as well. When absolute fails, the name is used as given.
std::string NormalName(const std::string& file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    return absolute.lexically_normal().string();
}

// Works out each file's copy and refuses, before anything runs, a copy that
// would replace one of the inputs or that another input also writes.
std::vector<Job> PlanJobs(const CliOptions& options) {
    bool saves = false;
    for (const CliStep& step : options.steps) saves |= step.handler == &TForm1::BtnSaveClick;
    std::vector<Job> jobs;
    std::set<FileId> input_ids;
    std::set<std::string> input_names;
    // Every input is collected first, so a later file's name also counts against an earlier file's
    // copy.
    for (const std::string& file : options.files) {
        if (const auto id = IdOf(file)) input_ids.insert(*id);
        input_names.insert(NormalName(file));
    }
    std::map<std::string, std::string> copy_owner;  // normalised copy -> its file
    for (const std::string& file : options.files) {
        Job job{file, saves ? CopyPathFor(file, options.out_dir) : std::string(), {}};
        if (saves) {
            const std::string name = NormalName(job.copy);
            const auto id = IdOf(job.copy);
            // For inputs "a.jpg a_copy.jpg", the copy of a.jpg is a_copy.jpg, an input name, so
            // a.jpg is refused.
            if (input_names.count(name) != 0 || (id && input_ids.count(*id) != 0)) {
                job.refused = "its copy " + job.copy + " would replace an input; not stamped";
            } else if (const auto [it, added] = copy_owner.emplace(name, file); !added) {
                job.refused = "its copy " + job.copy + " is also the copy of " + it->second + "; not stamped";
            }
        }
        // Refused files stay in the list in input order, so each file gets a reported line.
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// True when a keyed merge runs after a merge of the same loaded photo: the
// only case the keyed merge's reminder is about.
bool KeyedAfterMerge(const std::vector<CliStep>& steps) {
    bool merged = false;
    for (const CliStep& step : steps) {
        // The load reset comes before the keyed check, and the check comes before merged is set.
        // For "load keyed load keyed" this gives false, and for "load merge keyed" it gives true.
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

    // The progress line is erased first and redrawn after, so a printed line never runs into it.
    void Line(std::FILE* to, const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::fprintf(to, "%s\n", text.c_str());
        std::fflush(to);
        DrawProgress();
    }

    void FileDone(bool stamped, const std::string& text, bool interrupted) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        // An interrupted file prints nothing and only counts toward the progress total.
        if (interrupted) {
            ++not_done_;
        } else {
            std::FILE* to = stamped ? out_ : err_;
            // Line by line, also into a pipe: a reader sees each file as it is done.
            std::fprintf(to, "%s\n", text.c_str());
            std::fflush(to);
            ++(stamped ? stamped_ : failed_);
        }
        DrawProgress();
    }

    void Finish() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        std::fprintf(out_, "%zu stamped, %zu failed\n", stamped_, failed_);
        std::fflush(out_);
    }

    // Read without the lock; RunBatch calls these only after every thread has joined.
    size_t stamped() const { return stamped_; }
    size_t failed() const { return failed_; }

private:
    void ClearProgress() {
        if (!progress_ || !shown_) return;
        // A carriage return and an erase-to-end-of-line sequence wipe the progress text in place.
        std::fputs("\r\033[K", err_);
        shown_ = false;
    }
    void DrawProgress() {
        if (!progress_) return;
        const size_t done = stamped_ + failed_ + not_done_;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // The seconds check guards against dividing by zero. For example, 12 files in 4 s gives
        // 3.00 files/s.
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
    size_t stamped_ = 0, failed_ = 0, not_done_ = 0;
    bool shown_ = false;
};

// Loads, stamps and saves one file on a main window of its own.
void RunJob(const CliOptions& options, const Job& job, const std::atomic<bool>& stop, Reporter& reporter) {
    // A refused job fails without building a form.
    if (!job.refused.empty()) {
        reporter.FileDone(false, job.file + ": " + job.refused, false);
        return;
    }
    FileInterface ui;
    bool interrupted = false;
    try {
        TForm1 form(ui);
        form.Stamp = options.stamp;
        form.LoadPath = job.file;
        if (!job.copy.empty()) form.SavePath = job.copy;
        // The overlay's pixels are copied into the form's own bitmap, so jobs on other threads
        // never share one.
        if (const picture::TBitmap32* overlay = options.overlay.get()) {
            picture::TBitmap32* own = form.Overlay();
            own->SetSize(overlay->Width(), overlay->Height());
            picture::MoveLongword(overlay->Bits(), own->Bits(), overlay->Width() * overlay->Height());
            own->Changed();
        }
        for (const CliStep& step : options.steps) {
            // Stop is checked only between steps; a step already running finishes.
            if (stop.load()) {
                interrupted = true;
                break;
            }
            // A step that returns false without saying why still fails the file, with "stopped".
            if (!form.Click(step.handler) && ui.message.empty()) ui.message = "stopped";
            if (!ui.message.empty()) break;
        }
    } catch (...) {
        const auto text = ErrorDisplayText(std::current_exception());
        // A message shown before the throw is kept. An exception with no display text or empty
        // text becomes "failed".
        if (ui.message.empty()) ui.message = text && !text->empty() ? *text : "failed";
    }
    // A message takes priority over an interruption, so a file that failed before the stop is
    // still reported as failed.
    if (interrupted && ui.message.empty()) {
        reporter.FileDone(false, {}, true);
    } else if (!ui.message.empty()) {
        reporter.FileDone(false, job.file + ": " + ui.message, false);
    } else {
        reporter.FileDone(true, job.copy.empty() ? "ok " + job.file : "ok " + job.file + " -> " + job.copy, false);
    }
}

}  // namespace

int RunBatch(const CliOptions& options, const std::atomic<bool>& stop, std::FILE* out, std::FILE* err, bool progress) {
    const std::vector<Job> jobs = PlanJobs(options);
    Reporter reporter(out, err, progress, jobs.size());
    // The reminder is printed once for the batch, before any job starts.
    if (KeyedAfterMerge(options.steps)) reporter.Line(err, std::string("photostamp-cli: ") + kMsgReloadAfterMerge);

    std::atomic<size_t> next{0};
    auto worker = [&] {
        while (!stop.load()) {
            // fetch_add hands each index to exactly one thread; an index past the end ends that
            // thread.
            const size_t index = next.fetch_add(1);
            if (index >= jobs.size()) break;
            RunJob(options, jobs[index], stop, reporter);
        }
    };
    // jobs of 0 or less counts as 1, and there are never more threads than files. With jobs=8 and
    // 3 files, 3 threads run; with no files, the worker runs inline and returns at once.
    const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(options.jobs, 1)), jobs.size());
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& thread : pool) thread.join();
    }
    reporter.Finish();
    const size_t done = reporter.stamped() + reporter.failed();
    // Files left unreported or never handed out mean a stop cut the batch short.
    if (done < jobs.size()) {
        std::fprintf(err, "photostamp-cli: interrupted; %zu of %zu files not stamped\n", jobs.size() - done,
                     jobs.size());
        return 130;
    }
    return reporter.failed() > 0 ? 1 : 0;
}

}  // namespace app
