// Every picture kind the platform reads, registered with the picture loader
// in one call: JPEG, PNG, WebP, TIFF and HEIF (HEIC, AVIF), besides BMP and
// icons that are always there.
#pragma once

namespace platform {

// Registers the kinds (each once; later calls do nothing). Call after
// start-up, before threads load pictures.
void RegisterPictureFormats();

// The file name patterns of every kind the loader reads, lower case
// ("*.jpg", "*.jpeg", "*.png", ...), for open dialogs.
const char* const* ReadablePictureExtensions();

}  // namespace platform
