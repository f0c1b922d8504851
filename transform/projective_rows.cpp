// Projective source points a destination row at a time: the plain form and
// the choice of form for the bound level.
#include <cstdint>

#include "blend/blend.h"
#include "transform/transform_span.h"

namespace picture::transform_detail {

void ProjectiveRow256Plain(const TFloatMatrix& M, int32_t X0, int32_t Y, int32_t Count, int32_t* Xs,
                           int32_t* Ys) noexcept {
    const auto fy = static_cast<float>(Y);
    for (int32_t i = 0; i < Count; ++i) {
        float u, v;
        if (ProjectiveMap(M, static_cast<float>(int64_t{X0} + i), fy, u, v)) {
            Xs[i] = RoundSingle(u * 256.0f);
            Ys[i] = RoundSingle(v * 256.0f);
        } else {
            Xs[i] = Ys[i] = INT32_MIN;
        }
    }
}

TProjectiveRow ChooseProjectiveRow() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    const TBlendLevel level = BoundBlendLevel();
    if (level >= TBlendLevel::AVX512) return ProjectiveRow256AVX512;
    if (level >= TBlendLevel::AVX2) return ProjectiveRow256AVX2;
#endif
    return ProjectiveRow256Plain;
}

}  // namespace picture::transform_detail
