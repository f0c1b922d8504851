// Stretched drawing on small pictures whose results can be stated: the
// kernels, the mapping tables' weights, the choice of resampler, clamping,
// the draft averages, the mended faults, drawing a bitmap onto itself, and
// TileTo's tiles.
#include <gtest/gtest.h>

#include "stretch_fixture.h"
#include "transform/mapping_table.h"

using namespace stretch_test;

namespace {

std::unique_ptr<TBitmap32> Sized(int32_t w, int32_t h, TColor32 fill) {
    auto b = std::make_unique<TBitmap32>();
    b->SetSize(w, h);
    b->Clear(fill);
    return b;
}

void Draw(TBitmap32& dst, TRect dr, TBitmap32& src, TRect sr, TStretchFilter f, TDrawMode mode = dmOpaque,
          const TPixelCombineEvent& cb = {}) {
    StretchTransfer(&dst, dr, dst.ClipRect(), &src, sr, f, mode, cb);
}

}  // namespace

TEST(StretchFilters, KernelValues) {
    struct Row {
        TStretchFilter f;
        float x, k;
    };
    const Row rows[] = {
        {sfNearest, 0.5f, 1.0f},      {sfNearest, -0.5f, 0.0f},       {sfLinear, 0.25f, 0.75f},
        {sfLinear, -1.0f, 0.0f},      {sfCosine, 0.5f, 0.5f},         {sfSpline, 0.0f, 2.0f / 3.0f},
        {sfSpline, 1.0f, 1.0f / 6.0f}, {sfSpline, 2.0f, 0.0f},         {sfLanczos, 0.0f, 1.0f},
        {sfLanczos, 1.5f, -0.135095f}, {sfLanczos, 3.0f, 0.0f},        {sfMitchell, 0.0f, 8.0f / 9.0f},
        {sfMitchell, 1.0f, 1.0f / 18.0f}, {sfMitchell, 2.0f, 0.0f},    {sfDraft, 0.5f, 0.5f},
    };
    for (const Row& r : rows) EXPECT_NEAR(FilterKernel(r.f, r.x), r.k, 2e-6) << int(r.f) << " at " << r.x;
    EXPECT_EQ(FilterHalfWidth(sfLanczos), 3);
    EXPECT_EQ(FilterHalfWidth(sfSpline), 2);
    EXPECT_EQ(FilterHalfWidth(sfMitchell), 2);
    EXPECT_EQ(FilterHalfWidth(sfCosine), 1);
}

// Floor and ceiling of extended-precision coordinates, exactly as the
// library's, at values a double cannot tell from an integer.
TEST(MappingTable, FloorAndCeilingAreExact) {
    for (TMapFloat k : {0.0L, 1.0L, -1.0L, 3.0L, -3.0L, 780.0L, -4208.0L, 0x1p40L, -0x1p40L, 0x1p52L, 0x1p62L}) {
        for (TMapFloat v : {k, std::nextafter(k, 0x1p70L), std::nextafter(k, -0x1p70L), k + 0.5L, k - 0.5L,
                            k + 0x1p-30L, k - 0x1p-30L}) {
            EXPECT_EQ(FloorToInt(v), static_cast<int64_t>(std::floor(v))) << static_cast<double>(v);
            EXPECT_EQ(CeilToInt(v), static_cast<int64_t>(std::ceil(v))) << static_cast<double>(v);
        }
    }
}

// Over many random sizes, for every filter and both settings: each cluster's
// weights add up to exactly 256 and every entry lies inside the source range.
TEST(MappingTable, WeightsAddUpTo256AndStayInsideTheSource) {
    std::mt19937 rng(7);
    for (int n = 0; n < 4000; ++n) {
        FullEdgeScope edge(n % 2 == 0);
        const TStretchFilter f = kFilters[n % 7];
        const int32_t src_lo = int32_t(rng() % 50), src_w = 1 + int32_t(rng() % (n % 5 == 0 ? 3000 : 60));
        const int32_t dst_lo = int32_t(rng() % 100) - 50, dst_w = 1 + int32_t(rng() % (n % 7 == 0 ? 2000 : 90));
        const int32_t clip_lo = dst_lo + int32_t(rng() % uint32_t(dst_w));
        const int32_t clip_hi = clip_lo + 1 + int32_t(rng() % uint32_t(dst_lo + dst_w - clip_lo));
        const TMappingTable t = MakeMappingTable(dst_lo, dst_lo + dst_w, clip_lo, clip_hi, src_lo, src_lo + src_w, f);
        ASSERT_EQ(t.size(), size_t(clip_hi - clip_lo));
        for (const TCluster& c : t) {
            int32_t sum = 0;
            for (const auto& e : c) {
                sum += e.Weight;
                ASSERT_GE(e.Pos, src_lo);
                ASSERT_LT(e.Pos, src_lo + src_w);
            }
            ASSERT_EQ(sum, 256) << "case " << n;
        }
    }
    // One source column: every cluster is that column at full weight.
    const TMappingTable one = MakeMappingTable(0, 9, 0, 9, 5, 6, sfCosine);
    for (const TCluster& c : one) EXPECT_EQ(c, (TCluster{{5, 256}}));
}

