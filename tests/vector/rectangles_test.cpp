// Filled, framed, stippled and raised rectangles.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/vector/vector_fixture.h"
#include "vector/vector_internal.h"

namespace vector_test {
namespace {

using picture::cmBlend;
using picture::cmMerge;

// Each coordinate is drawn independently from -6 to n + 5 (for w = 29, rng() % 41 - 6 gives
// -6..34), so the rectangle may be empty, inverted, or lie partly or wholly outside the bitmap.
TRect RandomRect(std::mt19937& rng, int32_t w, int32_t h) {
    auto c = [&](int32_t n) { return int32_t(rng() % (n + 12)) - 6; };
    return TRect{c(w), c(h), c(w), c(h)};
}

// The reference loops use this to decide whether a pixel of the rectangle falls within the bitmap
// bounds or the clip.
bool Inside(const TRect& r, int32_t x, int32_t y) { return picture::PtInRect(r, TPoint{x, y}); }

// A zero-width rectangle (Left == Right == 2) must leave every pixel untouched. The unclipped
// FillRect still reports one change, while a clipped fill that misses the clip reports none.
TEST(FillRect, EmptyRectanglesAndWhoIsTold) {
    auto bmp = MakeBitmap(8, 8);
    ChangeCounter changes(*bmp);
    const auto before = Pixels(*bmp);
    bmp->FillRect(2, 2, 2, 5, 0xFF000000);
    EXPECT_EQ(changes.count, 1);
    bmp->FillRectS(2, 2, 2, 5, 0xFF000000);
    bmp->FillRectTS(TRect{2, 2, 2, 5}, 0x80000000);
    bmp->SetClipRect(TRect{0, 0, 4, 4});
    // The counter is reset so that only the fill missing the clip is counted.
    changes.count = 0;
    bmp->FillRectS(TRect{5, 5, 8, 8}, 0xFF000000);  // misses the clip
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(Pixels(*bmp), before);
}

// Every fill form against a per-pixel reading, at every binding and in both
// combine modes, with rectangles inside, across and outside the bitmap.
TEST(FillRect, AllFormsMatchTheReference) {
    // A fixed seed makes every case reproducible, and the failure messages name the level and case
    // index.
    std::mt19937 rng(63);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(29, 19);
        ChangeCounter changes(*bmp);
        for (int iter = 0; iter < 3000; ++iter) {
            // Bit 2 picks the combine mode independently of bits 0–1, which pick the form, so
            // every form meets both modes.
            const auto mode = iter & 4 ? cmMerge : cmBlend;
            bmp->SetCombineMode(mode);
            bmp->SetClipRect(RandomClip(rng, 29, 19, 3));
            FillPattern(*bmp, uint32_t(iter));
            // Every ninth case fills exactly the bitmap bounds instead of a random rectangle.
            const TRect r = iter % 9 == 0 ? bmp->BoundsRect() : RandomRect(rng, 29, 19);
            const TColor32 c = RandomColor(rng);
            const int form = iter & 3;  // 0 FillRect, 1 FillRectS, 2 FillRectT, 3 FillRectTS
            // Bit 0 selects a clipped form and bit 1 a translucent one. For example, iter = 7
            // gives form 3 (FillRectTS, clipped and blended) in cmMerge.
            const bool clipped = form & 1, blend = form & 2;
            // The unclipped forms are limited only by the bitmap, so the reference must use the
            // same bounds as the form under test.
            const TRect bounds = clipped ? bmp->ClipRect() : bmp->BoundsRect();
            auto expected = Pixels(*bmp);
            bool touched = false;
            // An empty or inverted r runs no iterations, which leaves expected equal to the
            // current pixels.
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                for (int32_t x = r.Left; x < r.Right; ++x) {
                    if (!Inside(bounds, x, y)) continue;
                    touched = true;
                    TColor32& p = expected[size_t(y) * 29 + x];
                    // Translucent forms combine only when the source alpha is below 255, weighted
                    // by that alpha. Opaque colours, and every colour in the non-T forms,
                    // overwrite the pixel.
                    if (blend && c >> 24 != 255)
                        picture::COMBINE_MEM[mode](c, p, c >> 24);
                    else
                        p = c;
                }
            changes.count = 0;
            switch (form) {
                case 0: bmp->FillRect(r.Left, r.Top, r.Right, r.Bottom, c); break;
                case 1: bmp->FillRectS(r, c); break;
                case 2: bmp->FillRectT(r.Left, r.Top, r.Right, r.Bottom, c); break;
                case 3: bmp->FillRectTS(r, c); break;
            }
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
            // Unclipped forms report one change even when nothing is drawn; clipped forms report
            // one only if some pixel of r lies inside the clip.
            ASSERT_EQ(changes.count, clipped && !touched ? 0 : 1) << "case " << iter;
        }
    }
}

// Long rows: opaque fills written through the cache and streamed (the
// streaming size lowered to one byte), and translucent fills in both combine
// modes, whose merge rows run through the bound merge row form in blocks;
// every row length and start around the vector widths and the block size.
TEST(FillRect, LongRowsAtEveryLevelMatchThePerPixelRoutines) {
    // The row length of 203 spans many vector widths, so the fills cover varied starts and tails.
    constexpr int32_t w = 203, h = 5;
    std::mt19937 rng(64);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(w, h);
        for (int iter = 0; iter < 600; ++iter) {
            // Odd iterations lower the streaming size to one byte so opaque fills take the
            // streamed path; even ones pass 0, the value restored after the loops for later tests.
            picture::vector_detail::SetStreamingBytesForTesting(iter & 1 ? 1 : 0);
            const auto mode = iter & 2 ? cmMerge : cmBlend;
            bmp->SetCombineMode(mode);
            FillPattern(*bmp, uint32_t(iter));
            // x1 is 0..39 and x2 is 54..203, so x1 < x2 always holds and the rectangle stays
            // inside the bitmap; every fifth case runs to the right edge.
            const int32_t x1 = int32_t(rng() % 40), x2 = iter % 5 == 0 ? w : w - int32_t(rng() % 150);
            const int32_t y1 = int32_t(rng() % 2), y2 = h - int32_t(rng() % 2);
            // When bit 2 is set the colour is forced opaque, exercising the plain write path;
            // otherwise it may be translucent and go through the combine routines.
            const TColor32 c = iter & 4 ? (rng() | 0xFF000000) : RandomColor(rng);
            auto expected = Pixels(*bmp);
            for (int32_t y = y1; y < y2; ++y)
                for (int32_t x = x1; x < x2; ++x) {
                    TColor32& p = expected[size_t(y) * w + x];
                    if (c >> 24 != 255)
                        picture::COMBINE_MEM[mode](c, p, c >> 24);
                    else
                        p = c;
                }
            bmp->FillRectT(x1, y1, x2, y2, c);
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
        }
    }
    picture::vector_detail::SetStreamingBytesForTesting(0);
}

