// Small bitmaps with a distinct value in every pixel, a recorder that stands
// in for the row routines of the selection arrays, and a change counter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"

namespace compose_test {

using picture::TBitmap32;
using picture::TColor32;

// Every pixel distinct; alpha varies so that blending shows.
inline TColor32 PatternPixel(int32_t x, int32_t y, uint32_t seed) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    v ^= v >> 15;
    return (v & 0x00FFFFFF) | ((static_cast<uint32_t>(x + 3 * y) & 0xFF) << 24);
}

inline std::unique_ptr<TBitmap32> MakeBitmap(int32_t w, int32_t h, uint32_t seed) {
    auto bmp = std::make_unique<TBitmap32>();
    bmp->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bmp->SetPixel(x, y, PatternPixel(x, y, seed));
    return bmp;
}

inline std::vector<TColor32> Pixels(const TBitmap32& bmp) {
    return std::vector<TColor32>(bmp.Bits(), bmp.Bits() + size_t(bmp.Width()) * size_t(bmp.Height()));
}

// Counts OnChange calls of a bitmap.
struct ChangeCounter {
    explicit ChangeCounter(TBitmap32& bmp) { bmp.OnChange = [this](picture::TObject*) { ++count; }; }
    int count = 0;
};

// Records the row calls that go through BLEND_LINE and BLEND_LINE_EX, then
// runs the routine that was bound, so results stay real.
struct RowCall {
    int table;  // 0 BLEND_LINE, 1 BLEND_LINE_EX
    int mode;   // index used
    int32_t count;
    uint32_t master;
};

class RowRecorder {
public:
    RowRecorder() {
        for (int i = 0; i < 2; ++i) {
            saved_line_[i] = picture::BLEND_LINE[i];
            saved_line_ex_[i] = picture::BLEND_LINE_EX[i];
        }
        instance_ = this;
        picture::BLEND_LINE[0] = [](const TColor32* s, TColor32* d, int32_t n) { instance_->Line(0, s, d, n); };
        picture::BLEND_LINE[1] = [](const TColor32* s, TColor32* d, int32_t n) { instance_->Line(1, s, d, n); };
        picture::BLEND_LINE_EX[0] = [](const TColor32* s, TColor32* d, int32_t n, uint32_t m) {
            instance_->LineEx(0, s, d, n, m);
        };
        picture::BLEND_LINE_EX[1] = [](const TColor32* s, TColor32* d, int32_t n, uint32_t m) {
            instance_->LineEx(1, s, d, n, m);
        };
    }
    ~RowRecorder() {
        for (int i = 0; i < 2; ++i) {
            picture::BLEND_LINE[i] = saved_line_[i];
            picture::BLEND_LINE_EX[i] = saved_line_ex_[i];
        }
        instance_ = nullptr;
    }
    std::vector<RowCall> calls;

private:
    void Line(int mode, const TColor32* s, TColor32* d, int32_t n) {
        calls.push_back({0, mode, n, 0});
        saved_line_[mode](s, d, n);
    }
    void LineEx(int mode, const TColor32* s, TColor32* d, int32_t n, uint32_t m) {
        calls.push_back({1, mode, n, m});
        saved_line_ex_[mode](s, d, n, m);
    }
    picture::TPixelLineOp saved_line_[2];
    picture::TPixelLineWeightOp saved_line_ex_[2];
    static inline RowRecorder* instance_ = nullptr;
};

}  // namespace compose_test
