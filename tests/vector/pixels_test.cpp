// Blended, sub-pixel and border-extended pixel access and the stipple pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/vector/vector_fixture.h"

namespace vector_test {
namespace {

using picture::cmBlend;
using picture::cmMerge;
using picture::GAMMA_TABLE;

// Stands in for COMBINE_MEM[cmBlend] and records each call's target and weight.
struct CombineCall {
    // Address of the pixel handed to the combine, compared against addresses taken from Bits() to
    // tell which of the four pixels was hit and in what order.
    const TColor32* pixel;
    // The weight passed to the combine, after alpha and the gamma weights have been multiplied in.
    uint32_t weight;
};
// The replacement lambda captures nothing, so it reaches the live recorder's vector through this
// pointer; it is null whenever no recorder exists, and only one recorder can be active at a time.
std::vector<CombineCall>* g_calls = nullptr;

// For its lifetime, swaps the cmBlend entry of COMBINE_MEM for a recorder; only writes that go
// through that entry are captured.
class CombineRecorder {
public:
    CombineRecorder() : saved_(picture::COMBINE_MEM[cmBlend]) {
        g_calls = &calls;
        // The colour is ignored and B is never written, so the bitmap keeps its pixels while calls
        // are recorded.
        picture::COMBINE_MEM[cmBlend] = [](TColor32, TColor32& B, uint32_t W) { g_calls->push_back({&B, W}); };
    }
    // Restores the saved entry so later tests blend for real again.
    ~CombineRecorder() {
        picture::COMBINE_MEM[cmBlend] = saved_;
        g_calls = nullptr;
    }
    std::vector<CombineCall> calls;

private:
    picture::TPixelMemWeightOp saved_;
};

// Each coordinate is clamped on its own: (-5, 3) reads (0, 3), (16, 4) reads (5, 3), and the INT32
// extremes clamp to corners without wrapping.
TEST(GetPixelB, ExtendsTheBorder) {
    auto bmp = MakeBitmap(6, 4);
    struct Case { int32_t x, y, ex, ey; };
    for (const Case c : {Case{-5, 3, 0, 3}, Case{16, 4, 5, 3}, Case{2, -1, 2, 0}, Case{3, 2, 3, 2},
                         Case{INT32_MIN, INT32_MAX, 0, 3}})
        EXPECT_EQ(bmp->GetPixelB(c.x, c.y), bmp->GetPixel(c.ex, c.ey)) << c.x << "," << c.y;
    // With no pixels there is nothing to clamp to, so OuterColor comes back.
    TBitmap32 empty;
    empty.OuterColor = 0x12345678;
    EXPECT_EQ(empty.GetPixelB(0, 0), 0x12345678u);
}

// The expected picture is built by applying BLEND_MEM of the same mode to a copy of the one target
// pixel.
TEST(SetPixelT, BlendsWithTheCombineModeAndSkipsPixelsOutsideTheBitmap) {
    for (auto mode : {cmBlend, cmMerge}) {
        auto bmp = MakeBitmap(5, 4);
        bmp->SetCombineMode(mode);
        auto before = Pixels(*bmp);
        ChangeCounter changes(*bmp);
        const TColor32 c = 0x80C04020;
        bmp->SetPixelT(2, 1, c);
        TColor32 expected = before[1 * 5 + 2];
        picture::BLEND_MEM[mode](c, expected);
        before[1 * 5 + 2] = expected;
        // Each point lies one step off an edge, plus INT32_MIN, and none of them may write
        // anything.
        for (auto [x, y] : std::vector<XY>{{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {INT32_MIN, 2}}) bmp->SetPixelT(x, y, c);
        EXPECT_EQ(Pixels(*bmp), before);

        // The pointer form blends and moves along; clipped form respects ClipRect.
        picture::PColor32 p = bmp->PixelPtr(3, 2);
        // The pointer form blends at p, then advances p by one pixel.
        bmp->SetPixelT(p, c);
        EXPECT_EQ(p, bmp->PixelPtr(4, 2));
        expected = before[2 * 5 + 3];
        picture::BLEND_MEM[mode](c, expected);
        before[2 * 5 + 3] = expected;
        // A 5 x 4 bitmap holds 20 pixels, so Bits() + 20 is one past the last.
        p = bmp->Bits() + 20;  // one past the end: nothing written
        bmp->SetPixelT(p, c);
        // Right and bottom are exclusive: (3, 1) and (0, 2) fall outside the clip, and only (1, 2)
        // is blended.
        bmp->SetClipRect(TRect{1, 1, 3, 3});
        bmp->SetPixelTS(3, 1, c);
        bmp->SetPixelTS(0, 2, c);
        bmp->SetPixelTS(1, 2, c);
        expected = before[2 * 5 + 1];
        picture::BLEND_MEM[mode](c, expected);
        before[2 * 5 + 1] = expected;
        EXPECT_EQ(Pixels(*bmp), before);
        // None of these single-pixel writes signals a change.
        EXPECT_EQ(changes.count, 0);
    }
}

TEST(SubPixelWrites, WeightsAndOrderOfTheFourPixels) {
    auto bmp = MakeBitmap(8, 8);
    const TColor32* base = bmp->Bits();
    auto at = [&](int x, int y) { return base + y * 8 + x; };
    {
        // Whole pixel: (a * 255 * 255) >> 16 on the pixel itself, 0 on the rest.
        CombineRecorder rec;
        // At whole coordinates the combine is still called for all four pixels, in the order
        // (x,y), (x+1,y), (x+1,y+1), (x,y+1). Alpha 255 gives 255*255*255 >> 16 = 253, and alpha
        // 128 gives 127.
        bmp->SET_T256(3 * 256, 2 * 256, 0xFF102030);
        bmp->SET_T256(3 * 256, 2 * 256, 0x80102030);
        ASSERT_EQ(rec.calls.size(), 8u);
        const std::vector<const TColor32*> order{at(3, 2), at(4, 2), at(4, 3), at(3, 3)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rec.calls[i].pixel, order[i]);
            EXPECT_EQ(rec.calls[i + 4].pixel, order[i]);
        }
        EXPECT_EQ(rec.calls[0].weight, 253u);
        EXPECT_EQ(rec.calls[4].weight, 127u);
        for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(rec.calls[i].weight, 0u);
    }
    {
        // $18000, $8000 in 16.16 is (384, 128) in 24.8: x 1, fx 128; y 0, fy 128.
        CombineRecorder rec;
        // The first call goes to (1, 0) with weight GAMMA_TABLE[255 - 128] in both directions.
        bmp->SetPixelX(0x18000, 0x8000, 0xFF000000);
        ASSERT_EQ(rec.calls.size(), 4u);
        EXPECT_EQ(rec.calls[0].pixel, at(1, 0));
        const uint32_t near = GAMMA_TABLE[127], far = GAMMA_TABLE[128];
        EXPECT_EQ(rec.calls[0].weight, (255 * near * near) >> 16);
        EXPECT_EQ(rec.calls[1].weight, (255 * far * near) >> 16);
        EXPECT_EQ(rec.calls[2].weight, (255 * far * far) >> 16);
        EXPECT_EQ(rec.calls[3].weight, (255 * near * far) >> 16);
    }
    {
        // Half outside the left edge of the clip: only the right-hand pair.
        CombineRecorder rec;
        // The point (1.5, 2.5) touches columns 1 and 2; column 1 is left of the clip, so (2,2) and
        // then (2,3) remain.
        bmp->SetClipRect(TRect{2, 0, 8, 8});
        bmp->SET_TS256(1 * 256 + 128, 2 * 256 + 128, 0xFF000000);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].pixel, at(2, 2));
        EXPECT_EQ(rec.calls[1].pixel, at(2, 3));
    }
}