// Clear is a whole-area fill: written through the cache and streamed, every
// pixel, at every level, with one change notification.
TEST(Clear, CachedAndStreamedAtEveryLevel) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        // Each level runs once with streaming size 0 and once with one byte.
        for (size_t streaming : {size_t{0}, size_t{1}}) {
            picture::vector_detail::SetStreamingBytesForTesting(streaming);
            auto bmp = MakeBitmap(37, 23);
            FillPattern(*bmp, 5);
            ChangeCounter changes(*bmp);
            // Clear stores the colour unchanged, alpha included, rather than blending it over the
            // pattern.
            bmp->Clear(0x80123456);
            EXPECT_EQ(Pixels(*bmp), std::vector<TColor32>(37 * 23, 0x80123456)) << LevelName(level);
            EXPECT_EQ(changes.count, 1);
        }
    }
    picture::vector_detail::SetStreamingBytesForTesting(0);
}

// Frames: the rectangle's border pixels, each exactly once, clipped.
TEST(FrameRect, BorderPixelsOnceEach) {
    std::mt19937 rng(7);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(21, 15);
        ChangeCounter changes(*bmp);
        for (int iter = 0; iter < 3000; ++iter) {
            const auto mode = iter & 2 ? cmMerge : cmBlend;
            bmp->SetCombineMode(mode);
            bmp->SetClipRect(RandomClip(rng, 21, 15, 3));
            FillPattern(*bmp, uint32_t(iter));
            TRect r = RandomRect(rng, 21, 15);
            // Every fifth case narrows the rectangle to one or two columns and every seventh to
            // one or two rows, so opposite sides coincide or touch.
            if (iter % 5 == 0) r.Right = r.Left + 1 + int32_t(rng() % 2);  // one and two columns
            if (iter % 7 == 0) r.Bottom = r.Top + 1 + int32_t(rng() % 2);
            const TColor32 c = RandomColor(rng);
            const bool blend = iter & 1;
            auto expected = Pixels(*bmp);
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                for (int32_t x = r.Left; x < r.Right; ++x) {
                    // A pixel counts as border once however many sides it lies on, so in a
                    // one-column frame no pixel is blended twice.
                    const bool border = x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
                    if (!border || !Inside(bmp->ClipRect(), x, y)) continue;
                    TColor32& p = expected[size_t(y) * 21 + x];
                    // Odd iterations test FrameRectTS, which blends with the colour's alpha; even
                    // ones test FrameRectS, which copies.
                    if (blend)
                        picture::BLEND_MEM[mode](c, p);
                    else
                        p = c;
                }
            const TRect& k = bmp->ClipRect();
            // The strict comparisons mean a rectangle that is empty, or only touches the clip's
            // edge, does not meet it and must cause no notification.
            const bool meets = r.Left < r.Right && r.Top < r.Bottom && r.Left < k.Right && r.Top < k.Bottom &&
                               k.Left < r.Right && k.Top < r.Bottom;
            changes.count = 0;
            if (blend)
                bmp->FrameRectTS(r, c);
            else
                bmp->FrameRectS(r, c);
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
            ASSERT_EQ(changes.count, meets ? 1 : 0) << "case " << iter;
        }
    }
    // A 1 x 1 frame is one pixel, a 2 x 2 frame its four.
    auto bmp = MakeBitmap(4, 4), one = MakeBitmap(4, 4);
    // The frame {1,1,3,3} covers the 2 x 2 block (1..2, 1..2), so all four pixels are border.
    bmp->FrameRectS(1, 1, 3, 3, 0xFF0000FF);
    one->FrameRectS(TRect{1, 1, 2, 2}, 0xFF0000FF);
    int count2 = 0, count1 = 0;
    for (TColor32 p : Pixels(*bmp)) count2 += p == 0xFF0000FF;
    for (TColor32 p : Pixels(*one)) count1 += p == 0xFF0000FF;
    EXPECT_EQ(count2, 4);
    EXPECT_EQ(count1, 1);
}

