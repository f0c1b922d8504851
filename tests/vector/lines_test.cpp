// Runs, stippled runs, free lines (unclipped and clipped), the pen, and who
// is told of a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "tests/vector/vector_fixture.h"

namespace vector_test {
namespace {

using picture::cmBlend;
using picture::cmMerge;
using Pts = std::vector<XY>;

// --- References: the stepping rules read directly, on an unbounded plane ---

// The unclipped free line: Bresenham with the error starting at half the
// major length, the last point only when L.
Pts RefLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L) {
    Pts out;
    int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
    if (dx == 0 || dy == 0) {
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        const int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        for (int64_t i = 0; i < n; ++i) out.push_back({int32_t(X1 + sx * i), int32_t(Y1 + sy * i)});
        if (L) out.push_back({X2, Y2});
        return out;
    }
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    dx = std::llabs(dx), dy = std::llabs(dy);
    int64_t x = X1, y = Y1;
    const bool xmajor = dy < dx;
    const int64_t major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
    int64_t e = major / 2;
    for (int64_t i = 0; i < major; ++i) {
        out.push_back({int32_t(x), int32_t(y)});
        e += minor;
        (xmajor ? x : y) += xmajor ? sx : sy;
        if (e > major) {
            (xmajor ? y : x) += xmajor ? sy : sx;
            e -= major;
        }
    }
    if (L) out.push_back({int32_t(x), int32_t(y)});
    return out;
}

// The clipped form's line with no clip at all: mirrored onto a walk towards
// larger x and y, the major axis shortened by one without L, then stepped
// with the error 2dy - dx.
Pts RefLineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L) {
    const int64_t dx0 = int64_t{X2} - X1, dy0 = int64_t{Y2} - Y1;
    if (dx0 == 0 || dy0 == 0) return RefLine(X1, Y1, X2, Y2, L);
    const int sx = dx0 > 0 ? 1 : -1, sy = dy0 > 0 ? 1 : -1;
    int64_t dx = std::llabs(dx0), dy = std::llabs(dy0);
    if (!L) (dx > dy ? dx : dy) -= 1;
    if (dx == 0 || dy == 0) return Pts{{X1, Y1}};  // the one-pixel diagonal step
    const bool exchanged = dx < dy;
    if (exchanged) std::swap(dx, dy);
    Pts out;
    int64_t a = 0, b = 0, e = 2 * dy - dx;  // offsets along the major and minor axes
    for (int64_t i = 0; i <= dx; ++i) {
        const int64_t ox = exchanged ? b : a, oy = exchanged ? a : b;
        out.push_back({int32_t(X1 + sx * ox), int32_t(Y1 + sy * oy)});
        ++a;
        if (e >= 0) {
            ++b;
            e -= 2 * dx - 2 * dy;
        } else {
            e += 2 * dy;
        }
    }
    return out;
}

// Applies a pixel list to a copy of the bitmap's pixels: only pixels inside
// Bounds, stored or blended with BLEND_MEM of the mode.
std::vector<TColor32> Apply(const TBitmap32& bmp, const Pts& pts, const TRect& bounds, TColor32 c, bool blend) {
    auto px = Pixels(bmp);
    for (auto [x, y] : pts) {
        if (!picture::PtInRect(bounds, TPoint{x, y})) continue;
        TColor32& p = px[size_t(y) * bmp.Width() + x];
        if (blend)
            picture::BLEND_MEM[bmp.CombineMode()](c, p);
        else
            p = c;
    }
    return px;
}

// --- Runs ---------------------------------------------------------------------

