/*
 * Tells pictures apart for folder walks, by extension alone or by the loader's own identification
 * of the file.
 */
#include "app/common/picture_files.h"

#include "platform/pictures/picture.h"

namespace app {

bool HasPictureExtension(const std::string& name) {
    const size_t dot = name.find_last_of("./");
    // A name ending in a dot, or whose last dot lies in a folder name ("a.d/file"), has no
    // extension.
    if (dot == std::string::npos || name[dot] != '.' || dot + 1 == name.size()) return false;
    return !platform::TPicture::FileFormatDescription(name.substr(dot + 1)).empty();
}

bool IsReadablePicture(const std::string& file) {
    return platform::TPicture::IdentifyFile(file).verdict == platform::TPictureFileKind::kReadable;
}

}  // namespace app
