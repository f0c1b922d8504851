// photostamp-cli's photo options: turning a loaded photo upright from its
// EXIF Orientation (--auto-orient) and carrying the photo's metadata markers
// into the saved copy (--keep-metadata). The window uses neither.
#pragma once

#include <string>
#include <utility>

#include "app/common/error_display.h"
#include "bitmap/bitmap32.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_metadata.h"
#include "platform/pictures/picture.h"

namespace app {

// Writes `stored` into `upright` (resized to fit) as EXIF Orientation
// `orientation` (1 to 8) says the stored pixels are to be shown, with the
// engine's exact flips and quarter turns straight into `upright`: 2 mirror,
// 3 half turn, 4 upside-down mirror, 5 transpose, 6 quarter turn clockwise,
// 7 transverse, 8 quarter turn anticlockwise; 1 and anything else copy.
void OrientInto(picture::TBitmap32* stored, picture::TBitmap32* upright, int orientation);

// Puts the picture `loaded` from `file` into `photo` (as TBitmap32::Assign
// does), turned upright when auto_orient is set and the file's EXIF says how,
// and returns the markers its copy carries when keep_metadata is set (none
// otherwise, and none for a picture that is not a JPEG). With the photo turned, every
// EXIF block and XMP packet of the copy says Orientation 1 and the turned
// pixel size, and the thumbnail is dropped; a block that cannot say so is
// left out with a warning. Damaged EXIF leaves the photo as stored and the EXIF
// block is copied as it is; an ICC profile for other than RGB pixels is not
// copied (the copy is an RGB JPEG). Each such case gives a warning naming
// the file.
platform::TJPEGMarkers LoadPhotoWithMetadata(picture::TBitmap32* photo, platform::TPicture* loaded,
                                              const std::string& file, bool auto_orient, bool keep_metadata,
                                              TUserInterface& ui);

// The EXIF Orientation of a file's markers (0 with no EXIF or damaged EXIF).
int StoredOrientation(const platform::TJPEGMarkers& markers);

// For a JPEG photo that stays as stored (no turn: auto_orient unset, or its
// orientation is 1, missing or damaged), what LoadPhotoWithMetadata says and
// returns: warns about damaged EXIF, markers left out past the limits
// (`left_out`: their count and bytes) and a non-RGB ICC profile, and returns
// the markers the copy carries when keep_metadata is set.
platform::TJPEGMarkers StreamedCopyMarkers(const platform::TJPEGMarkers& markers, const std::string& file,
                                           bool auto_orient, bool keep_metadata,
                                           std::pair<uint32_t, uint64_t> left_out, TUserInterface& ui);

}  // namespace app
