#include "app/startup.h"

#include "app/runtime_files.h"
#include "platform/fonts.h"

#include "bitmap/startup.h"
#include "platform/jpeg_image.h"
#include "platform/png_image.h"

namespace app {

void StartUp() {
    // The program's font rules ("Arial Black" as a black-weight sans) apply
    // from the first face looked up on.
    platform::SetFontRulesFile(RuntimeFile("fonts.conf"));
    picture::InitializeEngine();
    platform::RegisterJPEGImage();
    platform::RegisterPNGImage();
}

void ShutDown() { picture::FinalizeEngine(); }

}  // namespace app
