// Shared by the fuzz targets: the engine is started once per process, and
// the pictures a target may decode are capped so that every input runs in
// milliseconds and the process stays within the fuzzer's memory limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/startup.h"
#include "platform/base/streams.h"
#include "platform/pictures/graphics.h"

namespace fuzz {

// Pixel caps: every picture a target decodes has at most 256 Ki pixels, so
// each input runs in well under a millisecond or two. The JPEG target lets
// headers claim up to 16 Mi pixels and decodes those at a reduced scale
// (fuzz_jpeg.cpp). The stored form allocates what its header claims before
// it reads a pixel, so it gets a smaller cap. The decoders' memory budget is
// cut to match.
constexpr uint64_t kMaxPixels = uint64_t{1} << 18;
constexpr uint64_t kMaxJpegHeaderPixels = uint64_t{1} << 24;
constexpr uint64_t kMaxStoredPixels = uint64_t{1} << 16;
constexpr uint64_t kMaxImageMemory = uint64_t{48} << 20;

inline void StartEngine() {
    static const bool started = [] {
        picture::InitializeEngine();
        platform::SetMaxImagePixels(kMaxPixels);
        platform::SetMaxImageMemory(kMaxImageMemory);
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
