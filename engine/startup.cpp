// The engine's one start-up: it sits above every module it starts, so no
// module includes a higher one to start or re-bind it.
#include "engine/startup.h"

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "transform/stretch_routines.h"
#include "vector/vector_internal.h"

namespace picture {

namespace {
bool initialized = false;
}  // namespace

void InitializeEngine() {
    if (initialized) return;
    // Processor query and blending: bind every blend variable and selection
    // array once, and build the weight table of the packed forms.
    InitializeBlendModule();
    // The low-level helpers need no start-up of their own; the gamma table is
    // filled by the bitmap module below. Transfer: bind the block average, the
    // bilinear mix and the resampling rows at the blend routines' level, and
    // again whenever the blend routines are re-bound (the test hook).
    InitializeTransferModule();
    AddBlendLevelListener(BindTransferRoutines);
    // Whole-area writers: the size from which they stream, from the
    // processor's last-level cache.
    vector_detail::StreamingBytes();
    vector_detail::ReverseStreamingBytes();
    // Bitmap: lock-count guard, interpolator, gamma table, stock font and the
    // shared measuring bitmap.
    InitializeBitmapModule();
    initialized = true;
}

void FinalizeEngine() {
    if (!initialized) return;
    FinalizeBitmapModule();
    ClearBlendLevelListeners();
    FinalizeBlendModule();
    initialized = false;
}

bool EngineInitialized() { return initialized; }

}  // namespace picture
