#include "app/common/drive_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace app {

namespace fs = std::filesystem;

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        const auto lx = x >= 'A' && x <= 'Z' ? x + 32 : x, ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (lx != ly) return false;
    }
    return true;
}

// The entry of `folder` whose name equals `name` without regard to case (ASCII
// letters); the first in byte order when several do. Empty when none does.
std::string MatchInFolder(const fs::path& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && SameIgnoringCase(candidate, name)) matches.push_back(candidate);
    }
    ::closedir(dir);
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string DriveFolder(const std::string& dir) {
    std::error_code ec;
    const fs::path base = dir.empty() ? fs::current_path(ec) : fs::path(dir);
    fs::path abs = fs::absolute(base, ec);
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
    const fs::path folder = DriveFolder(drive_d);
    const fs::path relative = fs::path(rest).lexically_normal();
    // Walk down one level at a time: the exact name when it exists, else the
    // name that differs only in case; once a level has neither, the rest is
    // taken as given (a copy about to be created, a missing photo).
    fs::path result = folder;
    bool matching = true;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty()) continue;
        if (matching && name != "." && name != "..") {
            struct stat info {};
            if (::lstat((result / name).c_str(), &info) != 0) {
                const std::string match = MatchInFolder(result, name);
                if (!match.empty()) {
                    result /= match;
                    continue;
                }
                matching = false;
            }
        }
        result /= name;
    }
    return result.lexically_normal().string();
}

}  // namespace app