// Every sub-pixel write against a direct reading of the rule: each of the four
// pixels that lies inside the bounds (the bitmap for SET_T256, ClipRect for
// SET_TS256) is combined with its gamma-shaped weight.
TEST(SubPixelWrites, MatchTheReferenceOverRandomPointsAndClips) {
    // Fixed seed so a failing case number can be reproduced.
    std::mt19937 rng(10);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(7, 5);
        for (int iter = 0; iter < 4000; ++iter) {
            // The two low bits of iter cover every pairing of clipped or unclipped with blend or
            // merge.
            const bool clipped = iter & 1;
            const auto mode = (iter & 2) ? cmMerge : cmBlend;
            bmp->SetCombineMode(mode);
            FillPattern(*bmp, static_cast<uint32_t>(iter));
            // Random corners may give an empty or reversed rectangle. Bounds are read back from
            // ClipRect(), so the reference uses whatever the bitmap stores.
            TRect clip{int32_t(rng() % 8), int32_t(rng() % 6), int32_t(rng() % 8), int32_t(rng() % 6)};
            if (rng() % 4 == 0) clip = bmp->BoundsRect();
            bmp->SetClipRect(clip);
            const TRect bounds = clipped ? bmp->ClipRect() : bmp->BoundsRect();
            // X runs from -768 to 2303, so x goes from -3 to 8 and passes both edges of the 7
            // columns; Y does the same across the 5 rows.
            const int32_t X = int32_t(rng() % (12 * 256)) - 3 * 256, Y = int32_t(rng() % (10 * 256)) - 3 * 256;
            const TColor32 c = rng();
            std::vector<TColor32> expected = Pixels(*bmp);
            // The arithmetic shift floors negative values: X = -1 gives x = -1 and fx = 255.
            const int32_t x = X >> 8, y = Y >> 8;
            const uint32_t fx = X & 255, fy = Y & 255, a = c >> 24;
            const uint32_t wx[2] = {GAMMA_TABLE[255 - fx], GAMMA_TABLE[fx]};
            const uint32_t wy[2] = {GAMMA_TABLE[255 - fy], GAMMA_TABLE[fy]};
            for (auto [dx, dy] : std::vector<XY>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                if (!picture::PtInRect(bounds, TPoint{x + dx, y + dy})) continue;
                // No recorder is active here, so the reference uses the real combine with weight
                // (a * wx * wy) >> 16.
                picture::COMBINE_MEM[mode](c, expected[(y + dy) * 7 + x + dx], (a * wx[dx] * wy[dy]) >> 16);
            }
            if (clipped)
                bmp->SET_TS256(X, Y, c);
            else
                bmp->SET_T256(X, Y, c);
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
        }
    }
}

