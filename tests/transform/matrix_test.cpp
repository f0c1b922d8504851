// The 3 x 3 matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transform/matrix.h"

namespace {

using picture::TFloatMatrix;

// Compares all nine entries and names the index of each one that misses; with Tol 0 only exact
// equality passes.
void ExpectNear(const TFloatMatrix& A, const TFloatMatrix& B, float Tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(A[i][j], B[i][j], Tol) << "[" << i << "][" << j << "]";
}

TEST(Matrix, DeterminantAndAdjointOfAnIntegerMatrix) {
    // Singular: 2 * (3 - 2) + 1 * (1 - 3) = 0, so the determinant must come out exactly zero.
    const TFloatMatrix m = {{{2, 0, 1}, {1, 3, 2}, {1, 1, 1}}};
    EXPECT_EQ(picture::Determinant(m), 0.0f);
    // Changing only the last entry to 2 gives 2 * (6 - 2) + 1 * (1 - 3) = 6.
    const TFloatMatrix r = {{{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}};
    EXPECT_EQ(picture::Determinant(r), 6.0f);
    TFloatMatrix adj = r;
    // Adjoint overwrites its argument, hence the copy of r.
    picture::Adjoint(adj);
    // Transposed cofactors, exact in single precision.
    const TFloatMatrix expected = {{{4, 1, -3}, {0, 3, -3}, {-2, -2, 6}}};
    EXPECT_EQ(adj, expected);
    // M * adj(M) = det * I in the row-vector convention as well.
    ExpectNear(picture::Mult(adj, r), TFloatMatrix{{{6, 0, 0}, {0, 6, 0}, {0, 0, 6}}}, 0);
}

TEST(Matrix, InvertAndItsSingularRule) {
    const TFloatMatrix r = {{{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}};
    TFloatMatrix inv = r;
    picture::Invert(inv);
    ExpectNear(picture::Mult(inv, r), picture::IdentityMatrix, 1e-6f);
    // Determinant 0.000001: below the threshold, so the identity.
    TFloatMatrix tiny = {{{0.001f, 0, 0}, {0, 0.001f, 0}, {0, 0, 1}}};
    ASSERT_LT(std::fabs(picture::Determinant(tiny)), 0.00001f);
    picture::Invert(tiny);
    EXPECT_EQ(tiny, picture::IdentityMatrix);
    // Just above the threshold it inverts.
    TFloatMatrix small = {{{0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 1}}};
    // The determinant here is 0.0001, so each 0.01 on the diagonal becomes 1 / 0.01 = 100.
    picture::Invert(small);
    EXPECT_NEAR(small[0][0], 100.0f, 1e-3f);
}

TEST(Matrix, MultAppliesTheSecondMatrixFirst) {
    TFloatMatrix scale = picture::IdentityMatrix;
    scale[0][0] = 2;
    TFloatMatrix shift = picture::IdentityMatrix;
    shift[2][0] = 5;
    // Mult(shift, scale): scale first, then shift: x = 1 -> 2 -> 7.
    const auto v = picture::VectorTransform(picture::Mult(shift, scale), {1, 0, 1});
    EXPECT_EQ(v[0], 7.0f);
    const auto w = picture::VectorTransform(picture::Mult(scale, shift), {1, 0, 1});
    // Shift first, then scale: (1 + 5) * 2 = 12.
    EXPECT_EQ(w[0], 12.0f);
    picture::TFloatMatrix m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    // Scale multiplies every entry, so 8 becomes 4.
    picture::Scale(m, 0.5f);
    EXPECT_EQ(m[2][1], 4.0f);
    // Component j sums column j weighted by the vector.
    const auto u = picture::VectorTransform(TFloatMatrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {1, 10, 100});
    // Component 0 is 1 * 1 + 10 * 4 + 100 * 7 = 741.
    EXPECT_EQ(u, (picture::TVector3f{741, 852, 963}));
}

TEST(Matrix, RoundSingleHalvesToEvenAndSaturates) {
    struct Case {
        float in;
        int32_t out;
    } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
                 {std::numeric_limits<float>::infinity(), INT32_MAX}, {std::numeric_limits<float>::quiet_NaN(), INT32_MIN}};
    // Ties go to the even neighbour (2.5 gives 2, -1.5 gives -2), out-of-range values and infinity
    // clamp, and NaN yields INT32_MIN.
    for (const auto& c : cases) EXPECT_EQ(picture::RoundSingle(c.in), c.out) << c.in;
}

}  // namespace
