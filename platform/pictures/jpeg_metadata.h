// A JPEG file's metadata as its marker segments: EXIF and XMP (APP1), the
// ICC profile (APP2, possibly split over several), IPTC (APP13), comments
// (COM) and whatever other application markers a camera wrote. They are kept
// and written again as the bytes they are; the EXIF block is read through
// libexif, and changed only where a turned photo needs it (its Orientation,
// pixel size and thumbnail link), value by value in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One marker segment: its code (0xE0 + n for APPn, 0xFE for COM) and the
// bytes after its length field (at most 65,533).
struct TJPEGMarker {
    int code = 0;
    std::vector<uint8_t> data;
    bool operator==(const TJPEGMarker&) const = default;
};
using TJPEGMarkers = std::vector<TJPEGMarker>;

constexpr int kMarkerAPP0 = 0xE0;
constexpr int kMarkerAPP1 = 0xE1;
constexpr int kMarkerAPP2 = 0xE2;
constexpr int kMarkerAPP14 = 0xEE;
constexpr int kMarkerCOM = 0xFE;

// True for an APP1 segment holding EXIF ("Exif\0\0" then a TIFF structure).
bool IsExifMarker(const TJPEGMarker& marker);
// True for an APP2 segment holding (a part of) an ICC profile.
bool IsIccMarker(const TJPEGMarker& marker);

// What an EXIF block says about the stored picture's orientation.
struct TExifOrientation {
    // 1 to 8 as the EXIF Orientation tag defines them (1: stored upright);
    // 0 when the block has no usable value.
    int value = 0;
    // Empty when the value was read, or the block simply has none; otherwise
    // why the block cannot be trusted (damaged structure, a value out of
    // range or of the wrong type).
    std::string problem;
};

// Reads the Orientation of the first image (IFD0) from an EXIF APP1
// segment's bytes (starting with "Exif\0\0") through libexif. A value is
// given only when libexif reads the block without finding it damaged and the
// tag is one SHORT from 1 to 8, and its entry lies where a writer can change
// it (see SetExifUpright).
TExifOrientation ReadExifOrientation(const uint8_t* data, size_t size);

// Changes an EXIF APP1 segment's bytes in place for a picture that was turned
// upright and is now width x height pixels: every Orientation entry of the
// first image becomes 1, every pixel width and height entry of the EXIF
// sub-IFD becomes width and height, and the link to the second image (the
// thumbnail, which still shows the picture as it was stored) is cut, so
// readers find no thumbnail. Every other byte stays. False, with the bytes
// unchanged, when the structure does not allow this (an Orientation or a
// pixel size of several values or of a type that cannot hold the new one).
bool SetExifUpright(std::vector<uint8_t>& data, uint32_t width, uint32_t height);

// True for an APP1 segment holding an XMP packet, or a part of an extended
// XMP packet.
bool IsXmpMarker(const TJPEGMarker& marker);

// Changes an XMP APP1 segment for a picture turned upright to width x height
// pixels: every tiff:Orientation says 1, every exif:PixelXDimension and
// tiff:ImageWidth says width, every exif:PixelYDimension and tiff:ImageLength
// says height, whatever prefix the packet binds to those namespaces, written
// as attributes or as simple elements. The rest of the packet stays as it
// is. False, with the bytes unchanged, when one of those properties is
// written in another form, or the segment is a part of an extended packet
// that names one (such parts cannot be changed without the others).
bool SetXmpUpright(std::vector<uint8_t>& data, uint32_t width, uint32_t height);

// The colour space an ICC profile (in its first APP2 segment) is for, as its
// four-character signature ("RGB ", "GRAY", "CMYK"); empty when that part of
// the profile is not in the segment.
std::string IccColorSpace(const TJPEGMarker& first_icc_marker);

}  // namespace platform
