// Rolling, mirrors and quarter turns: into a destination, in place, and with
// this bitmap as its own destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "tests/vector/vector_fixture.h"
#include "vector/vector_internal.h"

namespace vector_test {
namespace {

using Move = void (TBitmap32::*)(TBitmap32*);

struct MoveCase {
    const char* name;
    Move move;
    bool swaps_size;
    // Where source pixel (x, y) of a w x h bitmap lands.
    std::function<XY(int32_t x, int32_t y, int32_t w, int32_t h)> to;
};

const std::vector<MoveCase>& Moves() {
    static const std::vector<MoveCase> moves{
        {"FlipHorz", &TBitmap32::FlipHorz, false, [](int32_t x, int32_t y, int32_t w, int32_t) { return XY{w - 1 - x, y}; }},
        {"FlipVert", &TBitmap32::FlipVert, false, [](int32_t x, int32_t y, int32_t, int32_t h) { return XY{x, h - 1 - y}; }},
        {"Rotate180", &TBitmap32::Rotate180, false,
         [](int32_t x, int32_t y, int32_t w, int32_t h) { return XY{w - 1 - x, h - 1 - y}; }},
        {"Rotate90", &TBitmap32::Rotate90, true, [](int32_t x, int32_t y, int32_t, int32_t h) { return XY{h - 1 - y, x}; }},
        {"Rotate270", &TBitmap32::Rotate270, true, [](int32_t x, int32_t y, int32_t w, int32_t) { return XY{y, w - 1 - x}; }},
    };
    return moves;
}

std::vector<TColor32> Expected(const TBitmap32& src, const MoveCase& m) {
    const int32_t w = src.Width(), h = src.Height();
    const int32_t dw = m.swaps_size ? h : w;
    std::vector<TColor32> out(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const XY d = m.to(x, y, w, h);
            out[size_t(d.second) * dw + d.first] = src.GetPixel(x, y);
        }
    return out;
}

// Every size from 1 x 1 up past a few blocks, and past a tile (256) both ways, at every binding,
// into another bitmap (of another size), in place, and onto itself.
TEST(Moves, EveryMoveAtEverySizeAndLevel) {
    std::vector<XY> sizes;
    for (int32_t w = 1; w <= 9; ++w)
        for (int32_t h = 1; h <= 9; ++h) sizes.push_back({w, h});
    for (XY s : {XY{37, 23}, XY{64, 33}, XY{70, 45}, XY{128, 3}, XY{5, 131}, XY{300, 270}}) sizes.push_back(s);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (const MoveCase& m : Moves())
            for (auto [w, h] : sizes) {
                auto src = MakeBitmap(w, h, uint32_t(w * 100 + h));
                const auto expected = Expected(*src, m);
                const int32_t dw = m.swaps_size ? h : w, dh = m.swaps_size ? w : h;
                const auto original = Pixels(*src);

                TBitmap32 dst;
                dst.SetSize(3, 4);
                (src.get()->*m.move)(&dst);
                ASSERT_EQ(dst.Width(), dw);
                ASSERT_EQ(dst.Height(), dh);
                ASSERT_EQ(Pixels(dst), expected) << m.name << " " << w << "x" << h << " " << LevelName(level);
                ASSERT_EQ(Pixels(*src), original);

                (src.get()->*m.move)(nullptr);
                ASSERT_EQ(src->Width(), dw);
                ASSERT_EQ(Pixels(*src), expected) << m.name << " in place " << w << "x" << h;

                auto self = MakeBitmap(w, h, uint32_t(w * 100 + h));
                (self.get()->*m.move)(self.get());
                ASSERT_EQ(self->Width(), dw);
                ASSERT_EQ(Pixels(*self), expected) << m.name << " onto itself " << w << "x" << h;
            }
    }
}

// Mirrors into another bitmap, written through the cache and (with the
// streaming size lowered to one byte) around it, as areas larger than the
// last-level cache are; rows of an odd width start off every alignment.
TEST(Moves, LargeMirrorsMatchTheReference) {
    auto src = MakeBitmap(2051, 1025, 9);
    for (const size_t streaming : {size_t{0}, size_t{1}}) {
        picture::vector_detail::SetStreamingBytesForTesting(streaming);
        for (const MoveCase& m : Moves()) {
            if (m.swaps_size) continue;
            const auto expected = Expected(*src, m);
            for (auto level : AllLevels()) {
                BlendLevelGuard guard(level);
                TBitmap32 dst;
                (src.get()->*m.move)(&dst);
                ASSERT_EQ(Pixels(dst), expected) << m.name << " " << LevelName(level) << " streaming " << streaming;
            }
        }
    }
    picture::vector_detail::SetStreamingBytesForTesting(0);
}

TEST(Moves, Rotate90OfThreeByTwo) {
    auto bmp = MakeBitmap(3, 2);
    const TColor32 top_left = bmp->GetPixel(0, 0);
    bmp->Rotate90();
    EXPECT_EQ(bmp->Width(), 2);
    EXPECT_EQ(bmp->Height(), 3);
    EXPECT_EQ(bmp->GetPixel(1, 0), top_left);
}

TEST(Moves, InPlaceTurnsKeepTheDrawingProperties) {
    auto bmp = MakeBitmap(5, 3);
    bmp->SetDrawMode(picture::dmBlend);
    bmp->SetMasterAlpha(77);
    bmp->SetStretchFilter(picture::sfLanczos);
    bmp->OuterColor = 0x11223344;
    bmp->SetCombineMode(picture::cmMerge);
    int resizes = 0;
    bmp->OnResize = [&](picture::TObject*) { ++resizes; };
    for (auto turn : {&TBitmap32::Rotate90, &TBitmap32::Rotate270}) {
        ChangeCounter changes(*bmp);
        resizes = 0;
        (bmp.get()->*turn)(nullptr);
        EXPECT_EQ(bmp->DrawMode(), picture::dmBlend);
        EXPECT_EQ(bmp->MasterAlpha(), 77u);
        EXPECT_EQ(bmp->StretchFilter(), picture::sfLanczos);
        EXPECT_EQ(bmp->OuterColor, 0x11223344u);
        EXPECT_EQ(bmp->CombineMode(), picture::cmMerge);
        EXPECT_EQ(changes.count, 1);
        EXPECT_EQ(resizes, 1);
    }
    bmp->OnResize = nullptr;
}

TEST(Moves, WhoIsTold) {
    for (const MoveCase& m : Moves()) {
        auto src = MakeBitmap(6, 4);
        TBitmap32 dst;
        dst.SetSize(6, 4);
        ChangeCounter src_changes(*src), dst_changes(dst);
        (src.get()->*m.move)(&dst);
        EXPECT_EQ(src_changes.count, 0) << m.name;
        // Mirrors and half turns into a bitmap of the same size tell it once;
        // quarter turns resize it inside an update bracket and tell it once.
        EXPECT_EQ(dst_changes.count, 1) << m.name;
        (src.get()->*m.move)(nullptr);
        EXPECT_EQ(src_changes.count, 1) << m.name;

        // Into a bitmap of another size: FlipHorz and the quarter turns resize
        // it inside their bracket (one change); FlipVert and Rotate180 resize
        // it first, which is a change of its own, then signal the new pixels.
        TBitmap32 other;
        other.SetSize(2, 2);
        ChangeCounter other_changes(other);
        (src.get()->*m.move)(&other);
        const bool bracketed = m.move == &TBitmap32::FlipHorz || m.swaps_size;
        EXPECT_EQ(other_changes.count, bracketed ? 1 : 2) << m.name;

        // An empty bitmap moves nothing: the destination keeps its size and
        // pixels, and nobody is told.
        TBitmap32 empty;
        ChangeCounter empty_changes(empty);
        dst_changes.count = 0;
        const auto before = Pixels(dst);
        (empty.*m.move)(&dst);
        (empty.*m.move)(nullptr);
        EXPECT_EQ(Pixels(dst), before) << m.name;
        EXPECT_EQ(dst_changes.count + empty_changes.count, 0) << m.name;
    }
}

TEST(Roll, OnePlaceRightCarriesAcrossRowEnds) {
    auto bmp = MakeBitmap(4, 3);
    const auto before = Pixels(*bmp);
    auto carried = MakeBitmap(4, 3);
    carried->Roll(1, 0, false, 0);
    auto after = Pixels(*carried);
    EXPECT_EQ(after[0], before[0]);
    for (size_t k = 1; k < after.size(); ++k) EXPECT_EQ(after[k], before[k - 1]);

    ChangeCounter changes(*bmp);
    bmp->Roll(1, 0, true, 0xFF00FF00);
    after = Pixels(*bmp);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(after[size_t(y) * 4], 0xFF00FF00u);
        for (int32_t x = 1; x < 4; ++x) EXPECT_EQ(after[size_t(y) * 4 + x], before[size_t(y) * 4 + x - 1]);
    }
    // Two fills of the uncovered rows and columns, each a FillRect, then the roll itself.
    EXPECT_EQ(changes.count, 3);
}