// Horizontal and vertical runs in all eight forms against the reference, at
// every binding, in both combine modes, with end points inside, outside and
// reversed.
TEST(Runs, MatchTheReferenceOverRandomRuns) {
    std::mt19937 rng(6);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(37, 23);
        ChangeCounter changes(*bmp);
        for (int iter = 0; iter < 3000; ++iter) {
            bmp->SetCombineMode(iter & 1 ? cmMerge : cmBlend);
            changes.count = 0;
            bmp->SetClipRect(RandomClip(rng, 37, 23, 4));
            const int form = iter % 8;  // bit 0 vertical? no: 0..3 horizontal, 4..7 vertical
            const bool vertical = form >= 4, clipped = form & 1, blend = form & 2;
            const int32_t a = int32_t(rng() % 60) - 10, b = int32_t(rng() % 60) - 10, at = int32_t(rng() % 40) - 8;
            const TColor32 c = RandomColor(rng);
            Pts pts;
            int32_t lo = a, hi = b;
            if (clipped && lo > hi) std::swap(lo, hi);  // the clipped forms order the pair
            for (int32_t i = lo; i <= hi; ++i) pts.push_back(vertical ? XY{at, i} : XY{i, at});
            const auto expected = Apply(*bmp, pts, clipped ? bmp->ClipRect() : bmp->BoundsRect(), c, blend);
            switch (form) {
                case 0: bmp->HorzLine(a, at, b, c); break;
                case 1: bmp->HorzLineS(a, at, b, c); break;
                case 2: bmp->HorzLineT(a, at, b, c); break;
                case 3: bmp->HorzLineTS(a, at, b, c); break;
                case 4: bmp->VertLine(at, a, b, c); break;
                case 5: bmp->VertLineS(at, a, b, c); break;
                case 6: bmp->VertLineT(at, a, b, c); break;
                case 7: bmp->VertLineTS(at, a, b, c); break;
            }
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
            ASSERT_EQ(changes.count, 0) << "runs signal nothing, case " << iter;
            FillPattern(*bmp, uint32_t(iter));
        }
    }
}

// Long blended runs go through row kernels; every length up to a few vector
// widths, into a row with sentinels on both sides.
TEST(Runs, BlendedRowsOfEveryLengthLeaveTheirNeighboursAlone) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(40, 1);
        for (auto mode : {cmBlend, cmMerge})
            for (TColor32 c : {0x80FF2040u, 0x01010203u, 0xFE7F8081u})
                for (int32_t len = 1; len <= 36; ++len) {
                    bmp->SetCombineMode(mode);
                    FillPattern(*bmp, uint32_t(len));
                    Pts pts;
                    for (int32_t x = 2; x < 2 + len; ++x) pts.push_back({x, 0});
                    const auto expected = Apply(*bmp, pts, bmp->BoundsRect(), c, true);
                    bmp->HorzLineT(2, 0, 1 + len, c);
                    ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " length " << len;
                }
    }
}

// The stippled run against a pixel-by-pixel reading: visible pixels take the
// next stipple colour, hidden ones move the counter on by one pixel.
TEST(Runs, StippledRunsFollowThePatternAcrossTheClip) {
    std::mt19937 rng(12);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(19, 13), ref = MakeBitmap(19, 13);
        for (int iter = 0; iter < 2000; ++iter) {
            for (auto* b : {bmp.get(), ref.get()}) {
                FillPattern(*b, uint32_t(iter));
                b->SetStipple({0x80FF0000, 0xFF00FF00, 0x400000FF});
                b->StippleStep = iter % 3 == 0 ? 1.0f : 0.5f;
                b->StippleCounter = float(rng() % 6) * 0.5f;
                b->SetCombineMode(iter & 1 ? cmMerge : cmBlend);
            }
            const TRect clip = RandomClip(rng, 19, 13, 4);
            bmp->SetClipRect(clip);
            ref->StippleCounter = bmp->StippleCounter;
            const bool vertical = iter & 2;
            const int32_t a = int32_t(rng() % 40) - 10, b = int32_t(rng() % 40) - 10, at = int32_t(rng() % 20) - 3;
            const int step = b >= a ? 1 : -1;
            for (int32_t i = a;; i += step) {
                const XY p = vertical ? XY{at, i} : XY{i, at};
                if (picture::PtInRect(clip, TPoint{p.first, p.second}) && clip.Left < clip.Right)
                    ref->SetPixelT(p.first, p.second, ref->GetStippleColor());
                else
                    ref->AdvanceStippleCounter(1);
                if (i == b) break;
            }
            ChangeCounter changes(*bmp);
            if (vertical)
                bmp->VertLineTSP(at, a, b);
            else
                bmp->HorzLineTSP(a, at, b);
            ASSERT_EQ(Pixels(*bmp), Pixels(*ref)) << LevelName(level) << " case " << iter;
            ASSERT_EQ(bmp->StippleCounter, ref->StippleCounter) << "case " << iter;
            ASSERT_EQ(changes.count, 0);
        }
    }
    // Wholly outside the clip: the counter moves by the run's length.
    auto bmp = MakeBitmap(10, 10);
    bmp->SetStipple({1, 2, 3, 4, 5, 6, 7});
    bmp->SetClipRect(TRect{2, 2, 8, 8});
    const auto before = Pixels(*bmp);
    bmp->HorzLineTSP(9, 1, 5);
    EXPECT_EQ(bmp->StippleCounter, 5.0f);
    bmp->VertLineTSP(0, 3, 4);
    EXPECT_EQ(bmp->StippleCounter, 0.0f);  // 7 wraps to 0
    EXPECT_EQ(Pixels(*bmp), before);
}

