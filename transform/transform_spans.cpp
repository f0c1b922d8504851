// The portable row kernels of Transform's affine walk.
#include "transform/transform_span.h"

#include <cstddef>
#include <cstring>

namespace picture::transform_detail {

// The accumulators advance in unsigned arithmetic: past the run's last pixel
// they may leave the 32-bit range, which must not be undefined.
void NearestSpan(const TSpanWalk& W) noexcept {
    // Both accumulators run in uint32_t, so stepping past the run's last pixel wraps instead of
    // being undefined. Bias 2047 makes the shift by 12 round to nearest: a position of 3.6 pixels
    // is about 14746, plus 2047 gives 16793, and 16793 >> 12 is 4.
    auto sx = static_cast<uint32_t>(W.Sx), sy = static_cast<uint32_t>(W.Sy);
    const auto ax = static_cast<uint32_t>(W.Ax), ay = static_cast<uint32_t>(W.Ay);
    for (int32_t k = 0; k < W.Count; ++k) {
        const int32_t x = static_cast<int32_t>(sx) >> 12, y = static_cast<int32_t>(sy) >> 12;
        W.Out[k] = W.Bits[static_cast<ptrdiff_t>(y) * W.Stride + x];
        sx += ax;
        sy += ay;
    }
}

const int32_t* GammaByFraction() noexcept {
    struct TCache {
        bool Valid = false;
        uint8_t Seen[256];
        alignas(64) int32_t W[256];
    };
    thread_local TCache cache;
    // Valid forces the first build whatever Seen holds. After that, the memcmp rebuilds W whenever
    // GAMMA_TABLE differs from the snapshot.
    if (!cache.Valid || std::memcmp(cache.Seen, GAMMA_TABLE, sizeof cache.Seen) != 0) {
        std::memcpy(cache.Seen, GAMMA_TABLE, sizeof cache.Seen);
        // The table is reversed so a fraction indexes it directly: fraction 0 reads
        // GAMMA_TABLE[255].
        for (int i = 0; i < 256; ++i) cache.W[i] = GAMMA_TABLE[255 - i];
        cache.Valid = true;
    }
    return cache.W;
}

void BilinearSpanPlain(const TSpanWalk& W) noexcept {
    auto sx = static_cast<uint32_t>(W.Sx), sy = static_cast<uint32_t>(W.Sy);
    const auto ax = static_cast<uint32_t>(W.Ax), ay = static_cast<uint32_t>(W.Ay);
    for (int32_t k = 0; k < W.Count; ++k) {
        // sx >> 4 gives the 24.8 point. For example, sx = 4000 gives X = 250: pixel 0, fraction
        // 250, weight GAMMA_TABLE[5].
        const int32_t X = static_cast<int32_t>(sx) >> 4, Y = static_cast<int32_t>(sy) >> 4;
        const TColor32* p = W.Bits + static_cast<ptrdiff_t>(Y >> 8) * W.Stride + (X >> 8);
        W.Out[k] = W.Interp(GAMMA_TABLE[255 - (X & 255)], GAMMA_TABLE[255 - (Y & 255)], p, p + W.Stride);
        sx += ax;
        sy += ay;
    }
}

// The points come ready per pixel, with no accumulators to step.
void BilinearGatherPlain(const TPointGather& G) noexcept {
    for (int32_t k = 0; k < G.Count; ++k) {
        const int32_t X = G.X[k], Y = G.Y[k];
        const TColor32* p = G.Bits + static_cast<ptrdiff_t>(Y >> 8) * G.Stride + (X >> 8);
        G.Out[k] = G.Interp(GAMMA_TABLE[255 - (X & 255)], GAMMA_TABLE[255 - (Y & 255)], p, p + G.Stride);
    }
}

}  // namespace picture::transform_detail
