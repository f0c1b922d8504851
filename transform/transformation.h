// Geometric mappings of one bitmap onto another: the abstract TTransformation,
// the affine mapping built from rotations, scalings, skews and translations,
// and the projective mapping of the source rectangle onto a quadrilateral;
// Transform draws through any of them.
#pragma once

#include <cstdint>

#include "bitmap/color32.h"
#include "transform/matrix.h"

namespace picture {

class TBitmap32;

class TTransformation {
public:
    virtual ~TTransformation() = default;

    const TFloatRect& SrcRect() const { return SrcRect_; }
    void SetSrcRect(const TFloatRect& Value);
    // True once PrepareTransform has run after the last change.
    bool TransformValid() const { return TransformValid_; }

    // Prepare when needed, then map through the matching virtual form.
    TPoint Transform(const TPoint& P);
    TFixedPoint Transform(const TFixedPoint& P);
    TFloatPoint Transform(const TFloatPoint& P);
    TPoint ReverseTransform(const TPoint& P);
    TFixedPoint ReverseTransform(const TFixedPoint& P);
    TFloatPoint ReverseTransform(const TFloatPoint& P);

    // Destination point to source point in 24.8 fixed point.
    virtual void ReverseTransform256(int32_t DstX, int32_t DstY, int32_t& SrcX256, int32_t& SrcY256) = 0;
    virtual void ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) = 0;
    virtual void ReverseTransformFloat(float DstX, float DstY, float& SrcX, float& SrcY) = 0;
    virtual void ReverseTransformFixed(TFixed DstX, TFixed DstY, TFixed& SrcX, TFixed& SrcY) = 0;
    virtual void TransformInt(int32_t SrcX, int32_t SrcY, int32_t& DstX, int32_t& DstY) = 0;
    virtual void TransformFloat(float SrcX, float SrcY, float& DstX, float& DstY) = 0;
    virtual void TransformFixed(TFixed SrcX, TFixed SrcY, TFixed& DstX, TFixed& DstY) = 0;
    virtual void PrepareTransform() = 0;
    // The destination pixels the mapped SrcRect can touch.
    virtual TRect GetTransformedBounds() = 0;

protected:
    TFloatRect SrcRect_;
    bool TransformValid_ = false;
};

class TAffineTransformation : public TTransformation {
public:
    TAffineTransformation() = default;

    // The forward matrix; identity after construction and after Clear.
    const TFloatMatrix& Matrix() const { return Matrix_; }
    void SetMatrix(const TFloatMatrix& Value);
    // Filled by PrepareTransform.
    const TFloatMatrix& InverseMatrix() const { return InverseMatrix_; }
    const TIntegerMatrix& IntMatrix() const { return IntMatrix_; }             // entries x 4096
    const TIntegerMatrix& InverseIntMatrix() const { return InverseIntMatrix_; }
    const TIntegerMatrix& FixedMatrix() const { return FixedMatrix_; }         // entries x 65536
    const TIntegerMatrix& InverseFixedMatrix() const { return InverseFixedMatrix_; }

    void Clear();
    // Each step below acts after the earlier ones. Alpha is in degrees.
    void Rotate(float Cx, float Cy, float Alpha);
    void Scale(float Sx, float Sy);
    void Skew(float Fx, float Fy);
    void Translate(float Dx, float Dy);

    void ReverseTransform256(int32_t DstX, int32_t DstY, int32_t& SrcX256, int32_t& SrcY256) override;
    void ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    void ReverseTransformFloat(float DstX, float DstY, float& SrcX, float& SrcY) override;
    void ReverseTransformFixed(TFixed DstX, TFixed DstY, TFixed& SrcX, TFixed& SrcY) override;
    void TransformInt(int32_t SrcX, int32_t SrcY, int32_t& DstX, int32_t& DstY) override;
    void TransformFloat(float SrcX, float SrcY, float& DstX, float& DstY) override;
    void TransformFixed(TFixed SrcX, TFixed SrcY, TFixed& DstX, TFixed& DstY) override;
    void PrepareTransform() override;
    TRect GetTransformedBounds() override;

private:
    void Append(const TFloatMatrix& N);

    TFloatMatrix InverseMatrix_ = IdentityMatrix;
    TIntegerMatrix IntMatrix_{};
    TIntegerMatrix InverseIntMatrix_{};
    TIntegerMatrix FixedMatrix_{};
    TIntegerMatrix InverseFixedMatrix_{};
    TFloatMatrix Matrix_ = IdentityMatrix;
};

class TProjectiveTransformation : public TTransformation {
public:
    TProjectiveTransformation() = default;

    // The corners that SrcRect's (left, top), (right, top), (right, bottom)
    // and (left, bottom) land on. Each setter marks the mapping unprepared.
    float X0() const { return X0_; }
    float X1() const { return X1_; }
    float X2() const { return X2_; }
    float X3() const { return X3_; }
    float Y0() const { return Y0_; }
    float Y1() const { return Y1_; }
    float Y2() const { return Y2_; }
    float Y3() const { return Y3_; }
    void SetX0(float Value);
    void SetX1(float Value);
    void SetX2(float Value);
    void SetX3(float Value);
    void SetY0(float Value);
    void SetY1(float Value);
    void SetY2(float Value);
    void SetY3(float Value);

    // Filled by PrepareTransform.
    const TFloatMatrix& Matrix() const { return Matrix_; }
    const TFloatMatrix& InverseMatrix() const { return InverseMatrix_; }

    void ReverseTransform256(int32_t DstX, int32_t DstY, int32_t& SrcX256, int32_t& SrcY256) override;
    void ReverseTransformInt(int32_t DstX, int32_t DstY, int32_t& SrcX, int32_t& SrcY) override;
    void ReverseTransformFloat(float DstX, float DstY, float& SrcX, float& SrcY) override;
    void ReverseTransformFixed(TFixed DstX, TFixed DstY, TFixed& SrcX, TFixed& SrcY) override;
    void TransformInt(int32_t SrcX, int32_t SrcY, int32_t& DstX, int32_t& DstY) override;
    void TransformFloat(float SrcX, float SrcY, float& DstX, float& DstY) override;
    void TransformFixed(TFixed SrcX, TFixed SrcY, TFixed& DstX, TFixed& DstY) override;
    void PrepareTransform() override;
    TRect GetTransformedBounds() override;

private:
    float X0_ = 0, X1_ = 0, X2_ = 0, X3_ = 0;
    float Y0_ = 0, Y1_ = 0, Y2_ = 0, Y3_ = 0;
    TFloatMatrix Matrix_ = IdentityMatrix;
    TFloatMatrix InverseMatrix_ = IdentityMatrix;
};

// Draws Src onto Dst through the mapping: every destination pixel inside the
// transformed bounds and Dst's clip rectangle is sampled from where the
// inverse mapping puts it in Src (nearest with sfNearest, bilinear
// otherwise) and stored, blended or combined under Src's draw mode.
void Transform(TBitmap32* Dst, TBitmap32* Src, TTransformation* Transformation);
// Every point through TransformFixed (after PrepareTransform), keeping the nesting.
TArrayOfArrayOfFixedPoint TransformPoints(const TArrayOfArrayOfFixedPoint& Points, TTransformation& Transformation);
// Alpha 0 (colour kept) on the border of Rect, whose four edges are inclusive
// pixel indices, clipped to the bitmap.
void SetBorderTransparent(TBitmap32* Bitmap, const TRect& Rect);

}  // namespace picture
