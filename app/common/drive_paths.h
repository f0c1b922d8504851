// Drive-letter paths of the commands ("D:\mychildren.JPG") mapped to
// real files: drive D stands for one folder on this machine.
#pragma once

#include <string>

namespace app {

// Turns "D:\name" (or "d:/name", sub-folders allowed) into "<drive_d>/name".
// Any other path is returned unchanged. drive_d is made absolute, so the
// result (and every error message built from it) shows the real location.
// Names below drive D are matched without regard to case, one folder level at
// a time, where the exact name does not exist ("D:\Photos\A.JPG" finds
// photos/a.jpg); a level with no match keeps the names as given from there on.
std::string MapDrivePath(const std::string& path, const std::string& drive_d);

// The folder standing for drive D: dir made absolute, or the current working
// directory when dir is empty.
std::string DriveFolder(const std::string& dir);

}  // namespace app