TEST(SubPixelWrites, WrappersConvertAndRound) {
    // Twin bitmaps: the wrapper on one, SET_T256 at the expected 24.8 point on the other.
    auto a = MakeBitmap(6, 6), b = MakeBitmap(6, 6);
    struct Fx { picture::TFixed v; int32_t p; };
    // 16.16 values round to the nearest 1/256 with halves going down: 0x17F gives 1, 0x181 gives
    // 2, 511.5 gives 511, and -0x80 (-0.5) gives -1.
    for (const Fx c : {Fx{0x18000, 384}, Fx{0x8000, 128}, Fx{0x17F, 1}, Fx{0x181, 2}, Fx{0x20000 - 0x80, 511},
                       Fx{-0x7F, 0}, Fx{-0x80, -1}}) {
        a->SetPixelX(c.v, 0x20000, 0xC0FF8040);
        b->SET_T256(c.p, 512, 0xC0FF8040);
        ASSERT_EQ(Pixels(*a), Pixels(*b)) << c.v;
        EXPECT_EQ(a->GetPixelX(c.v, 0x20000), b->GET_T256(c.p, 512)) << c.v;
    }
    struct Fl { float v; int32_t p; };
    // Float halves go to the even value: 1.5/256 and 2.5/256 both give 2, and -1.5/256 gives -2.
    for (const Fl c : {Fl{1.5f, 384}, Fl{1.5f / 256, 2}, Fl{2.5f / 256, 2}, Fl{-1.5f / 256, -2}, Fl{2.0f, 512}}) {
        a->SetPixelF(c.v, 2.0f, 0xC0FF8040);
        b->SET_T256(c.p, 512, 0xC0FF8040);
        // The clipped float write runs on the same twins at swapped coordinates, with a different
        // alpha.
        a->SetPixelFS(2.0f, c.v, 0x40FF8040);
        b->SET_TS256(512, c.p, 0x40FF8040);
        ASSERT_EQ(Pixels(*a), Pixels(*b)) << c.v;
        EXPECT_EQ(a->GetPixelF(c.v, 2.0f), b->GET_T256(c.p, 512)) << c.v;
        EXPECT_EQ(a->GetPixelFS(2.0f, c.v), b->GET_TS256(512, c.p)) << c.v;
    }
    // Coordinates no bitmap can hold are dropped, not converted into a wrapped index.
    const auto before = Pixels(*a);
    // Huge, infinite or NaN coordinates must leave every pixel untouched.
    for (float v : {1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        a->SetPixelF(v, 1.0f, 0xFFFFFFFF);
        a->SetPixelFS(1.0f, v, 0xFFFFFFFF);
    }
    EXPECT_EQ(Pixels(*a), before);
}

TEST(SubPixelReads, ClippedFormAndEdges) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(5, 4);
        bmp->OuterColor = 0x01020304;
        // The clipped read is strict at the low edge and one pixel short at the high one.
        EXPECT_EQ(bmp->GET_TS256(0, 300), 0x01020304u);
        EXPECT_EQ(bmp->GET_TS256(300, 0), 0x01020304u);
        EXPECT_EQ(bmp->GET_TS256(4 * 256, 300), 0x01020304u);
        EXPECT_EQ(bmp->GET_TS256(300, 3 * 256), 0x01020304u);
        EXPECT_EQ(bmp->GET_TS256(256, 300), bmp->GET_T256(256, 300));
        EXPECT_EQ(bmp->GET_TS256(4 * 256 - 1, 3 * 256 - 1), bmp->GET_T256(4 * 256 - 1, 3 * 256 - 1));

        // Inside: the interpolator over the 2 x 2 block with gamma weights.
        const TColor32* p = bmp->PixelPtr(2, 1);
        // Row stride is 5, so p + 5 is the row below. The weights belong to the left column and
        // top row: GAMMA_TABLE[191] and GAMMA_TABLE[55].
        EXPECT_EQ(bmp->GET_T256(2 * 256 + 64, 256 + 200),
                  picture::Interpolator(GAMMA_TABLE[255 - 64], GAMMA_TABLE[255 - 200], p, p + 5));
        // Past the last column and row the border pixels stand in for the missing ones.
        for (auto [X, Y] : std::vector<XY>{{4 * 256 + 10, 3 * 256 + 90}, {-700, -5}, {4 * 256, 100}}) {
            const int32_t x = X >> 8, y = Y >> 8;
            const TColor32 top[2] = {bmp->GetPixelB(x, y), bmp->GetPixelB(x + 1, y)};
            const TColor32 bottom[2] = {bmp->GetPixelB(x, y + 1), bmp->GetPixelB(x + 1, y + 1)};
            EXPECT_EQ(bmp->GET_T256(X, Y),
                      picture::Interpolator(GAMMA_TABLE[255 - (X & 255)], GAMMA_TABLE[255 - (Y & 255)], top, bottom))
                << X << "," << Y;
        }
    }
}

