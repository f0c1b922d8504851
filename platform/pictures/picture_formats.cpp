/*
 * Registers the five included picture kinds with the picture loader, and lists the lower-case
 * extensions an open dialog may offer.
 */
#include "platform/pictures/picture_formats.h"

#include "platform/pictures/heif_image.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/png_image.h"
#include "platform/pictures/tiff_image.h"
#include "platform/pictures/webp_image.h"

namespace platform {

// The loader searches later registrations first, so HEIF's signature is tried before TIFF's, and
// JPEG's last.
void RegisterPictureFormats() {
    RegisterJPEGImage();
    RegisterPNGImage();
    RegisterWebPImage();
    RegisterTIFFImage();
    RegisterHEIFImage();
}

const char* const* ReadablePictureExtensions() {
    // The trailing null ends the list; callers walk it until they reach it.
    static constexpr const char* kExtensions[] = {"jpg", "jpeg", "jpe", "png", "heic", "heif", "hif", "avif",
                                                  "webp", "tif", "tiff", "bmp", "dib", "ico", nullptr};
    return kExtensions;
}

}  // namespace platform
