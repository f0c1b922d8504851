// BMP streams and bitmap resources of TBitmap. Placeholder until the BMP
// reader and writer land: every call reports that the form is not readable.
#include "platform/bitmap.h"
#include "platform/errors.h"

namespace platform {

void TBitmap::LoadFromStream(TStream*) { throw EInvalidGraphic("Bitmap image is not valid"); }
void TBitmap::SaveToStream(TStream*) { throw EInvalidGraphic("Bitmap image is not valid"); }
void TBitmap::LoadFromResourceID(HINSTANCE, uint32_t) { throw EInvalidGraphic("Resource not found"); }
void TBitmap::LoadFromResourceName(HINSTANCE, const std::string&) { throw EInvalidGraphic("Resource not found"); }

}  // namespace platform
