// 3 x 3 matrices of the geometric transformations. A point (x, y) is the row
// vector (x, y, 1) multiplied by the matrix on the right:
//   x' = x*M[0][0] + y*M[1][0] + M[2][0],  y' = x*M[0][1] + y*M[1][1] + M[2][1],
// and a projective mapping divides both by z' = x*M[0][2] + y*M[1][2] + M[2][2].
// All float arithmetic is single precision, evaluated left to right.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace picture {

using TFloatMatrix = std::array<std::array<float, 3>, 3>;      // [row][column]
using TIntegerMatrix = std::array<std::array<int32_t, 3>, 3>;  // [row][column]
using TVector3f = std::array<float, 3>;
using TVector3i = std::array<int32_t, 3>;

inline constexpr TFloatMatrix IdentityMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

float Determinant(const TFloatMatrix& M);
// M becomes its classical adjoint, the transposed matrix of cofactors.
void Adjoint(TFloatMatrix& M);
// Every entry times Factor.
void Scale(TFloatMatrix& M, float Factor);
// M becomes its inverse; a matrix with |determinant| < 0.00001 counts as
// singular and becomes the identity.
void Invert(TFloatMatrix& M);
// Entry [i][j] = sum over k of M2[i][k] * M1[k][j]: M2 applied first, then M1.
TFloatMatrix Mult(const TFloatMatrix& M1, const TFloatMatrix& M2);
// Component j = sum over i of M[i][j] * V[i].
TVector3f VectorTransform(const TFloatMatrix& M, const TVector3f& V);

// Round to nearest with halves to even. Values beyond the 32-bit range give
// its nearest end and NaN gives the lowest integer, as the processor's own
// conversion does, so a NaN point lands far outside any bitmap.
int32_t RoundSingle(double Value) noexcept;
inline int32_t RoundSingle(float Value) noexcept {
    if (Value >= 2147483648.0f) return INT32_MAX;
    if (!(Value >= -2147483648.0f)) return INT32_MIN;  // NaN too
#if defined(__SSE__)
    // The processor's conversion rounds by the default mode, halves to even.
    return _mm_cvt_ss2si(_mm_set_ss(Value));
#else
    return static_cast<int32_t>(std::nearbyint(Value));
#endif
}

}  // namespace picture
