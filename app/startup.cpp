#include "app/startup.h"

#include "bitmap/startup.h"
#include "platform/jpeg_image.h"

namespace app {

void StartUp() {
    picture::InitializeEngine();
    platform::RegisterJPEGImage();
}

void ShutDown() { picture::FinalizeEngine(); }

}  // namespace app
