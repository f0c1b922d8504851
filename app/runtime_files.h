// Files the programs read at run time, found beside the program.
#pragma once

#include <string>

namespace app {

// The full path of a run-time file (for example "fonts.conf"): next to the
// running program, then in ../share/photostamp/ from its folder. Empty when
// neither exists.
std::string RuntimeFile(const std::string& name);

}  // namespace app
