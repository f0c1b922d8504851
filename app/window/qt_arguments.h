// The window program's command line: `photostamp [PHOTO]`, plus --help and
// --version. Read before the toolkit starts, so --help works without a display
// (the manual page is made from it at build time).
#pragma once

#include <string>
#include <vector>

namespace app {

struct WindowArguments {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    std::string photo;  // the photo to open at start; empty: D:\mychildren.JPG on load
    std::string error;  // the message for Action::Error
};

// args holds the arguments after the program name. "--" ends the options, so
// a photo whose name starts with "-" can be given after it.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

// The text of --help.
std::string WindowUsage();

}  // namespace app