// The table against its straightforward form, entry for entry, where many
// positions share their kernel arguments (whole-factor enlargements and
// shrinks, whose weights are reused from one cluster to the next) and where
// few or none do; clipped and not, both settings.
TEST(MappingTable, EqualsReferenceWhenWeightsRepeat) {
    const int32_t sizes[][2] = {{780, 3120}, {390, 3120}, {100, 800}, {99, 297}, {3120, 780}, {4208, 1052},
                                {1000, 200}, {600, 600}, {1000, 333}, {777, 1000}, {7, 3000}, {3000, 7}};
    std::mt19937 rng(11);
    for (const auto& [src_w, dst_w] : sizes)
        for (TStretchFilter f : kFilters)
            for (bool full : {true, false}) {
                FullEdgeScope edge(full);
                const int32_t src_lo = int32_t(rng() % 9), dst_lo = int32_t(rng() % 9) - 4;
                const bool clipped = rng() % 3 != 0;
                const int32_t clip_lo = dst_lo + (clipped ? int32_t(rng() % uint32_t(dst_w / 2 + 1)) : 0);
                const int32_t clip_hi = dst_lo + dst_w - (clipped ? int32_t(rng() % uint32_t((dst_w + 1) / 2)) : 0);
                const TMappingTable got =
                    MakeMappingTable(dst_lo, dst_lo + dst_w, clip_lo, clip_hi, src_lo, src_lo + src_w, f);
                const stretch_ref::Table want = stretch_ref::MappingTable(dst_lo, dst_lo + dst_w, clip_lo, clip_hi,
                                                                          src_lo, src_lo + src_w, f, full);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].size(), want[i].size()) << src_w << " -> " << dst_w << " at " << i;
                    for (size_t k = 0; k < got[i].size(); ++k)
                        ASSERT_EQ(got[i][k], (TClusterEntry{want[i][k].pos, want[i][k].w}))
                            << src_w << " -> " << dst_w << " filter " << int(f) << " at " << i;
                }
            }
}

TEST(NearestStretch, ColumnMaps) {
    // 2 -> 4 with pixel centres: 0, 0, 1, 1.
    auto src = Sized(2, 1, 0);
    src->SetPixel(1, 0, 1);
    auto dst = Sized(4, 1, 99);
    Draw(*dst, {0, 0, 4, 1}, *src, {0, 0, 2, 1}, sfNearest);
    EXPECT_EQ(Pixels(*dst), (std::vector<TColor32>{0, 0, 1, 1}));
    // 14 -> 20: 10 * 0.7f is just below 7 in extended precision, so column 10 takes source column 6.
    auto row = Sized(14, 1, 0);
    for (int x = 0; x < 14; ++x) row->SetPixel(x, 0, TColor32(x));
    auto wide = Sized(20, 1, 99);
    Draw(*wide, {0, 0, 20, 1}, *row, {0, 0, 14, 1}, sfNearest);
    EXPECT_EQ(wide->GetPixel(10, 0), 6u);
    EXPECT_EQ(wide->GetPixel(19, 0), 13u);
}

// Equal heights and a one-column source: every destination pixel is column 5 of its row.
TEST(FilteredResample, OneColumnSourceWithCosine) {
    std::mt19937 rng(3);
    auto src = RandomBitmap(8, 6, rng);
    for (int w : {1, 2, 9, 31}) {
        auto dst = Sized(w, 6, 0);
        Draw(*dst, {0, 0, w, 6}, *src, {5, 0, 6, 6}, sfCosine);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(dst->GetPixel(x, y), src->GetPixel(5, y)) << w;
    }
}

