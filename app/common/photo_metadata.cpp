#include "app/common/photo_metadata.h"

#include <algorithm>
#include <cstring>

#include "platform/pictures/jpeg_image.h"

namespace app {

namespace {

// An APP2 segment holding a multi-picture index ("MPF").
bool IsMultiPictureIndex(const platform::TJPEGMarker& marker) {
    return marker.code == 0xE2 && marker.data.size() >= 4 && std::memcmp(marker.data.data(), "MPF", 4) == 0;
}

}  // namespace

void OrientInto(picture::TBitmap32* stored, picture::TBitmap32* upright, int orientation) {
    switch (orientation) {
        case 2: stored->FlipHorz(upright); break;
        case 3: stored->Rotate180(upright); break;
        case 4: stored->FlipVert(upright); break;
        // Stored (x, y) is shown at (y, x): a quarter turn puts it at
        // (H - 1 - y, x), the mirror then at (y, x).
        case 5: stored->Rotate90(upright); upright->FlipHorz(); break;
        case 6: stored->Rotate90(upright); break;
        // Shown at (H - 1 - y, W - 1 - x): the quarter turn, then upside down.
        case 7: stored->Rotate90(upright); upright->FlipVert(); break;
        case 8: stored->Rotate270(upright); break;
        default: upright->Assign(stored); break;
    }
}

namespace {

// The file's EXIF block, its orientation and whether it is damaged.
struct ExifFound {
    platform::TJPEGMarkers::const_iterator exif;
    platform::TExifOrientation orientation;
    bool damaged = false;
};

ExifFound FindExif(const platform::TJPEGMarkers& markers) {
    ExifFound found;
    found.exif = std::find_if(markers.begin(), markers.end(), platform::IsExifMarker);
    if (found.exif != markers.end())
        found.orientation = platform::ReadExifOrientation(found.exif->data.data(), found.exif->data.size());
    found.damaged = found.exif != markers.end() && !found.orientation.problem.empty();
    return found;
}

// Warns about damaged EXIF and returns the markers the copy carries (none
// without keep_metadata); `turned` with the photo's new size.
platform::TJPEGMarkers CopyMarkers(const platform::TJPEGMarkers& markers, const ExifFound& found,
                                   const std::string& file, bool auto_orient, bool keep_metadata, bool turned,
                                   int32_t width, int32_t height, TUserInterface& ui) {
    using platform::TJPEGMarker;
    const auto exif = found.exif;
    if (found.damaged) {
        std::string text = file + ": " + found.orientation.problem;
        if (auto_orient) text += "; the photo is left as stored";
        if (keep_metadata) text += "; the EXIF block is copied as it is";
        ui.ShowWarning(text);
    }
    if (!keep_metadata) return {};

    // An ICC profile describes the pixels it came with; the copy is always an
    // RGB JPEG, so a grey or CMYK profile would misdescribe it.
    // The profile's header is in its first chunk (sequence number 1), which
    // need not be the first ICC marker in the file.
    auto icc = std::find_if(markers.begin(), markers.end(), [](const TJPEGMarker& m) {
        return platform::IsIccMarker(m) && m.data[12] == 1;
    });
    if (icc == markers.end()) icc = std::find_if(markers.begin(), markers.end(), platform::IsIccMarker);
    const std::string icc_space = icc != markers.end() ? platform::IccColorSpace(*icc) : std::string();
    const bool keep_icc = icc == markers.end() || icc_space == "RGB ";
    if (!keep_icc)
        ui.ShowWarning(file + ": its ICC profile is " +
                       (icc_space.empty() ? std::string("damaged") : "for " + icc_space + " pixels, not RGB") +
                       "; the profile is not copied, the other metadata is");

    platform::TJPEGMarkers copy;
    copy.reserve(markers.size());
    for (auto it = markers.begin(); it != markers.end(); ++it) {
        if (platform::IsIccMarker(*it) && !keep_icc) continue;
        // A multi-picture index points at pictures stored after the photo's
        // end (a phone's depth or gain map), which the copy does not carry.
        if (IsMultiPictureIndex(*it)) continue;
        if (it == exif && turned) {
            TJPEGMarker upright = *it;
            if (platform::SetExifUpright(upright.data, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
                copy.push_back(std::move(upright));
            } else {
                ui.ShowWarning(file + ": its EXIF block cannot be updated for the turned photo; "
                               "the copy has no EXIF, the other metadata is copied");
            }
            continue;
        }
        copy.push_back(*it);
    }
    return copy;
}

}  // namespace

platform::TJPEGMarkers LoadPhotoWithMetadata(picture::TBitmap32* photo, platform::TPicture* loaded,
                                              const std::string& file, bool auto_orient, bool keep_metadata,
                                              TUserInterface& ui) {
    auto* jpeg = dynamic_cast<platform::TJPEGImage*>(loaded->Graphic());
    if (jpeg == nullptr || (!auto_orient && !keep_metadata)) {
        photo->Assign(loaded);
        return {};
    }
    const platform::TJPEGMarkers& markers = jpeg->Markers();
    const ExifFound found = FindExif(markers);

    // The picture is read once, as stored, and written turned straight into
    // the photo: one pass over the pixels on top of the plain load.
    bool turned = false;
    if (auto_orient && !found.damaged && found.orientation.value > 1) {
        picture::TBitmap32 stored;
        stored.Assign(loaded);
        OrientInto(&stored, photo, found.orientation.value);
        turned = true;
    } else {
        photo->Assign(loaded);
    }
    return CopyMarkers(markers, found, file, auto_orient, keep_metadata, turned, photo->Width(), photo->Height(), ui);
}

int StoredOrientation(const platform::TJPEGMarkers& markers) {
    const ExifFound found = FindExif(markers);
    return found.damaged ? 0 : found.orientation.value;
}

platform::TJPEGMarkers StreamedCopyMarkers(const platform::TJPEGMarkers& markers, const std::string& file,
                                           bool auto_orient, bool keep_metadata, TUserInterface& ui) {
    if (!auto_orient && !keep_metadata) return {};
    return CopyMarkers(markers, FindExif(markers), file, auto_orient, keep_metadata, false, 0, 0, ui);
}

}  // namespace app
