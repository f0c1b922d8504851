// Shared by the fuzz targets: the engine is started once per process, and
// the pictures a target may decode are capped so that every input runs in
// milliseconds and the process stays within the fuzzer's memory limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/startup.h"
#include "platform/graphics.h"

namespace fuzz {

// 4 Mi pixels (16 MiB of pixel memory) covers every seed and every code path.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

inline void StartEngine() {
    static const bool started = [] {
        picture::InitializeEngine();
        platform::SetMaxImagePixels(kMaxPixels);
        return true;
    }();
    (void)started;
}

}  // namespace fuzz