// A sharp black/white edge enlarged with Lanczos overshoots on both sides; the
// clamp keeps those channels at 255 and 0 instead of letting them wrap.
TEST(FilteredResample, LanczosOvershootIsClamped) {
    auto src = Sized(8, 1, 0xFF000000);
    for (int x = 4; x < 8; ++x) src->SetPixel(x, 0, 0xFFFFFFFF);
    auto dst = Sized(40, 1, 0);
    Draw(*dst, {0, 0, 40, 1}, *src, {0, 0, 8, 1}, sfLanczos);
    for (int x = 0; x < 16; ++x) EXPECT_LE(dst->GetPixel(x, 0) & 0xFF, 20u) << x;
    for (int x = 24; x < 40; ++x) EXPECT_GE(dst->GetPixel(x, 0) & 0xFF, 235u) << x;
    bool saw_black = false, saw_white = false;
    for (int x = 0; x < 40; ++x) {
        saw_black |= dst->GetPixel(x, 0) == 0xFF000000;
        saw_white |= dst->GetPixel(x, 0) == 0xFFFFFFFF;
    }
    EXPECT_TRUE(saw_black && saw_white);
}

TEST(StretchTransfer, ChoiceOfResampler) {
    std::mt19937 rng(11);
    auto src = RandomBitmap(2, 2, rng);
    auto linear = Sized(4, 4, 0), draft = Sized(4, 4, 0), spline = Sized(4, 4, 0), want = Sized(4, 4, 0);
    Draw(*linear, {0, 0, 4, 4}, *src, {0, 0, 2, 2}, sfLinear);
    Draw(*draft, {0, 0, 4, 4}, *src, {0, 0, 2, 2}, sfDraft);
    EXPECT_EQ(Pixels(*linear), Pixels(*draft));  // both take LinearEnlarge
    stretch_ref::Linear({want.get(), {0, 0, 4, 4}, {0, 0, 4, 4}, src.get(), {0, 0, 2, 2}, dmOpaque, {}, true},
                        BoundTransferLevel() != TBlendLevel::Plain);
    EXPECT_EQ(Pixels(*linear), Pixels(*want));
    Draw(*spline, {0, 0, 4, 4}, *src, {0, 0, 2, 2}, sfSpline);
    stretch_ref::Filtered({want.get(), {0, 0, 4, 4}, {0, 0, 4, 4}, src.get(), {0, 0, 2, 2}, dmOpaque, {}, true}, sfSpline);
    EXPECT_EQ(Pixels(*spline), Pixels(*want));

    // Enlarging one axis only: draft interpolates bilinearly, linear filters.
    auto big = RandomBitmap(6, 6, rng);
    auto d1 = Sized(3, 12, 0), d2 = Sized(3, 12, 0), r1 = Sized(3, 12, 0), r2 = Sized(3, 12, 0);
    Draw(*d1, {0, 0, 3, 12}, *big, {0, 0, 6, 6}, sfDraft);
    Draw(*d2, {0, 0, 3, 12}, *big, {0, 0, 6, 6}, sfLinear);
    const stretch_ref::Job j1{r1.get(), {0, 0, 3, 12}, {0, 0, 3, 12}, big.get(), {0, 0, 6, 6}, dmOpaque, {}, true};
    stretch_ref::Linear(j1, BoundTransferLevel() != TBlendLevel::Plain);
    const stretch_ref::Job j2{r2.get(), {0, 0, 3, 12}, {0, 0, 3, 12}, big.get(), {0, 0, 6, 6}, dmOpaque, {}, true};
    stretch_ref::Filtered(j2, sfLinear);
    EXPECT_EQ(Pixels(*d1), Pixels(*r1));
    EXPECT_EQ(Pixels(*d2), Pixels(*r2));
    EXPECT_NE(Pixels(*d1), Pixels(*d2));
}

TEST(DraftStretch, HalvingAveragesTwoByTwoBlocksTruncated) {
    auto src = Sized(4, 4, 0);
    const uint8_t v[4][4] = {{0, 1, 10, 20}, {2, 2, 30, 41}, {255, 254, 7, 7}, {255, 254, 7, 8}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src->SetPixel(x, y, Color32(v[y][x], 3, v[y][x] / 2, 255));
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto dst = Sized(2, 2, 0);
        Draw(*dst, {0, 0, 2, 2}, *src, {0, 0, 4, 4}, sfDraft);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                uint32_t r = 0, b = 0;
                for (int yy = 0; yy < 2; ++yy)
                    for (int xx = 0; xx < 2; ++xx) {
                        r += v[2 * y + yy][2 * x + xx];
                        b += v[2 * y + yy][2 * x + xx] / 2;
                    }
                EXPECT_EQ(dst->GetPixel(x, y), Color32(uint8_t(r / 4), 3, uint8_t(b / 4), 255)) << LevelName(level);
            }
    }
}