// The stippled frame runs clockwise from the top-left corner; each pixel
// inside the clip takes the next colour, each one outside moves the counter on.
TEST(FrameRect, StippledFrameRunsClockwise) {
    // This lambda lists the frame pixels in the expected visiting order. A single pixel, a single
    // column (top to bottom) and a single row (left to right) are special cases. Otherwise four
    // runs each stop before the next corner, so every corner appears once; {3,2,5,4} gives (3,2),
    // (4,2), (4,3), (3,3).
    auto frame_pixels = [](const TRect& r) {
        std::vector<XY> pts;
        const int32_t R = r.Right - 1, B = r.Bottom - 1;
        if (r.Left == R && r.Top == B) return std::vector<XY>{{r.Left, r.Top}};
        if (r.Left == R) {
            for (int32_t y = r.Top; y <= B; ++y) pts.push_back({R, y});
            return pts;
        }
        if (r.Top == B) {
            for (int32_t x = r.Left; x <= R; ++x) pts.push_back({x, B});
            return pts;
        }
        for (int32_t x = r.Left; x < R; ++x) pts.push_back({x, r.Top});
        for (int32_t y = r.Top; y < B; ++y) pts.push_back({R, y});
        for (int32_t x = R; x > r.Left; --x) pts.push_back({x, B});
        for (int32_t y = B; y > r.Top; --y) pts.push_back({r.Left, y});
        return pts;
    };
    const TRect clip{2, 1, 9, 7};
    // The cases cover a frame crossing the clip, single pixels inside and outside it, a lone
    // column and a lone row crossing it, a 2 x 2 frame, and a frame wholly outside the bitmap.
    for (const TRect r : {TRect{1, 1, 7, 5}, TRect{3, 2, 4, 3}, TRect{0, 0, 1, 1}, TRect{4, 0, 5, 9}, TRect{0, 3, 12, 4},
                          TRect{3, 2, 5, 4}, TRect{-3, -3, 20, 20}}) {
        auto bmp = MakeBitmap(10, 8), ref = MakeBitmap(10, 8);
        for (auto* b : {bmp.get(), ref.get()}) {
            b->SetStipple({0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF});
            // Both bitmaps share the pattern, the step and the starting counter, so the reference
            // walk tracks the counter exactly.
            b->StippleStep = 0.5f;
        }
        bmp->SetClipRect(clip);
        // A 1 x 1 frame is drawn even outside the clip, as {0,0,1,1} shows against a clip starting
        // at column 2.
        const bool single = r.Right - r.Left == 1 && r.Bottom - r.Top == 1;
        for (auto [x, y] : frame_pixels(r)) {
            // A single pixel is blended without the clip test.
            if (single || Inside(clip, x, y))
                ref->SetPixelT(x, y, ref->GetStippleColor());
            else
                ref->AdvanceStippleCounter(1);
        }
        ChangeCounter changes(*bmp);
        bmp->FrameRectTSP(r.Left, r.Top, r.Right, r.Bottom);
        EXPECT_EQ(Pixels(*bmp), Pixels(*ref)) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
        // Pixels outside the clip still move the counter, so the counters must agree as well as
        // the pixels.
        EXPECT_EQ(bmp->StippleCounter, ref->StippleCounter);
        // Every frame here reports one change, including the one wholly outside the bitmap.
        EXPECT_EQ(changes.count, 1);
    }
    // Off the bitmap or empty: nothing, nobody told.
    auto bmp = MakeBitmap(10, 8);
    ChangeCounter changes(*bmp);
    // The rectangles lie right of, below and left of the bitmap, and the last has zero width.
    for (const TRect r : {TRect{10, 0, 12, 3}, TRect{0, 8, 3, 9}, TRect{-4, 0, 0, 3}, TRect{3, 3, 3, 6}}) {
        bmp->FrameRectTSP(r.Left, r.Top, r.Right, r.Bottom);
    }
    EXPECT_EQ(changes.count, 0);
}

