// Affine and projective mappings: building, preparing, and every point form.
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap/bitmap32.h"
#include "transform/transformation.h"

namespace {

using picture::TAffineTransformation;
using picture::TFixedPoint;
using picture::TFloatPoint;
using picture::TFloatRect;
using picture::TPoint;
using picture::TProjectiveTransformation;
using picture::TRect;

TEST(AffineTransformation, IdentityMapsEveryForm) {
    TAffineTransformation t;
    // A new transformation starts unprepared; it stays so until PrepareTransform or a first
    // mapping call builds the working matrices.
    EXPECT_FALSE(t.TransformValid());
    EXPECT_EQ(t.Transform(TPoint{5, 7}), (TPoint{5, 7}));
    // The call to Transform above prepared the matrices as a side effect, so the flag is now set
    // without an explicit PrepareTransform.
    EXPECT_TRUE(t.TransformValid());
    EXPECT_EQ(t.ReverseTransform(TPoint{5, 7}), (TPoint{5, 7}));
    EXPECT_EQ(t.Transform(TFloatPoint{5, 7}), (TFloatPoint{5, 7}));
    EXPECT_EQ(t.ReverseTransform(TFloatPoint{5, 7}), (TFloatPoint{5, 7}));
    EXPECT_EQ(t.Transform(TFixedPoint{5 << 16, 7 << 16}), (TFixedPoint{5 << 16, 7 << 16}));
    EXPECT_EQ(t.ReverseTransform(TFixedPoint{5 << 16, 7 << 16}), (TFixedPoint{5 << 16, 7 << 16}));
    int32_t x = 0, y = 0;
    // ReverseTransform256 gives 24.8 fixed results, so the identity returns 5 * 256 = 1280 and 7 *
    // 256 = 1792.
    t.ReverseTransform256(5, 7, x, y);
    EXPECT_EQ(x, 1280);
    EXPECT_EQ(y, 1792);
    // The integer matrix stores entries times 4096 and the fixed matrix times 65536, so a diagonal
    // 1 reads as these values.
    EXPECT_EQ(t.IntMatrix()[0][0], 4096);
    EXPECT_EQ(t.FixedMatrix()[1][1], 65536);
}

TEST(AffineTransformation, RotationsAndTheOrderOfSteps) {
    TAffineTransformation t;
    // A 90 degree rotation about the origin takes (1, 0) to (0, -1), so positive angles turn x
    // towards negative y.
    t.Rotate(0, 0, 90);
    const TFloatPoint p = t.Transform(TFloatPoint{1, 0});
    EXPECT_NEAR(p.X, 0, 1e-6);
    EXPECT_NEAR(p.Y, -1, 1e-6);

    t.Clear();
    // A rotation leaves its own centre fixed: exact within float error, and exact after the
    // integer form rounds.
    t.Rotate(10, 10, 37);
    const TFloatPoint c = t.Transform(TFloatPoint{10, 10});
    EXPECT_NEAR(c.X, 10, 1e-5);
    EXPECT_NEAR(c.Y, 10, 1e-5);
    EXPECT_EQ(t.Transform(TPoint{10, 10}), (TPoint{10, 10}));

    TAffineTransformation a;
    // Steps apply in call order: scale then translate takes (1, 1) to (2, 3) and then to (7, 3).
    a.Scale(2, 3);
    a.Translate(5, 0);
    EXPECT_EQ(a.Transform(TFloatPoint{1, 1}), (TFloatPoint{7, 3}));
    EXPECT_EQ(a.Transform(TPoint{1, 1}), (TPoint{7, 3}));
    EXPECT_EQ(a.ReverseTransform(TFloatPoint{7, 3}), (TFloatPoint{1, 1}));
    // The reverse order translates first: (1, 1) becomes (6, 1) and then scales to (12, 3).
    TAffineTransformation b;
    b.Translate(5, 0);
    b.Scale(2, 3);
    EXPECT_EQ(b.Transform(TFloatPoint{1, 1}), (TFloatPoint{12, 3}));

    // Skew: x' = x + Fx*y, y' = Fy*x + y.
    TAffineTransformation s;
    s.Skew(0.5f, 2);
    // Worked through the rule above: x' = 2 + 0.5 * 4 = 4 and y' = 2 * 2 + 4 = 8.
    EXPECT_EQ(s.Transform(TFloatPoint{2, 4}), (TFloatPoint{4, 8}));
}

TEST(AffineTransformation, IntegerFormsSaturateLikeTheFloatForms) {
    // Entries near the 32-bit limits with coordinates at the limits: the
    // exact sum needs 64 bits and more, and the result saturates to the side
    // the true value lies on instead of wrapping.
    TAffineTransformation t;
    // Rotating by 45 degrees and then scaling by -1e30 pushes every integer entry to the edge of
    // its range, so the limit coordinates overflow any 32-bit sum.
    t.Rotate(0, 0, 45);
    t.Scale(-1e30f, -1e30f);
    t.PrepareTransform();
    for (const int32_t x : {INT32_MIN, INT32_MAX, 0}) {
        for (const int32_t y : {INT32_MIN, INT32_MAX, 0}) {
            const auto& A = t.IntMatrix();
            for (int c = 0; c < 2; ++c) {
                // The reference follows the integer form: the exact sum plus the rounding bias
                // 2047, divided by 4096, floored, then clamped to the int32 range.
                const long double exact = (static_cast<long double>(x) * A[0][c] +
                                           static_cast<long double>(y) * A[1][c] + A[2][c] + 2047) / 4096;
                const int32_t want = exact >= INT32_MAX ? INT32_MAX : exact <= INT32_MIN ? INT32_MIN
                                                                                         : static_cast<int32_t>(std::floor(exact));
                int32_t got[2];
                t.TransformInt(x, y, got[0], got[1]);
                EXPECT_EQ(got[c], want) << x << "," << y << " axis " << c;
            }
        }
    }
    int32_t x = 0, y = 0;
    t.TransformInt(INT32_MIN, INT32_MIN, x, y);
    EXPECT_NE(x, y);  // one axis saturates up, the other down
    // The reverse forms get limit inputs with no expectation; the test only asks that they return.
    t.ReverseTransformInt(INT32_MAX, INT32_MIN, x, y);
    t.ReverseTransform256(INT32_MIN, INT32_MAX, x, y);
}

TEST(AffineTransformation, IntegerFormsRoundAsTheirBiasesSay) {
    // Halving: 0.5 rounds down to 0 and 1.5 to 1 (bias 2047), -0.5 to -1.
    TAffineTransformation h;
    h.Scale(0.5f, 0.5f);
    h.PrepareTransform();
    int32_t x = 0, y = 0;
    // Each case pairs an input x with its halved, rounded result: 1 * 2048 + 2047 = 4095 shifts to
    // 0, 3 gives 8191 and so 1, and -1 gives -1, which floors to -1.
    struct Case {
        int32_t in, out;
    } halves[] = {{1, 0}, {3, 1}, {-1, -1}, {2, 1}};
    for (const auto& c : halves) {
        h.TransformInt(c.in, 0, x, y);
        EXPECT_EQ(x, c.out) << c.in;
    }
    // Inverse translation of 1/512 pixel: 8 in the x 4096 matrix; the bias 7
    // keeps (8 + 7) >> 4 at 0, where 8 would have given 1.
    TAffineTransformation t;
    t.Translate(-1.0f / 512, 0);
    t.PrepareTransform();
    // The inverse translates by +1/512, and 4096 / 512 = 8.
    EXPECT_EQ(t.InverseIntMatrix()[2][0], 8);
    // ReverseTransform256 reduces the 4096 scale to 256 with a shift by 4 after adding 7: (0 + 8 +
    // 7) >> 4 = 0.
    t.ReverseTransform256(0, 0, x, y);
    EXPECT_EQ(x, 0);
    t.ReverseTransform256(1, 0, x, y);
    // For x = 1 the sum is 4096 + 8 + 7 = 4111, and 4111 >> 4 = 256, exactly one pixel in 24.8.
    EXPECT_EQ(x, (4096 + 8 + 7) >> 4);
    // Fixed forms: FixedMul of the x 65536 entries.
    TAffineTransformation f;
    f.Scale(1.5f, 1);
    f.Translate(0.25f, 0);
    f.PrepareTransform();
    TFixedPoint q = f.Transform(TFixedPoint{2 << 16, 0});
    // 2 * 1.5 + 0.25 = 3.25, and the quarter shows as 0x4000 in 16.16.
    EXPECT_EQ(q.X, (3 << 16) + 0x4000);
    q = f.ReverseTransform(q);
    // The reverse form maps the 3.25 result back to exactly 2.0, with no fixed-point rounding left
    // over.
    EXPECT_EQ(q.X, 2 << 16);
}

TEST(AffineTransformation, ChangesClearThePreparedFlag) {
    TAffineTransformation t;
    // Prepares and reports the flag, so each check below starts from a prepared state.
    auto prepared = [&] {
        t.PrepareTransform();
        return t.TransformValid();
    };
    ASSERT_TRUE(prepared());
    t.Translate(1, 1);
    EXPECT_FALSE(t.TransformValid());
    ASSERT_TRUE(prepared());
    t.Rotate(0, 0, 10);
    EXPECT_FALSE(t.TransformValid());
    ASSERT_TRUE(prepared());
    t.SetSrcRect(TFloatRect{0, 0, 5, 5});
    EXPECT_FALSE(t.TransformValid());
    ASSERT_TRUE(prepared());
    t.Clear();
    EXPECT_FALSE(t.TransformValid());
    EXPECT_EQ(t.Matrix(), picture::IdentityMatrix);
    // A singular matrix inverts to the identity.
    t.Scale(0, 0);
    t.PrepareTransform();
    EXPECT_EQ(t.InverseMatrix(), picture::IdentityMatrix);
}

TEST(AffineTransformation, TransformedBoundsRoundHalvesToEven) {
    TAffineTransformation t;
    t.SetSrcRect(TFloatRect{0, 0, 10, 10});
    // Round(-0.5) = 0 and Round(10.5) = 10.
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, 0, 10, 10}));
    // Round(0.5) = 0 and Round(11.5) = 12; y: Round(1.5) = 2, Round(12.5) = 12.
    t.Translate(1, 2);
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, 2, 12, 12}));
    t.Clear();
    t.Rotate(0, 0, 90);
    // The 90 degree rotation maps (x, y) to (y, -x), so the 10 by 10 source spans x 0 to 10 and y
    // -10 to 0.
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, -10, 10, 0}));
}

