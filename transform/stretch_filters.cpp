// The seven filter kernels in single precision, written as the formulas read
// (left to right), so that every build evaluates the same float operations.
#include "transform/stretch_filters.h"

#include <cmath>

namespace picture {

bool FullEdge = true;

namespace {

constexpr float kPi = 3.14159265358979323846f;

float Sinc(float T) noexcept {
    if (T == 0.0f) return 1.0f;
    const float pt = kPi * T;
    return std::sin(pt) / pt;
}

float Linear(float X) noexcept { return (X >= -1.0f && X < 1.0f) ? 1.0f - std::fabs(X) : 0.0f; }

float Cosine(float X) noexcept { return std::fabs(X) < 1.0f ? (std::cos(kPi * X) + 1.0f) / 2.0f : 0.0f; }

float Spline(float X) noexcept {
    const float a = std::fabs(X);
    if (a < 1.0f) return a * a * a / 2.0f - a * a + 2.0f / 3.0f;
    if (a < 2.0f) {
        const float b = 2.0f - a;
        return b * b * b / 6.0f;
    }
    return 0.0f;
}

float Lanczos(float X) noexcept {
    const float a = std::fabs(X);
    return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
}

float Mitchell(float X) noexcept {
    const float a = std::fabs(X);
    if (a < 1.0f) return (7.0f * a * a * a - 12.0f * a * a + 16.0f / 3.0f) / 6.0f;
    if (a < 2.0f) return (-(7.0f / 3.0f) * a * a * a + 12.0f * a * a - 20.0f * a + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

}  // namespace

float FilterKernel(TStretchFilter Filter, float X) noexcept {
    switch (Filter) {
        case sfNearest: return (X > -0.5f && X <= 0.5f) ? 1.0f : 0.0f;
        case sfDraft:  // the draft resampler averages blocks; its kernel is the linear one
        case sfLinear: return Linear(X);
        case sfCosine: return Cosine(X);
        case sfSpline: return Spline(X);
        case sfLanczos: return Lanczos(X);
        case sfMitchell: return Mitchell(X);
    }
    return 0.0f;
}

int32_t FilterHalfWidth(TStretchFilter Filter) noexcept {
    switch (Filter) {
        case sfSpline:
        case sfMitchell: return 2;
        case sfLanczos: return 3;
        default: return 1;
    }
}

}  // namespace picture
