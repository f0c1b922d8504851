// photostamp-cli: the window's five commands run headless. One run works on
// drive D's files on one TForm1, in the order given: notices go to standard
// output, an error to standard error and ends the run with status 1; a
// command refused with a notice also makes the status 1. A batch
// ("-- FILE...") runs the steps on every file on threads of its own. No
// toolkit is loaded.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/band_pipeline.h"
#include "app/cli/batch.h"
#include "app/cli/cli_options.h"
#include "app/common/drive_paths.h"
#include "app/common/startup.h"
#include "app/common/unit1.h"

namespace {

class ConsoleInterface : public app::TUserInterface {
public:
    void ShowNotice(const std::string& text) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        // The keyed merge's reminder comes with the command; any other notice
        // means a command did not do its work.
        if (text != app::kMsgReloadAfterMerge) refused = true;
    }
    void ShowError(const std::string& text) override {
        std::fprintf(stderr, "%s\n", options != nullptr ? app::NameLimitOption(text, *options).c_str() : text.c_str());
    }
    const app::CliOptions* options = nullptr;
    bool refused = false;
    void ShowWarning(const std::string& text) override {
        std::fprintf(stderr, "photostamp-cli: warning: %s\n", text.c_str());
    }
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "photostamp-cli: %s\nTry 'photostamp-cli --help'.\n", message.c_str());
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
    if (ok && !options.no_stream) {
        // Band by band when the steps allow it; otherwise the commands below.
        std::string why_not;
        const app::StreamOutcome streamed =
            app::RunStreamed(*form, options.steps, app::MapDrivePath(form->LoadPath, options.drive_d),
                             app::MapDrivePath(form->SavePath, options.drive_d), console, options.max_pixels_given,
                             &why_not);
        if (streamed == app::StreamOutcome::kNotStreamed && options.stream_only) {
            console.ShowError("photostamp-cli: --stream: cannot stream: " + why_not);
            app::Form1 = nullptr;
            return false;
        }
        if (streamed != app::StreamOutcome::kNotStreamed) {
            app::Form1 = nullptr;
            return streamed == app::StreamOutcome::kDone;
        }
    }
    for (const app::CliStep& step : options.steps) {
        if (!ok) break;
        if (step.handler) {
            ok = form->Click(step.handler);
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
        } catch (...) {
            if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
            ok = false;
        }
    }
    app::Form1 = nullptr;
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
            console.options = &options;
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