// --- Free lines -------------------------------------------------------------------

TEST(Line, StoresTheListedPixels) {
    auto bmp = MakeBitmap(12, 8);
    ChangeCounter changes(*bmp);
    bmp->Line(0, 0, 4, 2, 0xFF123456);
    EXPECT_EQ(Apply(*MakeBitmap(12, 8), Pts{{0, 0}, {1, 0}, {2, 1}, {3, 1}}, bmp->BoundsRect(), 0xFF123456, false),
              Pixels(*bmp));
    bmp->Line(0, 0, 4, 2, 0xFF123456, true);
    EXPECT_EQ(bmp->GetPixel(4, 2), 0xFF123456u);
    EXPECT_EQ(changes.count, 2);

    // Equal end points: nothing unless L, and a change either way.
    auto before = Pixels(*bmp);
    bmp->Line(5, 5, 5, 5, 0xFF000000);
    EXPECT_EQ(Pixels(*bmp), before);
    EXPECT_EQ(changes.count, 3);
    bmp->LineT(5, 5, 5, 5, 0x80000000, true);
    EXPECT_NE(Pixels(*bmp), before);
    EXPECT_EQ(changes.count, 4);
}

TEST(LineS, ListedPixelsAndTheLastPoint) {
    auto bmp = MakeBitmap(12, 8);
    bmp->LineS(0, 0, 10, 5, 0xFF123456);
    const Pts listed{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}};
    EXPECT_EQ(Pixels(*bmp), Apply(*MakeBitmap(12, 8), listed, bmp->BoundsRect(), 0xFF123456, false));
    // With the last point the line keeps its own slope and ends at (10, 5).
    auto with_last = MakeBitmap(12, 8);
    const auto expected = Apply(*with_last, RefLineS(0, 0, 10, 5, true), with_last->BoundsRect(), 0xFF654321, false);
    with_last->LineS(0, 0, 10, 5, 0xFF654321, true);
    EXPECT_EQ(Pixels(*with_last), expected);
    EXPECT_EQ(with_last->GetPixel(10, 5), 0xFF654321u);
}

// Unclipped lines against the stepping rule at every binding: pixels outside
// the bitmap are skipped, the rest are exactly the line's.
TEST(Line, MatchesTheReferenceAndStaysInsideTheBitmap) {
    std::mt19937 rng(3);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(17, 11);
        for (int iter = 0; iter < 3000; ++iter) {
            bmp->SetCombineMode(iter & 2 ? cmMerge : cmBlend);
            const bool blend = iter & 1, L = iter & 4;
            const int32_t range = iter % 5 == 0 ? 60 : 24;
            auto r = [&] { return int32_t(rng() % range) - (range - 17) / 2; };
            const int32_t x1 = r(), y1 = r(), x2 = r(), y2 = r();
            const TColor32 c = RandomColor(rng);
            const auto expected = Apply(*bmp, RefLine(x1, y1, x2, y2, L), bmp->BoundsRect(), c, blend);
            ChangeCounter changes(*bmp);
            if (blend)
                bmp->LineT(x1, y1, x2, y2, c, L);
            else
                bmp->Line(x1, y1, x2, y2, c, L);
            ASSERT_EQ(Pixels(*bmp), expected) << LevelName(level) << " case " << iter;
            ASSERT_EQ(changes.count, 1);
        }
    }
}

// Clipped lines: inside ClipRect exactly the pixels of the same line drawn
// without a clip, nothing outside it, for random ends, clips and directions.
TEST(LineS, InsideTheClipExactlyTheUnclippedLine) {
    std::mt19937 rng(5);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto bmp = MakeBitmap(23, 17);
        for (int iter = 0; iter < 20000; ++iter) {
            bmp->SetCombineMode(iter & 2 ? cmMerge : cmBlend);
            bmp->SetClipRect(RandomClip(rng, 23, 17, 4));
            const bool blend = iter & 1, L = iter & 4;
            const int32_t range = iter % 7 == 0 ? 200 : 40;
            auto r = [&] { return int32_t(rng() % range) - (range - 20) / 2; };
            const int32_t x1 = r(), y1 = r(), x2 = r(), y2 = r();
            const TColor32 c = RandomColor(rng);
            const auto expected = Apply(*bmp, RefLineS(x1, y1, x2, y2, L), bmp->ClipRect(), c, blend);
            if (blend)
                bmp->LineTS(x1, y1, x2, y2, c, L);
            else
                bmp->LineS(x1, y1, x2, y2, c, L);
            ASSERT_EQ(Pixels(*bmp), expected)
                << LevelName(level) << " case " << iter << ": (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
                << ") L " << L;
            FillPattern(*bmp, uint32_t(iter));
        }
    }
}

