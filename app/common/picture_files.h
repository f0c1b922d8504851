// Which files are pictures the program reads, for walking folders.
#pragma once

#include <string>

namespace app {

// True when `file` is a picture the picture loader reads. Today that is
// decided by its extension, as the loader itself chooses by extension (any
// case: .jpg, .JPEG, .png, .bmp, .ico, ...); when the loader learns to
// recognise pictures by their content, this is the one place to follow it.
bool IsReadablePicture(const std::string& file);

// The same test on a name's extension alone ("a.JPG" yes, "notes.txt" no).
bool HasPictureExtension(const std::string& name);

}  // namespace app
