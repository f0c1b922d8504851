// Shared by the fuzz targets: the engine is started once per process, and
// the pictures a target may decode are capped so that every input runs in
// milliseconds and the process stays within the fuzzer's memory limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/startup.h"
#include "platform/graphics.h"
#include "platform/streams.h"

namespace fuzz {

// Pixel caps: 2 Mi pixels covers every seed of the decoders; the stored form
// allocates what its header claims before it reads a pixel, so it gets a
// small cap to keep each input fast.
constexpr uint64_t kMaxPixels = uint64_t{1} << 21;
constexpr uint64_t kMaxStoredPixels = uint64_t{1} << 16;

inline void StartEngine() {
    static const bool started = [] {
        picture::InitializeEngine();
        platform::SetMaxImagePixels(kMaxPixels);
        return true;
    }();
    (void)started;
}

// The input as a stream positioned at its start, as a file would be read.
inline void Fill(platform::TMemoryStream& stream, const uint8_t* data, size_t size) {
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
}

}  // namespace fuzz
