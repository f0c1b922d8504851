// photostamp-cli: the window's five commands run headless. One run works on
// drive D's files on one TForm1, in the order given: notices go to standard
// output, an error to standard error and ends the run with status 1; a
// command refused with a notice also makes the status 1. A batch
// ("-- FILE...") runs the steps on every file on threads of its own. No
// toolkit is loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/band_pipeline.h"
#include "app/cli/batch.h"
#include "app/cli/cli_messages.h"
#include "app/cli/cli_options.h"
#include "app/common/drive_paths.h"
#include "app/common/startup.h"
#include "app/common/unit1.h"
#include "app/common/visible_text.h"
#include "platform/pictures/decode_warnings.h"

namespace {

// Prints a line with its control characters made visible: names and codec
// messages come from outside.
void PrintLine(std::FILE* to, const std::string& text) {
    const std::string line = app::VisibleText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

class ConsoleInterface : public app::TUserInterface {
public:
    void ShowNotice(const std::string& text) override {
        PrintLine(stdout, app::NoticeForConsole(text));
        // The keyed merge's reminder comes with the command; any other notice
        // means a command did not do its work.
        if (text != app::kMsgReloadAfterMerge) refused = true;
    }
    void ShowError(const std::string& text) override { Error(app::ErrorForConsole(text)); }
    bool refused = false;
    void ShowWarning(const std::string& text) override { Error("photostamp-cli: warning: " + text); }
    // While set, the lines for standard error are kept here instead, so that
    // a streamed run can print them in the order the whole picture's steps
    // give them.
    std::vector<std::string>* held = nullptr;

private:
    void Error(const std::string& line) {
        if (held != nullptr) held->push_back(line);
        else PrintLine(stderr, line);
    }
};

bool IsEmptyFile(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Gives the copy its photo's modification (and access) time.
void KeepTimes(const std::string& photo, const std::string& copy, ConsoleInterface& console) {
    struct stat info {};
    if (::stat(photo.c_str(), &info) != 0) return;
    const timespec kept[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, copy.c_str(), kept, 0) != 0)
        console.ShowWarning(copy + ": cannot set its time: " + std::strerror(errno));
}

int UsageError(const std::string& message) {
    PrintLine(stderr, "photostamp-cli: " + message);
    std::fputs("Try 'photostamp-cli --help'.\n", stderr);
    return 2;
}

// Raised by Ctrl-C (or SIGTERM) during a batch. The handler only sets it and
// steps aside, so a second Ctrl-C ends the program at once.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { g_stop.store(true); }

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal ignored by whoever started us (a background job) stays ignored.
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

// One run on one main window: the steps in order, stopping at the first error.
bool RunOnce(const app::CliOptions& options, ConsoleInterface& console) {
    std::unique_ptr<app::TForm1> form;
    try {
        form = std::make_unique<app::TForm1>(console, options.drive_d);
    } catch (...) {
        if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
        return false;
    }
    app::Form1 = form.get();
    form->Stamp = options.stamp;
    if (!options.in_file.empty()) form->LoadPath = options.in_file;
    if (!options.out_file.empty()) form->SavePath = options.out_file;
    bool ok = true;
    std::string loaded;                // the photo loaded, as its path is shown
    std::vector<std::string> written;  // the files saved and exported
    platform::TDecodeWarnings collector;
    try {
        if (const picture::TBitmap32* overlay = options.overlay.get()) {
            picture::TBitmap32* own = form->Overlay();
            own->SetSize(overlay->Width(), overlay->Height());
            picture::MoveLongword(overlay->Bits(), own->Bits(), overlay->Width() * overlay->Height());
            own->Changed();
        }
    } catch (...) {
        if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
        ok = false;
    }
    bool streamed_done = false;
    if (ok && !options.no_stream) {
        // Band by band when the steps allow it; otherwise the commands below.
        // --strict fails a damaged photo before its copy is written, which
        // needs the whole photo decoded first.
        std::string why_not = "--strict decodes the whole photo before its copy is written";
        const std::string in_path = app::MapDrivePath(form->LoadPath, options.drive_d);
        const std::string out_path = app::MapDrivePath(form->SavePath, options.drive_d);
        // The whole picture's load tells the damage the decoder went past
        // before what the later steps say; streamed, that damage is known
        // only at the end, so the other lines wait for it.
        std::vector<std::string> held;
        size_t held_at_load = SIZE_MAX;
        console.held = &held;
        const app::StreamOutcome streamed =
            options.strict ? app::StreamOutcome::kNotStreamed
                           : app::RunStreamed(*form, options.steps, in_path, out_path, console,
                                              options.max_pixels_given, &why_not,
                                              [&] { held_at_load = held.size(); });
        console.held = nullptr;
        const std::vector<std::string> damage = collector.Take();
        const size_t first = streamed == app::StreamOutcome::kDone ? std::min(held_at_load, held.size()) : held.size();
        for (size_t i = 0; i < first; ++i) PrintLine(stderr, held[i]);
        if (streamed != app::StreamOutcome::kNotStreamed)
            for (const std::string& warning : damage) console.ShowWarning(in_path + ": " + warning);
        for (size_t i = first; i < held.size(); ++i) PrintLine(stderr, held[i]);
        if (streamed == app::StreamOutcome::kNotStreamed && options.stream_only) {
            console.ShowError("photostamp-cli: --stream: cannot stream: " + why_not);
            app::Form1 = nullptr;
            return false;
        }
        if (streamed != app::StreamOutcome::kNotStreamed) {
            if (streamed == app::StreamOutcome::kFailed) {
                app::Form1 = nullptr;
                return false;
            }
            loaded = in_path;
            written.push_back(out_path);
            if (options.keep_times) KeepTimes(loaded, out_path, console);
            streamed_done = true;
        }
    }
    for (const app::CliStep& step : options.steps) {
        if (!ok || streamed_done) break;
        if (step.handler) {
            const bool refused_before = console.refused;
            ok = form->Click(step.handler);
            if (step.handler == &app::TForm1::BtnLoadClick) {
                const std::string path = app::MapDrivePath(form->LoadPath, options.drive_d);
                const auto warnings = collector.Take();
                for (const std::string& warning : warnings) console.ShowWarning(path + ": " + warning);
                if (!ok) continue;
                if (form->Photo()->Empty() && IsEmptyFile(path)) {
                    console.ShowError(path + " is empty");
                    ok = false;
                } else if (options.strict && !warnings.empty()) {
                    console.ShowError(path + ": damaged (--strict): " + warnings.front());
                    ok = false;
                } else {
                    loaded = path;
                }
            } else if (step.handler == &app::TForm1::BtnSaveClick && ok && console.refused == refused_before) {
                const std::string copy = app::MapDrivePath(form->SavePath, options.drive_d);
                if (options.keep_times && !loaded.empty()) KeepTimes(loaded, copy, console);
                written.push_back(copy);
            }
            continue;
        }
        picture::TBitmap32* bitmap = step.export_photo ? form->Photo() : form->Overlay();
        // Like save: with no photo there is nothing to write, and an existing
        // file is left alone.
        if (bitmap->Empty()) {
            console.ShowNotice(app::kMsgLoadFirst);
            continue;
        }
        try {
            bitmap->SaveToFile(step.export_file);
            written.push_back(step.export_file);
        } catch (...) {
            if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
            ok = false;
        }
    }
    app::Form1 = nullptr;
    // One run says what it did, as a batch does for each file.
    if (ok && !console.refused && !options.quiet && !loaded.empty()) {
        std::string line = "ok " + loaded;
        for (size_t i = 0; i < written.size(); ++i) line += (i == 0 ? " -> " : ", ") + written[i];
        PrintLine(stdout, line);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleInterface console;
    // The engine comes first: --overlay is read while the options are checked.
    try {
        app::StartUp();
    } catch (...) {
        if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
        return 1;
    }
    int status = 0;
    {
        auto parsed = app::ParseCommandLine(argc, argv);
        if (const auto* error = std::get_if<app::CliError>(&parsed)) {
            status = UsageError(error->message);
        } else {
            const app::CliOptions& options = std::get<app::CliOptions>(parsed);
            for (const std::string& warning : options.warnings) console.ShowWarning(warning);
            if (options.help) {
                std::fputs(app::CliUsage(), stdout);
            } else if (options.version) {
                std::printf("%s\n", app::CliVersion().c_str());
            } else if (options.batch) {
                CatchStopSignals();
                status = app::RunBatch(options, g_stop, stdout, stderr, ::isatty(STDERR_FILENO) != 0);
            } else {
                status = RunOnce(options, console) && !console.refused ? 0 : 1;
            }
        }
    }
    app::ShutDown();
    return status;
}
