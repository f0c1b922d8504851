// Row kernels of Transform and the mapping helpers they share with the
// transformations. Internal to transform/.
#pragma once

#include <cstdint>

#include "bitmap/bitmap32.h"
#include "transform/matrix.h"

namespace picture::transform_detail {

// One run of destination pixels whose inverse mapping is affine. The
// accumulators hold x*A[0][c] + y*A[1][c] + A[2][c] + bias of the run's
// first pixel (bias 7 for the bilinear 24.8 coordinate S >> 4, 2047 for the
// nearest pixel S >> 12) and grow by the step per pixel. The caller keeps
// every sample of the run inside the source: for the bilinear kernels the
// pixel and its right, lower and lower-right neighbours.
struct TSpanWalk {
    const TColor32* Bits;
    int32_t Stride;  // source pixels per row
    int32_t Sx, Sy;
    int32_t Ax, Ay;
    int32_t Count;
    TColor32* Out;            // Count samples
    TInterpolator Interp;     // the plain kernel's bilinear mix
};

// Out[k] = source pixel (Sx >> 12, Sy >> 12).
void NearestSpan(const TSpanWalk& W) noexcept;
// Out[k] = Interp(GAMMA_TABLE[255 - (X & 255)], GAMMA_TABLE[255 - (Y & 255)],
//                 pixel (X >> 8, Y >> 8), the pixel below it), X = Sx >> 4.
void BilinearSpanPlain(const TSpanWalk& W) noexcept;
// The same with the packed interpolator's arithmetic inlined.
void BilinearSpanSSE2(const TSpanWalk& W) noexcept;
void BilinearSpanAVX2(const TSpanWalk& W) noexcept;
void BilinearSpanAVX512(const TSpanWalk& W) noexcept;
// Out[k] = the same bilinear sample at the 24.8 points (X[k], Y[k]), each
// inside the source with its right and lower neighbours.
struct TPointGather {
    const TColor32* Bits;
    int32_t Stride;
    const int32_t* X;
    const int32_t* Y;
    int32_t Count;
    TColor32* Out;
    TInterpolator Interp;
};
void BilinearGatherPlain(const TPointGather& G) noexcept;
void BilinearGatherSSE2(const TPointGather& G) noexcept;
void BilinearGatherAVX2(const TPointGather& G) noexcept;
void BilinearGatherAVX512(const TPointGather& G) noexcept;

// The gamma table widened to 32 bits and indexed by the fraction:
// result[f] = GAMMA_TABLE[255 - f], for the gathers of the vector kernels.
// Kept per thread and rebuilt only when the gamma table has changed, so that
// a kernel called for short runs does not rebuild it every time.
const int32_t* GammaByFraction() noexcept;

// Whether this build has the AVX2, the AVX-512 kernels.
bool HasBilinearSpanAVX2() noexcept;
bool HasBilinearSpanAVX512() noexcept;

// The projective mapping of (x, y) in single precision: false, with nothing
// written, when z = 0; otherwise both sums times the single-precision 1/z,
// unless z is exactly 1.
inline bool ProjectiveMap(const TFloatMatrix& M, float x, float y, float& ox, float& oy) noexcept {
    const float z = x * M[0][2] + y * M[1][2] + M[2][2];
    if (z == 0) return false;
    float xx = x * M[0][0] + y * M[1][0] + M[2][0];
    float yy = x * M[0][1] + y * M[1][1] + M[2][1];
    if (z != 1) {
        const float r = 1.0f / z;
        xx *= r;
        yy *= r;
    }
    ox = xx;
    oy = yy;
    return true;
}

// The 24.8 source points of the destination pixels (X0 + i, Y), i < Count,
// through the projective matrix M, as ProjectiveMap and RoundSingle give them:
// Xs[i] = RoundSingle(u * 256), Ys[i] = RoundSingle(v * 256), or INT32_MIN
// for both where z = 0. The vector forms run the same single-precision
// steps lane by lane (a product by 1/z where z is 1 changes nothing).
void ProjectiveRow256Plain(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                           int32_t* Ys) noexcept;
void ProjectiveRow256AVX2(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                          int32_t* Ys) noexcept;
void ProjectiveRow256AVX512(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                            int32_t* Ys) noexcept;
using TProjectiveRow = void (*)(const TFloatMatrix&, int32_t, int32_t, int32_t, int32_t*, int32_t*) noexcept;
// The form for the bound blend level.
TProjectiveRow ChooseProjectiveRow() noexcept;

// A row of 24.8 points sorted for the bilinear walk, as bits (point i is bit
// i % 64 of word i / 64): Keep when Limits[0] <= X >> 8 < Limits[1] and
// Limits[2] <= Y >> 8 < Limits[3], Inner likewise with Limits[4..7]. Both
// arrays hold (Count + 63) / 64 words; bits past Count are 0.
void ClassifyPointsPlain(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                         uint64_t* Keep, uint64_t* Inner) noexcept;
void ClassifyPointsSSE2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept;
void ClassifyPointsAVX2(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                        uint64_t* Keep, uint64_t* Inner) noexcept;
void ClassifyPointsAVX512(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                          uint64_t* Keep, uint64_t* Inner) noexcept;
using TClassifyPoints = void (*)(const int32_t*, const int32_t*, int32_t, const int32_t*, uint64_t*,
                                 uint64_t*) noexcept;
// The form for the bound blend level.
TClassifyPoints ChooseClassifyPoints() noexcept;

}  // namespace picture::transform_detail
