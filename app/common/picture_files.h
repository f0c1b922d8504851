// Which files are pictures the program reads, for walking folders.
#pragma once

#include <string>

namespace app {

// True when `file` is a picture the picture loader reads, told from its
// first bytes as the loader tells it (the extension only where no signature
// decides): a JPEG named .png is one, a camera RAW file or a GIF is not.
bool IsReadablePicture(const std::string& file);

// The same test on a name's extension alone ("a.JPG" yes, "notes.txt" no).
bool HasPictureExtension(const std::string& name);

}  // namespace app
