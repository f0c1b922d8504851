/*
 * Locates the programs' run-time files. The executable's folder comes from the /proc/self/exe
 * link, RuntimeFolders gives the two search folders in order, RuntimeFile returns the first
 * regular file found there or an empty string, and FindRuntimeFile raises EFOpenError instead of
 * returning empty.
 */
#include "app/common/runtime_files.h"

#include <filesystem>
#include <system_error>

#include "platform/base/errors.h"

namespace app {

namespace fs = std::filesystem;

std::string ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw platform::EFOpenError("Cannot find the program's own folder: " + ec.message());
    return exe.parent_path().string();
}

std::vector<std::string> RuntimeFolders(const std::string& program_folder) {
    const fs::path here(program_folder);
    // lexically_normal removes the ".." step without touching the disk: "/opt/ps/bin" gives
    // "/opt/ps/share/photostamp".
    return {here.lexically_normal().string(), (here / ".." / "share" / "photostamp").lexically_normal().string()};
}

std::string RuntimeFile(const std::string& name, const std::string& program_folder) {
    for (const std::string& folder : RuntimeFolders(program_folder)) {
        const fs::path candidate = fs::path(folder) / name;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path count as absent instead of
        // throwing; a folder of that name is passed over too.
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

std::string FindRuntimeFile(const std::string& name, const std::string& program_folder) {
    std::string found = RuntimeFile(name, program_folder);
    if (!found.empty()) return found;
    const std::vector<std::string> folders = RuntimeFolders(program_folder);
    // RuntimeFolders always returns exactly two folders, so both indexes exist.
    throw platform::EFOpenError("Cannot find the program file " + name + " in " + folders[0] + " or " + folders[1]);
}

}  // namespace app