TEST(RaiseRect, BevelColoursFromTheContrast) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        struct Case {
            int32_t contrast;
            TColor32 first, second;
        };
        // 50: white at 512 * 50 / 100 = 256, clamped to 255, and black at 127;
        // negative contrasts swap the roles.
        for (const Case c : {Case{50, 0xFFFFFFFF, 0x7F000000}, Case{-50, 0x7F000000, 0xFFFFFFFF},
                             Case{20, 0x66FFFFFF, 0x33000000}, Case{-1000000000, 0xFF000000, 0xFFFFFFFF},
                             Case{0, 0, 0}})
            for (const TRect r : {TRect{1, 1, 7, 6}, TRect{2, 2, 5, 3}, TRect{2, 2, 3, 6}, TRect{0, 0, 9, 7}}) {
                auto bmp = MakeBitmap(9, 7);
                // The clip leaves out column 8, so the right side of {0,0,9,7} is not drawn.
                bmp->SetClipRect(TRect{0, 0, 8, 7});
                auto expected = Pixels(*bmp);
                auto blend = [&](int32_t x, int32_t y, TColor32 col) {
                    // A contrast of 0 draws nothing, yet the test below still expects one
                    // notification.
                    if (c.contrast != 0 && Inside(bmp->ClipRect(), x, y))
                        picture::BLEND_MEM[cmBlend](col, expected[size_t(y) * 9 + x]);
                };
                // The top row and the left column between the corners take the first colour; the
                // bottom row and the right column take the second. In the one-row case {2,2,5,3},
                // row 2 is blended with the first colour and then the second. In {2,2,3,6}, pixels
                // (2,3) and (2,4) each get both colours.
                for (int32_t x = r.Left; x < r.Right; ++x) blend(x, r.Top, c.first);
                for (int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) blend(r.Left, y, c.first);
                for (int32_t x = r.Left; x < r.Right; ++x) blend(x, r.Bottom - 1, c.second);
                for (int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) blend(r.Right - 1, y, c.second);
                ChangeCounter changes(*bmp);
                bmp->RaiseRectTS(r, c.contrast);
                EXPECT_EQ(Pixels(*bmp), expected) << LevelName(level) << " contrast " << c.contrast;
                EXPECT_EQ(changes.count, 1);
            }
    }
    auto bmp = MakeBitmap(6, 6);
    bmp->SetClipRect(TRect{0, 0, 3, 3});
    ChangeCounter changes(*bmp);
    // With the clip {0,0,3,3}, a rectangle starting at (3,3) touches no clip pixel.
    bmp->RaiseRectTS(3, 3, 6, 6, 50);  // misses the clip
    bmp->RaiseRectTS(1, 1, 1, 4, 50);  // empty
    EXPECT_EQ(changes.count, 0);
}

}  // namespace
}  // namespace vector_test
