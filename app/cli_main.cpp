// photostamp-cli: the window's five commands run headless, in the order
// given, on one TForm1. Notices go to standard output, an error to standard
// error and ends the run with status 1. No toolkit is loaded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/unit1.h"
#include "platform/graphics.h"

namespace {

// The help text printed by --help and -h; main returns right after printing it, so nothing is
// started.
constexpr const char* kUsage =
    "Usage: photostamp-cli [--drive-d DIR] [--in FILE] [--out FILE] STEP...\n"
    "\n"
    "Runs the commands of the photostamp window on one main window, without a\n"
    "display, in the order given. Each STEP is one of:\n"
    "  load                 read the photo from D:\\mychildren.JPG (or --in FILE)\n"
    "  write                stamp \"Merry Christmas\" in half-transparent red at (96, 32)\n"
    "  merge                blend the overlay onto the photo at (150, 162), opacity 80/255\n"
    "  keyed                the same after the overlay's black background is keyed out\n"
    "  save                 write the photo as a quality-80 JPEG to D:\\mychildren_copy.JPG\n"
    "                       (or --out FILE)\n"
    "  export-photo=FILE    write the photo bitmap as a 32-bit BMP (alpha kept); with no\n"
    "                       photo loaded it says so, like save, and writes nothing\n"
    "  export-overlay=FILE  write the overlay bitmap as a 32-bit BMP (alpha kept)\n"
    "\n"
    "Options:\n"
    "  --drive-d DIR        the folder that stands for drive D (default: the current folder)\n"
    "  --in FILE            the photo to load instead of D:\\mychildren.JPG\n"
    "  --out FILE           where to save instead of D:\\mychildren_copy.JPG\n"
    "  --max-pixels N       refuse pictures of more than N pixels (0: no limit;\n"
    "                       default 178956970)\n"
    "  --help               show this text\n"
    "\n"
    "Notices the window would show in a message box are printed on standard output,\n"
    "one line each. An error prints its message on standard error and stops the run\n"
    "with exit status 1; a bad command line gives exit status 2; otherwise the exit\n"
    "status is 0.\n";

// Sends the form's notices to standard output and its errors to standard error, one line each.
class ConsoleInterface : public app::TUserInterface {
public:
    // Flushed at once so that a notice comes out before any error written later to unbuffered
    // standard error, even when standard output is a pipe or a file.
    void ShowNotice(const std::string& text) override { std::printf("%s\n", text.c_str()); std::fflush(stdout); }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

// One step of the run, in command-line order: a non-null handler is a form command; a null one
// exports the photo (export_photo) or the overlay to export_file.
struct Step {
    app::TForm1::Handler handler = nullptr;  // a command, or
    std::string export_file;                 // an export
    bool export_photo = false;
};

// Only strlen(prefix) bytes are compared, so "export-photo=a.bmp" matches "export-photo=".
bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Exit status 2 is returned from main before StartUp, so nothing has been started that would need
// ShutDown.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "photostamp-cli: %s\nTry 'photostamp-cli --help'.\n", message.c_str());
    return 2;
}

}  // namespace

// Every argument is parsed before anything runs, so a bad one ends the run before any step. Then
// the program starts up, builds one form on drive D, and runs the steps in order until the first
// failure.
int main(int argc, char** argv) {
    std::string drive_d, in_file, out_file;  // an empty drive_d is the current folder
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Takes the next argument as the option's value and skips it, so "--in load" reads a file
        // named load. Returns false when the option is the last argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(arg, "--drive-d") == 0) {
            if (!value(drive_d)) return UsageError("--drive-d needs a folder");
        } else if (std::strcmp(arg, "--in") == 0) {
            if (!value(in_file)) return UsageError("--in needs a file");
        } else if (std::strcmp(arg, "--out") == 0) {
            if (!value(out_file)) return UsageError("--out needs a file");
        } else if (std::strcmp(arg, "--max-pixels") == 0) {
            // Pictures above the limit are refused from their header, before decoding.
            std::string text;
            char* end = nullptr;
            // An empty value and a leading minus are refused here. strtoull reads "" as 0 with end
            // at its terminator, and turns "-1" into the largest unsigned value, so both would
            // pass the checks below.
            if (!value(text) || text.empty() || text[0] == '-') return UsageError("--max-pixels needs a number");
            errno = 0;
            const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
            // errno catches a number beyond unsigned long long (ERANGE); a non-NUL *end catches
            // trailing text such as "10k".
            if (errno != 0 || *end != '\0') return UsageError("--max-pixels needs a number");
            // Applied while parsing, so the limit already holds when the first load step runs.
            platform::SetMaxImagePixels(limit);
        } else if (std::strcmp(arg, "load") == 0) {
            steps.push_back({&app::TForm1::BtnLoadClick, {}, false});
        } else if (std::strcmp(arg, "write") == 0) {
            steps.push_back({&app::TForm1::BtnWriteClick, {}, false});
        } else if (std::strcmp(arg, "merge") == 0) {
            steps.push_back({&app::TForm1::BtnImageMergeClick, {}, false});
        } else if (std::strcmp(arg, "keyed") == 0) {
            steps.push_back({&app::TForm1::BtnTransferClick, {}, false});
        } else if (std::strcmp(arg, "save") == 0) {
            steps.push_back({&app::TForm1::BtnSaveClick, {}, false});
        } else if (StartsWith(arg, "export-photo=") || StartsWith(arg, "export-overlay=")) {
            const bool photo = StartsWith(arg, "export-photo=");
            // Everything after the first '=' is the name, so "export-photo=a=b.bmp" writes
            // a=b.bmp.
            std::string file = std::strchr(arg, '=') + 1;
            if (file.empty()) return UsageError(std::string(arg) + " needs a file name");
            steps.push_back({nullptr, file, photo});
        } else {
            return UsageError(std::string("unknown step or option '") + arg + "'");
        }
    }
    if (steps.empty()) return UsageError("no steps given");

    ConsoleInterface console;
    bool ok = true;
    // A failed start-up ends with status 1 before any form exists; an abort prints nothing but
    // still fails.
    try {
        app::StartUp();
    } catch (...) {
        if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
        return 1;
    }
    {
        std::unique_ptr<app::TForm1> form;
        try {
            form = std::make_unique<app::TForm1>(console, drive_d);
        } catch (...) {
            if (auto text = app::ErrorDisplayText(std::current_exception())) console.ShowError(*text);
            ok = false;
        }
        if (form) {
            // Form1 points at the form only while the steps run, and is cleared before the form is
            // destroyed at the end of the scope.
            app::Form1 = form.get();
            if (!in_file.empty()) form->LoadPath = in_file;
            if (!out_file.empty()) form->SavePath = out_file;
            for (const Step& step : steps) {
                if (step.handler) {
                    ok = form->Click(step.handler);
                } else {
                    // An empty bitmap prints the load-first notice and moves on; continue also
                    // skips the failure check below, so the run goes on.
                    picture::TBitmap32* bitmap = step.export_photo ? form->Photo() : form->Overlay();
                    // Like save: with no photo there is nothing to write, and
                    // an existing file is left alone.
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
                // The first failing command or export stops the remaining steps, and ok stays
                // false, so the exit status is 1.
                if (!ok) break;
            }
            app::Form1 = nullptr;
        }
    }
    app::ShutDown();
    return ok ? 0 : 1;
}