TEST(Stipple, SequenceAtHalfStepsCycles) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        TBitmap32 bmp;
        // A step of 0.5 makes every second read a 127-weight mix of neighbouring entries,
        // including the wrap from white back to black. Nine reads cover two cycles and return to
        // black.
        bmp.SetStipple({0xFF000000, 0xFFFFFFFF});
        bmp.StippleStep = 0.5f;
        const TColor32 black_white = picture::COMBINE_REG[cmBlend](0xFF000000, 0xFFFFFFFF, 127);
        const TColor32 white_black = picture::COMBINE_REG[cmBlend](0xFFFFFFFF, 0xFF000000, 127);
        const std::vector<TColor32> expected{0xFF000000, black_white, 0xFFFFFFFF, white_black,
                                             0xFF000000, black_white, 0xFFFFFFFF, white_black, 0xFF000000};
        std::vector<TColor32> got;
        for (size_t i = 0; i < expected.size(); ++i) got.push_back(bmp.GetStippleColor());
        EXPECT_EQ(got, expected) << LevelName(level);
        // The exact mixed values are pinned only for the Plain level.
        if (level == picture::TBlendLevel::Plain) {
            EXPECT_EQ(black_white, 0xFF808080u);
            EXPECT_EQ(white_black, 0xFF7F7F7Fu);
        }
    }
}

TEST(Stipple, CounterMovesAndWraps) {
    TBitmap32 bmp;
    // No pattern: opaque black, counter untouched, advancing does nothing.
    bmp.StippleCounter = 1.25f;
    // With no pattern the read returns opaque black and leaves the counter alone.
    EXPECT_EQ(bmp.GetStippleColor(), 0xFF000000u);
    bmp.AdvanceStippleCounter(3);
    EXPECT_EQ(bmp.StippleCounter, 1.25f);

    bmp.SetStipple(picture::TArrayOfColor32{1, 2, 3});
    // Setting a pattern resets the counter to 0.
    EXPECT_EQ(bmp.StippleCounter, 0.0f);
    // Advancing adds n * StippleStep and wraps modulo the length 3: 0 + 4 gives 1, 1 - 2 gives 2,
    // and 2 + 1.5 gives 0.5.
    bmp.AdvanceStippleCounter(4);
    EXPECT_EQ(bmp.StippleCounter, 1.0f);
    bmp.AdvanceStippleCounter(-2);
    EXPECT_EQ(bmp.StippleCounter, 2.0f);
    bmp.StippleStep = 0.5f;
    bmp.AdvanceStippleCounter(3);
    EXPECT_EQ(bmp.StippleCounter, 0.5f);
    bmp.StippleStep = 1.0f;
    // A read first wraps 7 to 1 and returns entry 1 (value 2), then steps the counter to 2.
    // Likewise -1 wraps to 2 and returns 3.
    bmp.StippleCounter = 7.0f;  // outside the pattern: brought back before reading
    EXPECT_EQ(bmp.GetStippleColor(), 2u);
    EXPECT_EQ(bmp.StippleCounter, 2.0f);
    bmp.StippleCounter = -1.0f;
    EXPECT_EQ(bmp.GetStippleColor(), 3u);

    // Counters no loop could bring back still give a pattern colour at once.
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e30f, -3e30f}) {
        bmp.StippleCounter = v;
        const TColor32 c = bmp.GetStippleColor();
        EXPECT_TRUE(c == 1 || c == 2 || c == 3) << v;
        EXPECT_TRUE(std::isfinite(bmp.StippleCounter)) << v;
    }
}

}  // namespace
}  // namespace vector_test
