// The mappings: the abstract base's prepared flag and point wrappers, the
// affine mapping with its float, integer (x 4096) and fixed-point (x 65536)
// matrices, and the projective mapping of the source rectangle onto four
// corners.
#include "transform/transformation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blend/blend.h"
#include "transform/transform_span.h"

namespace picture {

// --- TTransformation ----------------------------------------------------------

void TTransformation::SetSrcRect(const TFloatRect& Value) {
    SrcRect_ = Value;
    TransformValid_ = false;
}

TPoint TTransformation::Transform(const TPoint& P) {
    // Preparation is lazy: it runs only while TransformValid_ is false, so a run of calls after
    // one change prepares once. The virtual forms called directly do not check the flag, so direct
    // callers must run PrepareTransform first.
    if (!TransformValid_) PrepareTransform();
    TPoint r;
    TransformInt(P.X, P.Y, r.X, r.Y);
    return r;
}

TFixedPoint TTransformation::Transform(const TFixedPoint& P) {
    if (!TransformValid_) PrepareTransform();
    TFixedPoint r;
    TransformFixed(P.X, P.Y, r.X, r.Y);
    return r;
}

TFloatPoint TTransformation::Transform(const TFloatPoint& P) {
    if (!TransformValid_) PrepareTransform();
    TFloatPoint r;
    TransformFloat(P.X, P.Y, r.X, r.Y);
    return r;
}

TPoint TTransformation::ReverseTransform(const TPoint& P) {
    if (!TransformValid_) PrepareTransform();
    TPoint r;
    ReverseTransformInt(P.X, P.Y, r.X, r.Y);
    return r;
}

TFixedPoint TTransformation::ReverseTransform(const TFixedPoint& P) {
    if (!TransformValid_) PrepareTransform();
    TFixedPoint r;
    ReverseTransformFixed(P.X, P.Y, r.X, r.Y);
    return r;
}

TFloatPoint TTransformation::ReverseTransform(const TFloatPoint& P) {
    if (!TransformValid_) PrepareTransform();
    TFloatPoint r;
    ReverseTransformFloat(P.X, P.Y, r.X, r.Y);
    return r;
}

// --- TAffineTransformation -----------------------------------------------------

namespace {

// x*A[0][c] + y*A[1][c] + A[2][c] + Bias, shifted right arithmetically. Each
// product needs 63 bits and their sum one more, so the sum is taken in 128
// bits: large coordinates or factors give the true value instead of a
// wrapped one, and results beyond 32 bits saturate.
inline int32_t IntegerMap(const TIntegerMatrix& A, int c, int32_t x, int32_t y, int64_t Bias, int Shift) {
    // Identity scaled by 4096 with x = 3 gives 3 * 4096 + 2047 = 14335, and 14335 >> 12 = 3, so
    // whole coordinates come back unchanged.
    const __int128 s = static_cast<__int128>(int64_t{x} * A[0][c]) + int64_t{y} * A[1][c] + A[2][c] + Bias;
    const __int128 v = s >> Shift;
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// FixedMul(x, A[0][c]) + FixedMul(y, A[1][c]) + A[2][c] in 32-bit arithmetic,
// wrapping as the 16.16 helpers do.
inline TFixed FixedMap(const TIntegerMatrix& A, int c, TFixed x, TFixed y) {
    // The sum goes through uint32_t so that overflow wraps as defined arithmetic instead of as
    // signed overflow.
    return static_cast<TFixed>(static_cast<uint32_t>(FixedMul(x, A[0][c])) +
                               static_cast<uint32_t>(FixedMul(y, A[1][c])) + static_cast<uint32_t>(A[2][c]));
}

}  // namespace

void TAffineTransformation::SetMatrix(const TFloatMatrix& Value) {
    Matrix_ = Value;
    TransformValid_ = false;
}

void TAffineTransformation::Clear() {
    Matrix_ = IdentityMatrix;
    TransformValid_ = false;
}

void TAffineTransformation::Append(const TFloatMatrix& N) {
    // Every edit goes through here, so any change to Matrix_ clears the prepared flag and the
    // inverse and integer copies get rebuilt.
    Matrix_ = Mult(N, Matrix_);
    TransformValid_ = false;
}

void TAffineTransformation::Rotate(float Cx, float Cy, float Alpha) {
    // A rotation about the origin skips the two translations. Otherwise the centre is moved to the
    // origin, the rotation applied, and the centre moved back, each as its own appended step.
    const bool centred = Cx != 0 || Cy != 0;
    if (centred) Translate(-Cx, -Cy);
    // Degrees to radians in double. Alpha 90 gives S = 1 and C near 0, so R sends (1, 0) to (0,
    // -1) and (0, 1) to (1, 0) under the row-vector use in TransformFloat.
    const double a = static_cast<double>(Alpha) * (std::numbers::pi / 180.0);
    const auto S = static_cast<float>(std::sin(a));
    const auto C = static_cast<float>(std::cos(a));
    TFloatMatrix R = IdentityMatrix;
    R[0][0] = C;
    R[0][1] = -S;
    R[1][0] = S;
    R[1][1] = C;
    Append(R);
    if (centred) Translate(Cx, Cy);
}

void TAffineTransformation::Scale(float Sx, float Sy) {
    TFloatMatrix N = IdentityMatrix;
    N[0][0] = Sx;
    N[1][1] = Sy;
    Append(N);
}

void TAffineTransformation::Skew(float Fx, float Fy) {
    TFloatMatrix N = IdentityMatrix;
    // With rows used as in TransformFloat, Fx adds Fx * y to x and Fy adds Fy * x to y.
    N[1][0] = Fx;
    N[0][1] = Fy;
    Append(N);
}

void TAffineTransformation::Translate(float Dx, float Dy) {
    TFloatMatrix N = IdentityMatrix;
    // Row 2 is the offset row: TransformFloat adds Matrix_[2][0] and Matrix_[2][1] unscaled.
    N[2][0] = Dx;
    N[2][1] = Dy;
    Append(N);
}

void TAffineTransformation::PrepareTransform() {
    InverseMatrix_ = Matrix_;
    Invert(InverseMatrix_);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // Only columns 0 and 1 are copied, since the affine maps never read column 2. Each
            // entry is rounded: 0.5 becomes 2048 here and 32768 in the fixed matrices. An entry
            // error of up to 1/8192 times a coordinate of 4096 can move an integer result by half
            // a pixel.
            IntMatrix_[i][j] = RoundSingle(Matrix_[i][j] * 4096.0f);
            InverseIntMatrix_[i][j] = RoundSingle(InverseMatrix_[i][j] * 4096.0f);
            FixedMatrix_[i][j] = RoundSingle(Matrix_[i][j] * 65536.0f);
            InverseFixedMatrix_[i][j] = RoundSingle(InverseMatrix_[i][j] * 65536.0f);
        }
    // Set only after all four integer matrices are filled.
    TransformValid_ = true;
}

TRect TAffineTransformation::GetTransformedBounds() {
    // Corners in the order left-top, right-top, right-bottom, left-bottom. An affine image of a
    // rectangle is a parallelogram, so its extremes lie at these corners.
    const float xs[4] = {SrcRect_.Left, SrcRect_.Right, SrcRect_.Right, SrcRect_.Left};
    const float ys[4] = {SrcRect_.Top, SrcRect_.Top, SrcRect_.Bottom, SrcRect_.Bottom};
    float minx = 0, maxx = 0, miny = 0, maxy = 0;
    for (int i = 0; i < 4; ++i) {
        float x, y;
        // Uses Matrix_ directly, so the bounds need no preparation.
        TransformFloat(xs[i], ys[i], x, y);
        // The first corner seeds all four extremes; zero is never compared.
        if (i == 0 || x < minx) minx = x;
        if (i == 0 || x > maxx) maxx = x;
        if (i == 0 || y < miny) miny = y;
        if (i == 0 || y > maxy) maxy = y;
    }
    // Half a pixel is added on each side before rounding. For example, minx 10.2 becomes 9.7 and
    // then 10, and maxx 20.7 becomes 21.2 and then 21.
    return TRect{RoundSingle(minx - 0.5f), RoundSingle(miny - 0.5f), RoundSingle(maxx + 0.5f),
                 RoundSingle(maxy + 0.5f)};
}

void TAffineTransformation::TransformFloat(float SrcX, float SrcY, float& DstX, float& DstY) {
    // The point is a row vector: x takes row 0, y takes row 1, and row 2 is added as the offset.
    DstX = SrcX * Matrix_[0][0] + SrcY * Matrix_[1][0] + Matrix_[2][0];
    DstY = SrcX * Matrix_[0][1] + SrcY * Matrix_[1][1] + Matrix_[2][1];
}

void TAffineTransformation::ReverseTransformFloat(float DstX, float DstY, float& SrcX, float& SrcY) {
    SrcX = DstX * InverseMatrix_[0][0] + DstY * InverseMatrix_[1][0] + InverseMatrix_[2][0];
    SrcY = DstX * InverseMatrix_[0][1] + DstY * InverseMatrix_[1][1] + InverseMatrix_[2][1];
}

void TAffineTransformation::TransformFixed(TFixed SrcX, TFixed SrcY, TFixed& DstX, TFixed& DstY) {
    DstX = FixedMap(FixedMatrix_, 0, SrcX, SrcY);
    DstY = FixedMap(FixedMatrix_, 1, SrcX, SrcY);
}

void TAffineTransformation::ReverseTransformFixed(TFixed DstX, TFixed DstY, TFixed& SrcX, TFixed& SrcY) {
    SrcX = FixedMap(InverseFixedMatrix_, 0, DstX, DstY);
    SrcY = FixedMap(InverseFixedMatrix_, 1, DstX, DstY);
}

// The bias 2047 (not 2048) rounds an exact half down.
void TAffineTransformation::TransformInt(int32_t SrcX, int32_t SrcY, int32_t& DstX, int32_t& DstY) {
    // A factor of 0.5 (2048) with x = 5 gives 10240 + 2047 = 12287, and 12287 >> 12 = 2, so 2.5
    // maps to 2. Likewise -2.5 gives -8193 >> 12 = -3.
    DstX = IntegerMap(IntMatrix_, 0, SrcX, SrcY, 2047, 12);
    DstY = IntegerMap(IntMatrix_, 1, SrcX, SrcY, 2047, 12);
}

void TAffineTransformation::ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
    SrcX = IntegerMap(InverseIntMatrix_, 0, DstX, DstY, 2047, 12);
    SrcY = IntegerMap(InverseIntMatrix_, 1, DstX, DstY, 2047, 12);
}

