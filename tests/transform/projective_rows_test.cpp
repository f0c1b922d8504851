// The vector forms of the projective row mapping against the per-point
// single-precision rule, written out here: z = x * M02 + y * M12 + M22 (left
// to right), no point where z = 0, u and v times 1/z unless z is 1, then
// rounded to nearest-even 24.8 values with the out-of-range ends and NaN at
// the lowest integer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "transform/transform_span.h"

namespace {

using picture::TFloatMatrix;
using picture::TBlendLevel;
namespace td = picture::transform_detail;

int32_t Round256(float V) {
    const float s = V * 256.0f;
    if (s >= 2147483648.0f) return INT32_MAX;
    if (!(s >= -2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(s));
}

void Reference(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs, int32_t* Ys) {
    const volatile float fy = static_cast<float>(Y);  // keeps every step a single-precision operation
    for (int32_t i = 0; i < Count; ++i) {
        const volatile float x = static_cast<float>(int64_t{X0} + i);
        const volatile float z0 = x * M[0][2], z1 = fy * M[1][2], z2 = z0 + z1, z = z2 + M[2][2];
        if (z == 0.0f) {
            Xs[i] = Ys[i] = INT32_MIN;
            continue;
        }
        const volatile float a0 = x * M[0][0], a1 = fy * M[1][0], a2 = a0 + a1;
        const volatile float b0 = x * M[0][1], b1 = fy * M[1][1], b2 = b0 + b1;
        volatile float u = a2 + M[2][0], v = b2 + M[2][1];
        if (z != 1.0f) {
            const volatile float r = 1.0f / z;
            u = u * r;
            v = v * r;
        }
        Xs[i] = Round256(u);
        Ys[i] = Round256(v);
    }
}

// Random matrices of every kind the drawing meets and some it should not:
// affine ones (z exactly 1), rows crossing z = 0 at a whole pixel, points far
// beyond the 32-bit range or at its ends, and infinite entries (NaN points).
TEST(ProjectiveRows, EveryFormEqualsThePerPointRule) {
    std::vector<std::pair<std::string, td::TProjectiveRow>> forms{{"Plain", td::ProjectiveRow256Plain}};
    if (picture::ProcessorBlendLevel() >= TBlendLevel::AVX2) forms.push_back({"AVX2", td::ProjectiveRow256AVX2});
    if (picture::ProcessorBlendLevel() >= TBlendLevel::AVX512) forms.push_back({"AVX512", td::ProjectiveRow256AVX512});
    std::mt19937 rng(2212);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int n = 0; n < 3000; ++n) {
        TFloatMatrix m{};
        for (auto& row : m)
            for (auto& e : row) e = uni(-2, 2);
        const int kind = n % 5;
        if (kind == 0) m[0][2] = m[1][2] = 0, m[2][2] = 1;
        if (kind == 1) {
            // z = (x - c) * M02 with y's term cancelled: exactly 0 at x = c.
            m[0][2] = 0.5f, m[1][2] = 0, m[2][2] = -0.5f * float(int(rng() % 60));
        }
        if (kind == 2) m[2][0] = uni(-1, 1) * 1e12f, m[0][2] = uni(-1e-6f, 1e-6f);
        if (kind == 3 && n % 3 == 0) m[2][1] = std::numeric_limits<float>::infinity();
        if (kind == 4 && n % 2 == 0) {
            // Points exactly at the ends of the 32-bit range once scaled: 2^23 * 256 = 2^31.
            m = TFloatMatrix{};
            m[2][0] = 8388608.0f, m[2][1] = -8388608.0f, m[2][2] = 1.0f;
        }
        const int32_t count = 1 + int32_t(rng() % 70);
        const int32_t x0 = n % 50 == 0 ? INT32_MAX - 40 : int32_t(rng() % 400) - 200;
        const int32_t y = n % 50 == 1 ? INT32_MIN + 3 : int32_t(rng() % 400) - 200;
        const int32_t whole = x0 > INT32_MAX - count ? INT32_MAX - x0 + 1 : count;
        std::vector<int32_t> wx(size_t(whole) + 1, 77), wy(size_t(whole) + 1, 77);
        Reference(m, x0, y, whole, wx.data(), wy.data());
        for (const auto& [name, form] : forms) {
            std::vector<int32_t> gx(size_t(whole) + 1, 77), gy(size_t(whole) + 1, 77);
            form(m, x0, y, whole, gx.data(), gy.data());
            ASSERT_EQ(gx, wx) << name << " case " << n;
            ASSERT_EQ(gy, wy) << name << " case " << n;
        }
    }
}

}  // namespace
