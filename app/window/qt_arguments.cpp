/*
 * Turns the window program's arguments into one action and at most one photo name, scanning left
 * to right and stopping at the first help, version or error; also supplies the help text.
 */
#include "app/window/qt_arguments.h"

namespace app {

WindowArguments ParseWindowArguments(const std::vector<std::string>& args) {
    WindowArguments result;
    // Cleared by the first "--"; after it every argument, even "--help", is taken as a photo name.
    bool options = true;
    // Marks the result as an error and hands back a copy of it, so each failing branch ends
    // parsing with one return.
    auto fail = [&](std::string message) {
        result.action = WindowArguments::Action::Error;
        result.error = std::move(message);
        return result;
    };
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            result.action = WindowArguments::Action::Help;
            return result;
        } else if (options && arg == "--version") {
            result.action = WindowArguments::Action::Version;
            return result;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (!result.photo.empty()) {
            return fail("more than one photo: " + result.photo + " and " + arg);
        } else if (arg.empty()) {
            return fail("the photo's name is empty");
        } else {
            result.photo = arg;
        }
    }
    // With no arguments the action stays Run and the photo stays empty.
    return result;
}

// One literal joined from adjacent pieces; each line carries its own newline.
std::string WindowUsage() {
    return "Usage: photostamp [OPTION]... [PHOTO]\n"
           "Open the photostamp window: stamp a caption and an overlay picture onto a photo.\n"
           "\n"
           "With PHOTO (a JPEG, PNG, HEIC, AVIF, WebP, TIFF, BMP or icon file, told apart\n"
           "by its contents) the window opens that photo at once;\n"
           "the load button reads it again and the save button writes NAME_copy.jpg\n"
           "beside it. Without PHOTO the load button reads mychildren.JPG in the folder\n"
           "the program was started in (drive D) and save writes mychildren_copy.JPG\n"
           "there.\n"
           "\n"
           "In the window:\n"
           "  Ctrl+O            choose the photo and load it\n"
           "  Ctrl+Shift+S      save a copy under another name\n"
           "  dropping a file   opens it as the photo\n"
           "  Ctrl+wheel, Ctrl+plus, Ctrl+minus, Ctrl+0\n"
           "                    zoom the photo (Ctrl+0: back to 1:1)\n"
           "  F9                show or hide the stamp panel: the caption, the overlay\n"
           "                    picture, the JPEG quality, turning phone photos upright,\n"
           "                    keeping camera data, and the same stamp as a\n"
           "                    photostamp-cli command line\n"
           "  Ctrl+Shift+F, dropping a folder\n"
           "                    stamp every picture in a folder, copies beside them\n"
           "\n"
           "The stamp panel's settings are kept in ~/.config/photostamp/photostamp.ini.\n"
           "\n"
           "Options:\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Exit status: 0, also after errors shown in the window; 2 for a bad command\n"
           "line.\n"
           "\n"
           "Example:\n"
           "  photostamp ~/Pictures/holiday.jpg\n"
           "\n"
           "See also photostamp-cli(1), which runs the same commands without a window.\n";
}

}  // namespace app