// A source 70,000 rows high shrunk to 3 rows: in 32 bits k * step would pass
// 2^32 at the third row; the blocks still tile the source exactly.
TEST(DraftStretch, LongAxisKeepsItsBlocksInOrder) {
    auto src = Sized(1, 70000, 0);
    for (int y = 0; y < 70000; ++y) src->SetPixel(0, y, y < 23333 ? 0x10 : y < 46666 ? 0x20 : 0x30);
    auto dst = Sized(1, 3, 0);
    Draw(*dst, {0, 0, 1, 3}, *src, {0, 0, 1, 70000}, sfDraft);
    auto want = Sized(1, 3, 0);
    stretch_ref::Draft({want.get(), {0, 0, 1, 3}, {0, 0, 1, 3}, src.get(), {0, 0, 1, 70000}, dmOpaque, {}, true});
    EXPECT_EQ(Pixels(*dst), Pixels(*want));
    // The truncating average of a block of one value v gives v - 1 here.
    EXPECT_EQ(Pixels(*dst), (std::vector<TColor32>{0x0F, 0x1F, 0x2F}));
}

// A cluster between the first and the last can reach further left than the
// first cluster's first entry: the sums buffer spans every cluster.
TEST(FilteredResample, ClusterBetweenTheEndsReachesFurther) {
    FullEdgeScope edge(true);
    const TMappingTable t = MakeMappingTable(0, 11, 5, 11, 3, 8, sfLanczos);
    int32_t lowest = t.front().front().Pos;
    for (const TCluster& c : t)
        for (const auto& e : c) lowest = std::min(lowest, e.Pos);
    EXPECT_LT(lowest, t.front().front().Pos);  // the table the fault needs

    std::mt19937 rng(5);
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto src = RandomBitmap(10, 10, rng);
        auto dst = RandomBitmap(12, 12, rng);
        dst->SetClipRect(TRect{5, 5, 11, 11});
        auto want = CopyOf(*dst);
        Draw(*dst, {0, 0, 11, 11}, *src, {3, 3, 8, 8}, sfLanczos);
        ReferenceStretch(*want, {0, 0, 11, 11}, {5, 5, 11, 11}, *src, {3, 3, 8, 8}, sfLanczos, dmOpaque, {});
        EXPECT_EQ(Pixels(*dst), Pixels(*want)) << LevelName(level);
    }
}

// End points mapped onto end points with a destination one pixel wide: the
// column takes the centre source column instead of dividing by zero.
TEST(LinearEnlarge, OnePixelWideDestinationWithoutFullEdge) {
    FullEdgeScope edge(false);
    auto src = Sized(10, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) src->SetPixel(x, y, Color32(uint8_t(20 * x), uint8_t(x), 7, 255));
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto dst = Sized(1, 8, 0);
        Draw(*dst, {0, 0, 1, 8}, *src, {0, 0, 10, 4}, sfDraft);  // shrinks x, enlarges y: LinearEnlarge
        auto want = Sized(1, 8, 0);
        ReferenceStretch(*want, {0, 0, 1, 8}, {0, 0, 1, 8}, *src, {0, 0, 10, 4}, sfDraft, dmOpaque, {});
        EXPECT_EQ(Pixels(*dst), Pixels(*want)) << LevelName(level);
        // The packed mix of equal pixels is exact: every row shows column 4.
        if (level != TBlendLevel::Plain) {
            for (int y = 0; y < 8; ++y) EXPECT_EQ(dst->GetPixel(0, y), src->GetPixel(4, 0)) << LevelName(level);
        }
    }
}

// Drawing a bitmap stretched onto itself reads the picture as it was before the call.
TEST(StretchTransfer, OntoItselfReadsTheOriginal) {
    std::mt19937 rng(13);
    for (TStretchFilter f : kFilters) {
        auto bmp = RandomBitmap(20, 16, rng);
        auto copy = CopyOf(*bmp);
        auto want = CopyOf(*bmp);
        Draw(*want, {2, 1, 19, 15}, *copy, {0, 0, 9, 7}, f);
        Draw(*bmp, {2, 1, 19, 15}, *bmp, {0, 0, 9, 7}, f);
        EXPECT_EQ(Pixels(*bmp), Pixels(*want)) << int(f);
    }
}