TEST(ProjectiveTransformation, RectangleCornersGiveTheIdentity) {
    // Corners run top-left, top-right, bottom-right, bottom-left; the corners not set stay 0, so
    // these four setters make the corners equal to the source rectangle.
    TProjectiveTransformation t;
    t.SetSrcRect(TFloatRect{0, 0, 100, 50});
    t.SetX1(100);
    t.SetX2(100);
    t.SetY2(50);
    t.SetY3(50);
    t.PrepareTransform();
    EXPECT_EQ(t.Matrix(), picture::IdentityMatrix);
    EXPECT_EQ(t.InverseMatrix(), picture::IdentityMatrix);
    EXPECT_EQ(t.Transform(TPoint{5, 7}), (TPoint{5, 7}));
    int32_t x = 0, y = 0;
    t.ReverseTransform256(5, 7, x, y);
    EXPECT_EQ(x, 1280);
    EXPECT_EQ(y, 1792);
    EXPECT_EQ(t.Transform(TFixedPoint{0x18000, 0x28000}), (TFixedPoint{0x18000, 0x28000}));
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, 0, 100, 50}));
    // Moving a corner drops the prepared state, as the affine setters do.
    t.SetX0(1);
    EXPECT_FALSE(t.TransformValid());
}

TEST(ProjectiveTransformation, CornersOfAQuadrilateral) {
    // A trapezoid (projective) and a parallelogram (affine branch), from a
    // source rectangle that does not start at the origin.
    struct Quad {
        float x[4], y[4];
    } quads[] = {{{10, 90, 120, -20}, {5, 0, 70, 60}}, {{10, 60, 80, 30}, {10, 20, 60, 50}}};
    const TFloatRect src{20, 30, 220, 130};
    for (const auto& q : quads) {
        TProjectiveTransformation t;
        t.SetSrcRect(src);
        t.SetX0(q.x[0]), t.SetX1(q.x[1]), t.SetX2(q.x[2]), t.SetX3(q.x[3]);
        t.SetY0(q.y[0]), t.SetY1(q.y[1]), t.SetY2(q.y[2]), t.SetY3(q.y[3]);
        const TFloatPoint corners[4] = {{src.Left, src.Top}, {src.Right, src.Top}, {src.Right, src.Bottom},
                                        {src.Left, src.Bottom}};
        for (int i = 0; i < 4; ++i) {
            const TFloatPoint p = t.Transform(corners[i]);
            EXPECT_NEAR(p.X, q.x[i], 1e-3) << i;
            EXPECT_NEAR(p.Y, q.y[i], 1e-3) << i;
            // The reverse mapping takes each target corner back to its source corner; it gets a
            // looser tolerance than the forward one.
            const TFloatPoint back = t.ReverseTransform(TFloatPoint{q.x[i], q.y[i]});
            EXPECT_NEAR(back.X, corners[i].X, 2e-3) << i;
            EXPECT_NEAR(back.Y, corners[i].Y, 2e-3) << i;
        }
        // Integer and 24.8 forms round the float result, halves to even.
        float fx, fy;
        // The float reverse result is the reference for the rounded forms below.
        t.ReverseTransformFloat(33, 21, fx, fy);
        int32_t ix = 0, iy = 0;
        t.ReverseTransform256(33, 21, ix, iy);
        EXPECT_EQ(ix, picture::RoundSingle(fx * 256.0f));
        EXPECT_EQ(iy, picture::RoundSingle(fy * 256.0f));
        t.ReverseTransformInt(33, 21, ix, iy);
        EXPECT_EQ(ix, picture::RoundSingle(fx));
        EXPECT_EQ(iy, picture::RoundSingle(fy));
    }
}

