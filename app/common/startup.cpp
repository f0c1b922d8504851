#include "app/common/startup.h"

#include "app/common/runtime_files.h"
#include "platform/text/fonts.h"

#include "engine/startup.h"
#include "platform/pictures/picture_formats.h"

namespace app {

void StartUp() {
    // The program's font rules ("Arial Black" as a black-weight sans) apply
    // from the first face looked up on.
    platform::SetFontRulesFile(RuntimeFile("fonts.conf"));
    picture::InitializeEngine();
    // Every picture kind, chosen by the file's first bytes.
    platform::RegisterPictureFormats();
}

void ShutDown() { picture::FinalizeEngine(); }

}  // namespace app