TEST(LineS, EntryAtTheClipEdgeStartsInsideTheBitmap) {
    // The walk enters the first row one column left of the bitmap here; the
    // entry moves to the left edge instead of writing pixel (-1, 0).
    auto bmp = MakeBitmap(10, 10);
    const auto expected = Apply(*bmp, RefLineS(-2, -1, 6, 3, true), bmp->BoundsRect(), 0xFFABCDEF, false);
    bmp->LineS(-2, -1, 6, 3, 0xFFABCDEF, true);
    EXPECT_EQ(Pixels(*bmp), expected);
    EXPECT_EQ(bmp->GetPixel(0, 0), 0xFFABCDEFu);
    // The same entry one column to the right, against a clip: column 0 stays.
    auto shifted = MakeBitmap(10, 10);
    shifted->SetClipRect(TRect{1, 0, 10, 10});
    const TColor32 outside = shifted->GetPixel(0, 0);
    shifted->LineS(-1, -1, 7, 3, 0xFFABCDEF, true);
    EXPECT_EQ(shifted->GetPixel(0, 0), outside);
    EXPECT_EQ(shifted->GetPixel(1, 0), 0xFFABCDEFu);

    // Extreme end points clip without overflow.
    auto big = MakeBitmap(10, 10);
    const auto before = Pixels(*big);
    big->LineS(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFF000000, true);
    big->LineTS(INT32_MAX, INT32_MIN + 5, INT32_MIN, INT32_MAX - 3, 0x80000000, false);
    EXPECT_NE(Pixels(*big), before);
}

TEST(LineS, WhoIsToldOfAChange) {
    auto bmp = MakeBitmap(10, 10);
    ChangeCounter changes(*bmp);
    bmp->SetClipRect(TRect{2, 2, 8, 8});
    struct Case {
        int32_t x1, y1, x2, y2;
        bool L;
        int signals;
    };
    const Case cases[] = {
        {0, 0, 1, 9, true, 0},     // wholly left of the clip: dropped
        {9, 0, 30, 9, false, 0},   // wholly right
        {0, 0, 9, 0, false, 1},    // horizontal outside: still a change
        {0, 0, 0, 9, false, 1},    // vertical outside: still a change
        {3, 3, 6, 5, false, 1},    // inside
        {3, 3, 4, 4, false, 1},    // one diagonal step: its first point
        {1, 1, 2, 2, false, 0},    // one diagonal step starting outside
        {-5, 9, 20, 10, true, 0},  // below the clip
    };
    for (const Case& c : cases)
        for (bool blend : {false, true}) {
            changes.count = 0;
            if (blend)
                bmp->LineTS(c.x1, c.y1, c.x2, c.y2, 0xFF00FF00, c.L);
            else
                bmp->LineS(c.x1, c.y1, c.x2, c.y2, 0xFF00FF00, c.L);
            EXPECT_EQ(changes.count, c.signals) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
        }
    EXPECT_EQ(bmp->GetPixel(3, 3), 0xFF00FF00u);
}

TEST(Pen, LinesJoinEndToEnd) {
    auto bmp = MakeBitmap(12, 12), ref = MakeBitmap(12, 12);
    bmp->PenColor = 0xFF102030;
    bmp->MoveTo(1, 1);
    bmp->LineToS(8, 4);
    bmp->LineToS(8, 10);
    EXPECT_EQ(bmp->PenPos, (TPoint{8, 10}));
    bmp->PenColor = 0x80FFFFFF;
    bmp->LineToTS(2, 7);
    EXPECT_EQ(bmp->PenPos, (TPoint{2, 7}));
    ref->LineS(1, 1, 8, 4, 0xFF102030);
    ref->LineS(8, 4, 8, 10, 0xFF102030);
    ref->LineTS(8, 10, 2, 7, 0x80FFFFFF);
    EXPECT_EQ(Pixels(*bmp), Pixels(*ref));
}

}  // namespace
}  // namespace vector_test
