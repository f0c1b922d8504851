// Matrix helpers of the geometric transformations.
#include "transform/matrix.h"

#include <cmath>

namespace picture {
namespace {

// The 2 x 2 determinant a*d - b*c.
inline float Det2(float a, float b, float c, float d) { return a * d - b * c; }

}  // namespace

int32_t RoundSingle(double Value) noexcept {
    if (std::isnan(Value)) return INT32_MIN;
    if (Value >= 2147483647.0) return INT32_MAX;
    if (Value <= -2147483648.0) return INT32_MIN;
    // The default rounding mode rounds to nearest with halves to even.
    return static_cast<int32_t>(std::nearbyint(Value));
}

// Expansion along the first row.
float Determinant(const TFloatMatrix& M) {
    return M[0][0] * Det2(M[1][1], M[1][2], M[2][1], M[2][2]) -
           M[0][1] * Det2(M[1][0], M[1][2], M[2][0], M[2][2]) +
           M[0][2] * Det2(M[1][0], M[1][1], M[2][0], M[2][1]);
}

void Adjoint(TFloatMatrix& M) {
    const TFloatMatrix m = M;
    // Entry [i][j] of the adjoint is the cofactor of m[j][i].
    M[0][0] = Det2(m[1][1], m[1][2], m[2][1], m[2][2]);
    M[0][1] = -Det2(m[0][1], m[0][2], m[2][1], m[2][2]);
    M[0][2] = Det2(m[0][1], m[0][2], m[1][1], m[1][2]);
    M[1][0] = -Det2(m[1][0], m[1][2], m[2][0], m[2][2]);
    M[1][1] = Det2(m[0][0], m[0][2], m[2][0], m[2][2]);
    M[1][2] = -Det2(m[0][0], m[0][2], m[1][0], m[1][2]);
    M[2][0] = Det2(m[1][0], m[1][1], m[2][0], m[2][1]);
    M[2][1] = -Det2(m[0][0], m[0][1], m[2][0], m[2][1]);
    M[2][2] = Det2(m[0][0], m[0][1], m[1][0], m[1][1]);
}

void Scale(TFloatMatrix& M, float Factor) {
    for (auto& row : M)
        for (auto& e : row) e *= Factor;
}

void Invert(TFloatMatrix& M) {
    const float det = Determinant(M);
    if (std::fabs(det) < 0.00001f) {
        M = IdentityMatrix;
        return;
    }
    Adjoint(M);
    Scale(M, 1.0f / det);
}

TFloatMatrix Mult(const TFloatMatrix& M1, const TFloatMatrix& M2) {
    TFloatMatrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = M2[i][0] * M1[0][j] + M2[i][1] * M1[1][j] + M2[i][2] * M1[2][j];
    return r;
}

TVector3f VectorTransform(const TFloatMatrix& M, const TVector3f& V) {
    TVector3f r{};
    for (int j = 0; j < 3; ++j) r[j] = M[0][j] * V[0] + M[1][j] * V[1] + M[2][j] * V[2];
    return r;
}

}  // namespace picture
