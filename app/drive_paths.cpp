/*
 * Maps D: paths onto a local folder, which DriveFolder makes absolute and normalized.
 */
#include "app/drive_paths.h"

#include <filesystem>

namespace app {

std::string DriveFolder(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path base = dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(dir);
    std::filesystem::path abs = std::filesystem::absolute(base, ec);
    // If no absolute path can be formed, the given path is used as it is.
    if (ec) abs = base;
    return abs.lexically_normal().string();
}

std::string MapDrivePath(const std::string& path, const std::string& drive_d) {
    const bool drive_d_path = path.size() >= 3 && (path[0] == 'D' || path[0] == 'd') && path[1] == ':' &&
                              (path[2] == '\\' || path[2] == '/');
    if (!drive_d_path) return path;
    std::string rest = path.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    // For example, D:\photos\a.jpg with drive_d set to /data becomes /data/photos/a.jpg; any other
    // path comes back unchanged.
    std::filesystem::path result = std::filesystem::path(DriveFolder(drive_d)) / rest;
    return result.lexically_normal().string();
}

}  // namespace app