TEST(ProjectiveTransformation, DegenerateQuadrilateralAndZeroZ) {
    // Three corners on a line: den = 0, the matrix is all zeros, so every
    // forward form meets z = 0 and leaves its results alone; the inverse is
    // the identity.
    TProjectiveTransformation t;
    t.SetSrcRect(TFloatRect{0, 0, 10, 10});
    // The corners (0, 0), (10, 10), (20, 20) and (5, 5) all lie on one line.
    t.SetX1(10), t.SetX2(20), t.SetX3(5);
    t.SetY1(10), t.SetY2(20), t.SetY3(5);
    t.PrepareTransform();
    EXPECT_EQ(t.Matrix(), picture::TFloatMatrix{});
    EXPECT_EQ(t.InverseMatrix(), picture::IdentityMatrix);
    // The outputs are seeded with marker values, so a form that meets z = 0 can be seen to leave
    // them unchanged.
    int32_t x = 123, y = 456;
    t.TransformInt(3, 4, x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 456);
    float fx = 1.5f, fy = 2.5f;
    t.TransformFloat(3, 4, fx, fy);
    EXPECT_EQ(fx, 1.5f);
    EXPECT_EQ(fy, 2.5f);
    picture::TFixed gx = 7, gy = 8;
    t.TransformFixed(3 << 16, 4 << 16, gx, gy);
    EXPECT_EQ(gx, 7);
    EXPECT_EQ(gy, 8);
    // With the identity inverse, the reverse form returns its input, (3, 4).
    t.ReverseTransformInt(3, 4, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

TEST(TransformPoints, KeepsTheNestingAndMapsWithTheFixedForm) {
    TAffineTransformation t;
    t.Translate(1, 2);
    // An empty input gives an empty output.
    EXPECT_TRUE(picture::TransformPoints({}, t).empty());
    EXPECT_FALSE(t.TransformValid());  // nothing to map: not even prepared
    const picture::TArrayOfArrayOfFixedPoint in = {{{0, 0}, {0x8000, 0x10000}}, {}, {{-0x10000, 5}}};
    const auto out = picture::TransformPoints(in, t);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_TRUE(out[1].empty());
    // Translating by (1, 2) adds 0x10000 and 0x20000 in 16.16, so (0x8000, 0x10000) becomes
    // (0x18000, 0x30000).
    EXPECT_EQ(out[0][0], (TFixedPoint{0x10000, 0x20000}));
    EXPECT_EQ(out[0][1], (TFixedPoint{0x18000, 0x30000}));
    // (-0x10000, 5) plus the offsets gives (0, 0x20005): the fraction 5 in y is kept.
    EXPECT_EQ(out[2][0], (TFixedPoint{0, 0x20005}));
}

TEST(SetBorderTransparent, ClearsTheAlphaOfTheBorderOnly) {
    picture::TBitmap32 bmp;
    bmp.SetSize(10, 10);
    bmp.Clear(0xFF123456);
    int changes = 0;
    bmp.OnChange = [&](picture::TObject*) { ++changes; };
    // The rect's Right and Bottom edges count as border, since columns and rows 0 and 9 both
    // change.
    picture::SetBorderTransparent(&bmp, TRect{0, 0, 9, 9});
    EXPECT_EQ(changes, 1);
    int cleared = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool border = x == 0 || y == 0 || x == 9 || y == 9;
            // Only the alpha byte is cleared; the colour bytes 0x123456 stay.
            EXPECT_EQ(bmp.GetPixel(x, y), border ? 0x00123456u : 0xFF123456u) << x << "," << y;
            cleared += border;
        }
    // A 10 by 10 border holds 4 * 10 - 4 = 36 pixels, the corners counted once.
    EXPECT_EQ(cleared, 36);

    // Reversed and oversized pairs are ordered and clipped to the bitmap.
    bmp.Clear(0xFF000000);
    changes = 0;
    // The pair is ordered to x 5..20 and y 3..8, then clipped to the bitmap, so x stops at 9.
    picture::SetBorderTransparent(&bmp, TRect{20, 8, 5, 3});
    EXPECT_EQ(bmp.GetPixel(5, 3), 0x00000000u);
    EXPECT_EQ(bmp.GetPixel(9, 8), 0x00000000u);
    // (7, 5) lies inside the ordered rectangle, and (4, 3) lies left of it; neither is on its
    // border, so both keep alpha 0xFF.
    EXPECT_EQ(bmp.GetPixel(7, 5), 0xFF000000u);
    EXPECT_EQ(bmp.GetPixel(4, 3), 0xFF000000u);
    EXPECT_EQ(changes, 1);

    // A pair wholly outside: nothing, and no change.
    changes = 0;
    // x -5..-2 lies wholly left of the bitmap and y 12..15 wholly below it.
    picture::SetBorderTransparent(&bmp, TRect{-5, 0, -2, 9});
    picture::SetBorderTransparent(&bmp, TRect{0, 12, 9, 15});
    EXPECT_EQ(changes, 0);
    // The handler captures changes, which is declared after bmp and is destroyed first; detaching
    // it keeps later activity on bmp from reaching the counter.
    bmp.OnChange = nullptr;
}

}  // namespace
