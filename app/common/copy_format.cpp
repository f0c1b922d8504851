/*
 * Picks the extension a saved copy is written with and puts it on a path; "same" is resolved by
 * identifying the input file.
 */
#include "app/common/copy_format.h"

#include "platform/pictures/picture.h"

namespace app {

bool IsCopyFormat(const std::string& format) {
    return format == "jpg" || format == "png" || format == "webp" || format == "same";
}

std::string CopyFormatFor(const std::string& requested, const std::string& input) {
    if (requested != "same") return requested;
    const platform::TPictureFileKind kind = platform::TPicture::IdentifyFile(input);
    // Only a readable PNG or WebP keeps its own format; JPEG, unreadable and any other input give
    // jpg.
    if (kind.verdict == platform::TPictureFileKind::kReadable && (kind.extension == "png" || kind.extension == "webp"))
        return kind.extension;
    return "jpg";
}

std::string WithExtension(const std::string& path, const std::string& extension) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b/c" gives "a.b/c.png", "x/p.JPG"
    // gives "x/p.png".
    const size_t stem_end = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
    return path.substr(0, stem_end) + "." + extension;
}

}  // namespace app
