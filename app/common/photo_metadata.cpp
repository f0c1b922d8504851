#include "app/common/photo_metadata.h"

#include <algorithm>
#include <cstring>

#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/raster_image.h"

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

// What a load with auto_orient and keep_metadata says of the photo's
// markers, and the markers its copy carries: warns about damaged EXIF,
// markers left out past the limits and a non-RGB ICC profile; with the photo
// `turned` (to turned_width x turned_height), every EXIF block and XMP
// packet of the copy tells the upright photo.
platform::TJPEGMarkers CopyMarkersFor(const platform::TJPEGMarkers& markers, const std::string& file,
                                      bool auto_orient, bool keep_metadata, bool turned, int32_t turned_width,
                                      int32_t turned_height, std::pair<uint32_t, uint64_t> left_out,
                                      TUserInterface& ui) {
    using platform::TJPEGMarker;
    const auto exif = std::find_if(markers.begin(), markers.end(), platform::IsExifMarker);
    platform::TExifOrientation orientation;
    if (exif != markers.end()) orientation = platform::ReadExifOrientation(exif->data.data(), exif->data.size());
    const bool damaged = exif != markers.end() && !orientation.problem.empty();
    if (damaged) {
        std::string text = file + ": " + orientation.problem;
        if (auto_orient) text += "; the photo is left as stored";
        if (keep_metadata) text += "; the EXIF block is copied as it is";
        ui.ShowWarning(text);
    }
    if (!keep_metadata) return {};
    if (const auto [count, bytes] = left_out; count > 0)
        ui.ShowWarning(file + ": " + std::to_string(count) + " metadata marker" + (count == 1 ? "" : "s") + " (" +
                       std::to_string(bytes) + " bytes) past the first " +
                       std::to_string(platform::kMaxJpegMarkersKept) + " markers or " +
                       std::to_string(platform::kMaxJpegMarkerBytesKept >> 20) +
                       " MiB are left out of the copy");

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
    bool exif_warned = false, xmp_warned = false;
    for (auto it = markers.begin(); it != markers.end(); ++it) {
        if (platform::IsIccMarker(*it) && !keep_icc) continue;
        // A multi-picture index points at pictures stored after the photo's
        // end (a phone's depth or gain map), which the copy does not carry.
        if (IsMultiPictureIndex(*it)) continue;
        // A turned photo's copy says the truth in every EXIF block and every
        // XMP packet (a second block would otherwise still give the stored
        // orientation and size), or leaves out the one that cannot say it.
        if (turned && (platform::IsExifMarker(*it) || platform::IsXmpMarker(*it))) {
            const bool is_exif = platform::IsExifMarker(*it);
            TJPEGMarker upright = *it;
            const auto width = static_cast<uint32_t>(turned_width), height = static_cast<uint32_t>(turned_height);
            if (is_exif ? platform::SetExifUpright(upright.data, width, height)
                        : platform::SetXmpUpright(upright.data, width, height)) {
                copy.push_back(std::move(upright));
            } else if (is_exif && it == exif) {
                ui.ShowWarning(file + ": its EXIF block cannot be updated for the turned photo; "
                               "the copy has no EXIF, the other metadata is copied");
            } else if (!(is_exif ? exif_warned : xmp_warned)) {
                // Once for each kind: an extended XMP packet comes in many parts.
                (is_exif ? exif_warned : xmp_warned) = true;
                ui.ShowWarning(file + ": its " + (is_exif ? "second EXIF block" : "XMP packet") +
                               " cannot be updated for the turned photo; it is left out of the copy, the other "
                               "metadata is copied");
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
    using platform::TJPEGMarker;
    // A JPEG's markers, or the metadata of a WebP or HEIF picture in the
    // same form (a HEIF picture's pixels are upright already, its EXIF says
    // Orientation 1).
    auto* jpeg = dynamic_cast<platform::TJPEGImage*>(loaded->Graphic());
    auto* raster = dynamic_cast<platform::TRasterImage*>(loaded->Graphic());
    if ((jpeg == nullptr && raster == nullptr) || (!auto_orient && !keep_metadata)) {
        photo->Assign(loaded);
        return {};
    }
    const platform::TJPEGMarkers& markers = jpeg != nullptr ? jpeg->Markers() : raster->Markers();
    const auto exif = std::find_if(markers.begin(), markers.end(), platform::IsExifMarker);
    platform::TExifOrientation orientation;
    if (exif != markers.end()) orientation = platform::ReadExifOrientation(exif->data.data(), exif->data.size());
    const bool damaged = exif != markers.end() && !orientation.problem.empty();

    // The picture is decoded once, each row put straight where the turn
    // shows it: no copy of the photo as stored. Should the decoder not take
    // that road, it is read as stored and turned into the photo.
    bool turned = false;
    if (auto_orient && !damaged && orientation.value > 1 && jpeg == nullptr) {
        // Another kind's pixels are read as stored and turned into the photo.
        picture::TBitmap32 stored;
        stored.Assign(loaded);
        OrientInto(&stored, photo, orientation.value);
        turned = true;
    } else if (auto_orient && !damaged && orientation.value > 1) {
        const bool quarter = orientation.value >= 5;
        const int32_t width = quarter ? jpeg->Height() : jpeg->Width(), height = quarter ? jpeg->Width() : jpeg->Height();
        photo->BeginUpdate();
        bool direct = false;
        try {
            photo->SetSize(width, height);
            direct = !photo->Empty() && jpeg->DecodeTurned(photo->Bits(), orientation.value);
            if (direct) photo->ResetAlpha();  // as a picture drawn into a bitmap ends
        } catch (...) {
            photo->EndUpdate();
            photo->Changed();
            throw;
        }
        photo->EndUpdate();
        if (direct) {
            photo->Changed();
        } else {
            picture::TBitmap32 stored;
            stored.Assign(loaded);
            OrientInto(&stored, photo, orientation.value);
        }
        turned = true;
    } else {
        photo->Assign(loaded);
    }
    const std::pair<uint32_t, uint64_t> left_out =
        jpeg != nullptr ? jpeg->MarkersLeftOut() : std::pair<uint32_t, uint64_t>{0, 0};
    return CopyMarkersFor(markers, file, auto_orient, keep_metadata, turned, photo->Width(), photo->Height(), left_out,
                          ui);
}

int StoredOrientation(const platform::TJPEGMarkers& markers) {
    const auto exif = std::find_if(markers.begin(), markers.end(), platform::IsExifMarker);
    if (exif == markers.end()) return 0;
    const platform::TExifOrientation orientation = platform::ReadExifOrientation(exif->data.data(), exif->data.size());
    return orientation.problem.empty() ? orientation.value : 0;
}

platform::TJPEGMarkers StreamedCopyMarkers(const platform::TJPEGMarkers& markers, const std::string& file,
                                           bool auto_orient, bool keep_metadata,
                                           std::pair<uint32_t, uint64_t> left_out, TUserInterface& ui) {
    if (!auto_orient && !keep_metadata) return {};
    return CopyMarkersFor(markers, file, auto_orient, keep_metadata, false, 0, 0, left_out, ui);
}

}  // namespace app
