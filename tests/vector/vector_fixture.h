// Shared pieces of the vector drawing tests: bitmaps with a distinct value in
// every pixel, a change counter, and the blend levels to run each case at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "blend/level_guard.h"

namespace vector_test {

using picture::TBitmap32;
using picture::TColor32;
using picture::TRect;
using picture::TPoint;
using XY = std::pair<int32_t, int32_t>;

// Every pixel distinct, alpha varying, so that misplaced or doubled writes show.
inline TColor32 PatternPixel(int32_t x, int32_t y, uint32_t seed) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

inline void FillPattern(TBitmap32& bmp, uint32_t seed) {
    for (int32_t y = 0; y < bmp.Height(); ++y)
        for (int32_t x = 0; x < bmp.Width(); ++x) bmp.SetPixel(x, y, PatternPixel(x, y, seed));
}

inline std::unique_ptr<TBitmap32> MakeBitmap(int32_t w, int32_t h, uint32_t seed = 1) {
    auto bmp = std::make_unique<TBitmap32>();
    bmp->SetSize(w, h);
    FillPattern(*bmp, seed);
    return bmp;
}

inline std::vector<TColor32> Pixels(const TBitmap32& bmp) {
    return std::vector<TColor32>(bmp.Bits(), bmp.Bits() + size_t(bmp.Width()) * size_t(bmp.Height()));
}

// Counts OnChange calls of a bitmap while it lives.
struct ChangeCounter {
    explicit ChangeCounter(TBitmap32& bmp) : bmp_(bmp) { bmp.OnChange = [this](picture::TObject*) { ++count; }; }
    ~ChangeCounter() { bmp_.OnChange = nullptr; }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;
    int count = 0;

private:
    TBitmap32& bmp_;
};

// The plain binding first, then every packed level this processor runs.
inline std::vector<picture::TBlendLevel> AllLevels() {
    std::vector<picture::TBlendLevel> levels{picture::TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    return levels;
}

// A clip rectangle within w x h: the whole bitmap once in `whole_one_in`
// draws, otherwise random corners (often empty or inverted).
inline TRect RandomClip(std::mt19937& rng, int32_t w, int32_t h, uint32_t whole_one_in) {
    if (rng() % whole_one_in == 0) return TRect{0, 0, w, h};
    return TRect{int32_t(rng() % (w + 1)), int32_t(rng() % (h + 1)), int32_t(rng() % (w + 1)),
                 int32_t(rng() % (h + 1))};
}

// A random colour, half the time with one of the alphas where blends take
// shortcuts or round at an edge: 0, 1, 128, 254, 255.
inline TColor32 RandomColor(std::mt19937& rng) {
    const TColor32 alphas[] = {0, 0xFF, 0x80, 0x01, 0xFE};
    const TColor32 c = rng();
    return rng() % 2 ? c : (c & 0x00FFFFFF) | (alphas[rng() % 5] << 24);
}

}  // namespace vector_test