// TileTo 2500 x 1100: six tiles, 1024, 1024 and 452 wide, 1024 and 76 high,
// row of tiles by row of tiles. A callback that numbers its calls shows each
// tile's extent and order; one that counts onto the pixel shows that a tile of
// the previous tile's size is composed over that tile's result.
TEST(TileTo, TilesOfAtMost1024Pixels) {
    auto src = Sized(50, 20, 0xFF808080);
    auto target = Sized(2600, 1200, 0xFFFFFFFF);
    uint32_t calls = 0;
    src->SetDrawMode(dmCustom);
    src->OnPixelCombine = [&calls](TColor32, TColor32& B, TColor32) { B = calls++; };
    src->TileTo(target->DC(), TRect{10, 20, 2510, 1120}, TRect{0, 0, 50, 20});
    struct Tile {
        int x, y, w, h;
    };
    const Tile tiles[] = {{0, 0, 1024, 1024}, {1024, 0, 1024, 1024}, {2048, 0, 452, 1024},
                          {0, 1024, 1024, 76}, {1024, 1024, 1024, 76}, {2048, 1024, 452, 76}};
    uint32_t first = 0;
    for (const Tile& t : tiles) {
        // Each tile numbers its pixels row by row, continuing from the tile before.
        for (int y : {0, t.h - 1})
            for (int x : {0, t.w - 1})
                ASSERT_EQ(target->GetPixel(10 + t.x + x, 20 + t.y + y), first + uint32_t(y * t.w + x)) << t.x << "," << t.y;
        first += uint32_t(t.w * t.h);
    }
    EXPECT_EQ(calls, 2500u * 1100u);
    EXPECT_EQ(target->GetPixel(9, 20), 0xFFFFFFFFu);
    EXPECT_EQ(target->GetPixel(2510, 1119), 0xFFFFFFFFu);

    // Counting onto the pixel: the second tile of each row has the first one's
    // size, so it is composed over the first tile's result (one count more).
    src->OnPixelCombine = [](TColor32, TColor32& B, TColor32) { B += 1; };
    src->TileTo(target->DC(), TRect{10, 20, 2510, 1120}, TRect{0, 0, 50, 20});
    for (int row : {0, 1}) {
        const Tile& a = tiles[3 * row];
        const Tile& b = tiles[3 * row + 1];
        for (int y : {0, a.h / 2, a.h - 1})
            for (int x : {0, 517, a.w - 1})
                ASSERT_EQ(target->GetPixel(10 + b.x + x, 20 + b.y + y), target->GetPixel(10 + a.x + x, 20 + a.y + y) + 1);
    }

    // Opaque tiles give the same pixels as one stretched drawing of the whole rectangle.
    std::mt19937 rng(1);
    auto photo = RandomBitmap(40, 30, rng);
    photo->SetStretchFilter(sfMitchell);
    auto whole = Sized(1500, 1100, 0);
    photo->TileTo(target->DC(), TRect{0, 0, 1500, 1100}, TRect{3, 2, 40, 30});
    StretchTransfer(whole.get(), {0, 0, 1500, 1100}, whole->ClipRect(), photo.get(), {3, 2, 40, 30}, sfMitchell, dmOpaque, {});
    for (int y = 0; y < 1100; y += 7)
        for (int x = 0; x < 1500; x += 5) ASSERT_EQ(target->GetPixel(x, y), whole->GetPixel(x, y)) << x << "," << y;
}

TEST(TileTo, WidthsAroundOneTile) {
    auto src = Sized(4, 4, 0xFF808080);
    auto target = Sized(1100, 3, 0xFFFFFFFF);
    uint32_t calls = 0;
    src->SetDrawMode(dmCustom);
    src->OnPixelCombine = [&calls](TColor32, TColor32& B, TColor32) { B = calls++; };
    src->TileTo(target->DC(), TRect{0, 0, 1024, 2}, TRect{0, 0, 4, 4});
    EXPECT_EQ(target->GetPixel(0, 1), 1024u);  // one tile: the second row follows the first
    calls = 0;
    src->TileTo(target->DC(), TRect{0, 0, 1025, 2}, TRect{0, 0, 4, 4});
    EXPECT_EQ(target->GetPixel(0, 1), 1024u);   // first tile 1024 wide
    EXPECT_EQ(target->GetPixel(1024, 0), 2048u);  // then a tile one pixel wide
    EXPECT_EQ(target->GetPixel(1024, 1), 2049u);
    calls = 0;
    src->TileTo(target->DC(), TRect{0, 0, 0, 2}, TRect{0, 0, 4, 4});
    EXPECT_EQ(calls, 0u);
}
