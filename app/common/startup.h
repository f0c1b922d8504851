// The program's start-up and shut-down around the main window: the engine's
// modules in their order, then the JPEG picture kind (which registers "jpg"
// and "jpeg" with the picture loader).
#pragma once

namespace app {

void StartUp();
void ShutDown();

}  // namespace app
