// Start-up and shut-down of the picture engine's modules, in a fixed order:
// processor query and blending, low-level helpers, transfer, bitmap. Shut-down
// runs the reverse order. Call both explicitly (not from static initialisers).
#pragma once

namespace picture {

void InitializeEngine();
void FinalizeEngine();
bool EngineInitialized();

}  // namespace picture
