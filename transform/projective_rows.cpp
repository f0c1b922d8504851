// Projective source points a destination row at a time: the plain form and
// the choice of form for the bound level.
#include <cstdint>

#include "blend/blend.h"
#include "transform/transform_span.h"

namespace picture::transform_detail {

// Each pixel X0 + i of row Y goes through ProjectiveMap; its source point is stored times 256 and
// rounded, halves to even, so the low 8 bits hold the fraction. When ProjectiveMap returns false,
// both coordinates become INT32_MIN.
void ProjectiveRow256Plain(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                           int32_t* Ys) noexcept {
    const auto fy = static_cast<float>(Y);
    for (int32_t i = 0; i < Count; ++i) {
        float u, v;
        // The sum is formed in 64 bits so X0 + i cannot overflow near INT32_MAX.
        if (ProjectiveMap(M, static_cast<float>(int64_t{X0} + i), fy, u, v)) {
            Xs[i] = RoundSingle(u * 256.0f);
            Ys[i] = RoundSingle(v * 256.0f);
        } else {
            Xs[i] = Ys[i] = INT32_MIN;
        }
    }
}

void ClassifyPointsPlain(const int32_t* Xs, const int32_t* Ys, int32_t Count, const int32_t* Limits,
                         uint64_t* Keep, uint64_t* Inner) noexcept {
    for (int32_t i0 = 0; i0 < Count; i0 += 64) {
        uint64_t keep = 0, inner = 0;
        // In a short final word, the bits past the last point stay zero.
        const int32_t n = Count - i0 < 64 ? Count - i0 : 64;
        for (int32_t b = 0; b < n; ++b) {
            // Shifting by 8 keeps only the whole pixel: 0x1280 gives 18.
            const int32_t x = Xs[i0 + b] >> 8, y = Ys[i0 + b] >> 8;
            keep |= uint64_t{Limits[0] <= x && x < Limits[1] && Limits[2] <= y && y < Limits[3]} << b;
            inner |= uint64_t{Limits[4] <= x && x < Limits[5] && Limits[6] <= y && y < Limits[7]} << b;
        }
        Keep[i0 / 64] = keep;
        Inner[i0 / 64] = inner;
    }
}

// The widest form the bound level allows is chosen; other processors use the plain form.
TClassifyPoints ChooseClassifyPoints() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (BoundBlendLevel() >= TBlendLevel::AVX512) return ClassifyPointsAVX512;
    if (BoundBlendLevel() >= TBlendLevel::AVX2) return ClassifyPointsAVX2;
    if (BoundBlendLevel() >= TBlendLevel::SSE2) return ClassifyPointsSSE2;
#endif
    return ClassifyPointsPlain;
}

TProjectiveRow ChooseProjectiveRow() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    const TBlendLevel level = BoundBlendLevel();
    if (level >= TBlendLevel::AVX512) return ProjectiveRow256AVX512;
    // Below AVX2 the plain form is used, even at SSE2.
    if (level >= TBlendLevel::AVX2) return ProjectiveRow256AVX2;
#endif
    return ProjectiveRow256Plain;
}

}  // namespace picture::transform_detail
