/*
 * Finds a run-time file by the running program's own path, read from the /proc/self/exe link.
 */
#include "app/runtime_files.h"

#include <filesystem>

namespace app {

std::string RuntimeFile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path folder = program.parent_path();
    for (const fs::path& candidate : {folder / name, folder / ".." / "share" / "photostamp" / name}) {
        // lexically_normal folds the "..": bin/../share/photostamp/fonts.conf becomes
        // share/photostamp/fonts.conf.
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    }
    return {};
}

}  // namespace app