// Random shifts against the block-move reading: every pixel k takes pixel
// k - s of the old memory, and with fill back the part of the bitmap the
// shifted bounds no longer cover takes the fill colour.
TEST(Roll, RandomShiftsMatchTheReference) {
    std::mt19937 rng(42);
    for (int iter = 0; iter < 2000; ++iter) {
        const int32_t w = 1 + int32_t(rng() % 9), h = 1 + int32_t(rng() % 9);
        const int32_t dx = int32_t(rng() % (2 * w + 3)) - w - 1, dy = int32_t(rng() % (2 * h + 3)) - h - 1;
        const bool fill = rng() % 2;
        const TColor32 c = 0xFFC0FFEE;
        auto bmp = MakeBitmap(w, h, uint32_t(iter));
        const auto old = Pixels(*bmp);
        std::vector<TColor32> expected = old;
        int signals;
        if (dx == 0 && dy == 0) {
            signals = 0;
        } else if (std::abs(dx) >= w || std::abs(dy) >= h) {
            if (fill) std::fill(expected.begin(), expected.end(), c);
            signals = fill ? 1 : 0;
        } else {
            const ptrdiff_t s = dx + ptrdiff_t{dy} * w, n = ptrdiff_t{w} * h;
            for (ptrdiff_t k = 0; k < n; ++k)
                if (k - s >= 0 && k - s < n) expected[size_t(k)] = old[size_t(k - s)];
            if (fill)
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        if (x - dx < 0 || x - dx >= w || y - dy < 0 || y - dy >= h) expected[size_t(y) * w + x] = c;
            signals = fill ? 3 : 1;
        }
        ChangeCounter changes(*bmp);
        bmp->Roll(dx, dy, fill, c);
        ASSERT_EQ(Pixels(*bmp), expected) << "case " << iter << ": " << w << "x" << h << " by " << dx << "," << dy;
        ASSERT_EQ(changes.count, signals) << "case " << iter;
    }
    TBitmap32 empty;
    empty.Roll(3, 1, true, 0);  // nothing to move
}

}  // namespace
}  // namespace vector_test