// From x 4096 down to x 256: shift by 4 with the bias 7.
void TAffineTransformation::ReverseTransform256(int32_t DstX, int32_t DstY, int32_t& SrcX256, int32_t& SrcY256) {
    // Identity with DstX = 3 gives 3 * 4096 + 7 = 12295, and 12295 >> 4 = 768, which is 3 * 256.
    SrcX256 = IntegerMap(InverseIntMatrix_, 0, DstX, DstY, 7, 4);
    SrcY256 = IntegerMap(InverseIntMatrix_, 1, DstX, DstY, 7, 4);
}

// --- TProjectiveTransformation ---------------------------------------------------

namespace {

using transform_detail::ProjectiveMap;

constexpr float kFixedToFloat = 1.0f / 65536.0f;

}  // namespace

// Each corner setter clears the flag, so the next wrapper call rebuilds both matrices.
void TProjectiveTransformation::SetX0(float Value) { X0_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetX1(float Value) { X1_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetX2(float Value) { X2_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetX3(float Value) { X3_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetY0(float Value) { Y0_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetY1(float Value) { Y1_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetY2(float Value) { Y2_ = Value; TransformValid_ = false; }
void TProjectiveTransformation::SetY3(float Value) { Y3_ = Value; TransformValid_ = false; }

void TProjectiveTransformation::PrepareTransform() {
    TFloatMatrix& M = Matrix_;
    // Zero when the corners satisfy X0 + X2 = X1 + X3, that is, when the diagonals share a
    // midpoint; py is the same test for y.
    const float px = X0_ - X1_ + X2_ - X3_;
    const float py = Y0_ - Y1_ + Y2_ - Y3_;
    if (px == 0 && py == 0) {
        // A parallelogram: an affine map of the unit square.
        M[0][0] = X1_ - X0_;
        M[1][0] = X2_ - X1_;
        M[2][0] = X0_;
        M[0][1] = Y1_ - Y0_;
        M[1][1] = Y2_ - Y1_;
        M[2][1] = Y0_;
        M[0][2] = 0;
        M[1][2] = 0;
        M[2][2] = 1;
    } else {
        const float dx1 = X1_ - X2_, dx2 = X3_ - X2_;
        const float dy1 = Y1_ - Y2_, dy2 = Y3_ - Y2_;
        // The cross product of the edges from corner 2 to corners 1 and 3; it is zero exactly when
        // those three corners are collinear.
        const float den = dx1 * dy2 - dx2 * dy1;
        if (den == 0) {
            // Three corners on a line: no mapping; the inverse becomes the identity.
            M = TFloatMatrix{};
        } else {
            // g and h fill column 2, which the parallelogram case keeps at 0, 0, 1.
            const float g = (px * dy2 - py * dx2) / den;
            const float h = (py * dx1 - px * dy1) / den;
            M[0][0] = X1_ - X0_ + X1_ * g;
            M[1][0] = X3_ - X0_ + X3_ * h;
            M[2][0] = X0_;
            M[0][1] = Y1_ - Y0_ + Y1_ * g;
            M[1][1] = Y3_ - Y0_ + Y3_ * h;
            M[2][1] = Y0_;
            M[0][2] = g;
            M[1][2] = h;
            M[2][2] = 1;
        }
    }
    // Source rectangle to the unit square: move its corner to the origin,
    // then scale; both act before the quadrilateral mapping.
    TFloatMatrix S = IdentityMatrix;
    S[0][0] = 1.0f / (SrcRect_.Right - SrcRect_.Left);
    S[1][1] = 1.0f / (SrcRect_.Bottom - SrcRect_.Top);
    // The rectangle steps are multiplied onto M after the quadrilateral matrix has been chosen.
    // Either branch above feeds the same scaling and translation.
    M = Mult(M, S);
    TFloatMatrix T = IdentityMatrix;
    // For example, SrcRect (10,20)-(110,70) gives S factors 0.01 and 0.02. (110, 70) first moves
    // to (100, 50) and then scales to (1, 1), which lands on corner 2.
    T[2][0] = -SrcRect_.Left;
    T[2][1] = -SrcRect_.Top;
    M = Mult(M, T);
    // The inverse is taken from the full product, so reverse maps go straight from destination to
    // SrcRect coordinates.
    InverseMatrix_ = M;
    Invert(InverseMatrix_);
    TransformValid_ = true;
}

TRect TProjectiveTransformation::GetTransformedBounds() {
    // Taken from the stored corners alone: neither the matrix nor preparation is needed.
    const float minx = std::min({X0_, X1_, X2_, X3_}), maxx = std::max({X0_, X1_, X2_, X3_});
    const float miny = std::min({Y0_, Y1_, Y2_, Y3_}), maxy = std::max({Y0_, Y1_, Y2_, Y3_});
    return TRect{RoundSingle(minx - 0.5f), RoundSingle(miny - 0.5f), RoundSingle(maxx + 0.5f),
                 RoundSingle(maxy + 0.5f)};
}

void TProjectiveTransformation::TransformFloat(float SrcX, float SrcY, float& DstX, float& DstY) {
    EMMS();
    ProjectiveMap(Matrix_, SrcX, SrcY, DstX, DstY);
}

void TProjectiveTransformation::ReverseTransformFloat(float DstX, float DstY, float& SrcX, float& SrcY) {
    EMMS();
    ProjectiveMap(InverseMatrix_, DstX, DstY, SrcX, SrcY);
}

void TProjectiveTransformation::TransformInt(int32_t SrcX, int32_t SrcY, int32_t& DstX, int32_t& DstY) {
    EMMS();
    float x, y;
    // When ProjectiveMap fails, DstX and DstY are left exactly as the caller passed them.
    if (!ProjectiveMap(Matrix_, static_cast<float>(SrcX), static_cast<float>(SrcY), x, y)) return;
    DstX = RoundSingle(x);
    DstY = RoundSingle(y);
}

void TProjectiveTransformation::ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) {
    EMMS();
    float x, y;
    if (!ProjectiveMap(InverseMatrix_, static_cast<float>(DstX), static_cast<float>(DstY), x, y)) return;
    SrcX = RoundSingle(x);
    SrcY = RoundSingle(y);
}

void TProjectiveTransformation::ReverseTransform256(int32_t DstX, int32_t DstY, int32_t& SrcX256,
                                                    int32_t& SrcY256) {
    EMMS();
    float x, y;
    if (!ProjectiveMap(InverseMatrix_, static_cast<float>(DstX), static_cast<float>(DstY), x, y)) return;
    // Scaled to 24.8 before rounding; for example, x = 3.5 gives 896.
    SrcX256 = RoundSingle(x * 256.0f);
    SrcY256 = RoundSingle(y * 256.0f);
}

void TProjectiveTransformation::TransformFixed(TFixed SrcX, TFixed SrcY, TFixed& DstX, TFixed& DstY) {
    EMMS();
    float x, y;
    // Raw 98304 (1.5 in 16.16) becomes 1.5f. Raw magnitudes above 2^24 (256.0) lose their lowest
    // fraction bits in the float.
    if (!ProjectiveMap(Matrix_, static_cast<float>(SrcX) * kFixedToFloat, static_cast<float>(SrcY) * kFixedToFloat,
                       x, y))
        return;
    // Unlike the affine fixed path, this goes through float and rounds instead of wrapping.
    DstX = RoundSingle(x * 65536.0f);
    DstY = RoundSingle(y * 65536.0f);
}

void TProjectiveTransformation::ReverseTransformFixed(TFixed DstX, TFixed DstY, TFixed& SrcX, TFixed& SrcY) {
    EMMS();
    float x, y;
    if (!ProjectiveMap(InverseMatrix_, static_cast<float>(DstX) * kFixedToFloat,
                       static_cast<float>(DstY) * kFixedToFloat, x, y))
        return;
    // The inverse path follows the same conversion, and a failed map likewise leaves SrcX and SrcY
    // unchanged.
    SrcX = RoundSingle(x * 65536.0f);
    SrcY = RoundSingle(y * 65536.0f);
}

// --- Free routines ------------------------------------------------------------------

TArrayOfArrayOfFixedPoint TransformPoints(const TArrayOfArrayOfFixedPoint& Points, TTransformation& Transformation) {
    TArrayOfArrayOfFixedPoint result;
    // Empty input returns an empty result without preparing the mapping.
    if (Points.empty()) return result;
    // Called every time, regardless of the flag, because TransformFixed itself never prepares.
    Transformation.PrepareTransform();
    result.resize(Points.size());
    for (size_t i = 0; i < Points.size(); ++i) {
        // Each inner array keeps its length, and an empty inner array stays empty in the result.
        result[i].resize(Points[i].size());
        for (size_t j = 0; j < Points[i].size(); ++j)
            Transformation.TransformFixed(Points[i][j].X, Points[i][j].Y, result[i][j].X, result[i][j].Y);
    }
    return result;
}

}  // namespace picture
