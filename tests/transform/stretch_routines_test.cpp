// The bound stretched-drawing routines at every level against the plain forms
// (and the bilinear mix against its two formulas): every row length from 1 to
// a few vector widths, rows inside sentinel-filled buffers, weights of both
// signs, blocks wider than a 16-bit row sum could hold.
#include <gtest/gtest.h>

#include "stretch_fixture.h"

using namespace stretch_test;

namespace {
constexpr TColor32 kSentinel = 0xDEADBEEF;
}

TEST(StretchRoutines, BindingFollowsTheBlendLevel) {
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        EXPECT_EQ(BoundTransferLevel(), level);
        EXPECT_EQ(AverageBlock == &AverageBlockPlain, level == TBlendLevel::Plain);
        EXPECT_EQ(StretchLinearMix == &StretchLinearMixPlain, level == TBlendLevel::Plain);
    }
}

TEST(StretchRoutines, LinearMixMatchesItsFormulaForEveryWeightPair) {
    std::mt19937 rng(21);
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        const bool packed = level != TBlendLevel::Plain;
        TColor32 p1[2], p2[2];
        for (uint32_t wx = 0; wx <= 256; ++wx)
            for (uint32_t wy = 0; wy <= 256; wy += (wx % 3 == 0 ? 1 : 17)) {
                p1[0] = rng(), p1[1] = rng(), p2[0] = rng(), p2[1] = rng();
                const TColor32 want = packed ? stretch_ref::MixPacked(int(wx), int(wy), p1, p2)
                                             : stretch_ref::MixPlain(int(wx), int(wy), p1, p2);
                ASSERT_EQ(StretchLinearMix(wx * 65537, wy * 65537, p1, p2), want) << LevelName(level) << " " << wx << "," << wy;
                if (packed) {
                    ASSERT_EQ(StretchLinearMixPacked(wx * 65537, wy * 65537, p1, p2), want);
                }
            }
        // The row form equals the per-pixel form of the same level.
        for (int32_t n = 1; n <= 40; ++n) {
            std::vector<TColor32> r1(64), r2(64);
            for (auto& p : r1) p = rng();
            for (auto& p : r2) p = rng();
            std::vector<int32_t> pos(static_cast<size_t>(n));
            std::vector<uint32_t> wx(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) pos[i] = int32_t(rng() % 63), wx[i] = (rng() % 257) * 65537;
            const uint32_t wy = (rng() % 257) * 65537;
            std::vector<TColor32> got(static_cast<size_t>(n) + 1, kSentinel);
            StretchLinearRow(r1.data(), r2.data(), pos.data(), wx.data(), wy, n, got.data());
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(got[i], StretchLinearMix(wx[i], wy, &r1[pos[i]], &r2[pos[i]])) << LevelName(level) << " n " << n;
            ASSERT_EQ(got[n], kSentinel);
        }
    }
}

// AverageBlock and its row form equal the plain form for every block size,
// including rows of more than 257 pixels.
TEST(StretchRoutines, AverageBlockEqualsPlain) {
    std::mt19937 rng(22);
    auto src = RandomBitmap(700, 160, rng);
    const int32_t stride = src->Width() * 4;
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 400; ++n) {
            const int32_t w = n < 20 ? 1 + n : 1 + int32_t(rng() % (n % 10 == 0 ? 600 : 9));
            const int32_t h = 1 + int32_t(rng() % 40);
            const int32_t x = int32_t(rng() % uint32_t(700 - w + 1)), y = int32_t(rng() % uint32_t(160 - h + 1));
            ASSERT_EQ(AverageBlock(w, h, src->PixelPtr(x, y), stride), AverageBlockPlain(w, h, src->PixelPtr(x, y), stride))
                << LevelName(level) << " " << w << "x" << h;
        }
        // Blocks of random widths, and blocks all two wide (halving) up to and
        // past the heights whose sums fit 16 bits.
        for (int32_t count = 1; count <= 80; ++count) {
            const bool pairs = count > 40;
            const int32_t blocks = pairs ? count - 40 : count;
            std::vector<int32_t> ends(static_cast<size_t>(blocks));
            int32_t e = 0;
            for (int32_t k = 0; k < blocks; ++k) ends[k] = e += pairs ? 2 : 1 + int32_t(rng() % (count == 7 ? 300 : 5));
            if (e > 700) continue;
            const int32_t h = pairs ? 120 + int32_t(rng() % 20) - (blocks % 2) * 119 : 1 + int32_t(rng() % 12);

            std::vector<uint32_t> scratch(4 * size_t(e) + 64);
            std::vector<TColor32> got(static_cast<size_t>(blocks) + 1, kSentinel), want(static_cast<size_t>(blocks));
            AverageBlockRow(src->PixelPtr(0, 3), stride, h, ends.data(), blocks, scratch.data(), got.data());
            AverageBlockRowPlain(src->PixelPtr(0, 3), stride, h, ends.data(), blocks, nullptr, want.data());
            ASSERT_EQ(std::vector<TColor32>(got.begin(), got.end() - 1), want) << LevelName(level) << " count " << count;
            ASSERT_EQ(got.back(), kSentinel);
        }
    }
}

// The two passes of the filtered resampler and the nearest gather against
// their plain forms: every tap count up to 30 and row length up to 70, weights
// of both signs up to the 16-bit limit.
TEST(StretchRoutines, ResamplingPassesEqualPlain) {
    std::mt19937 rng(23);
    std::vector<std::vector<TColor32>> rows(30, std::vector<TColor32>(80));
    for (auto& r : rows)
        for (auto& p : r) p = rng();
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 600; ++n) {
            const int32_t taps = 1 + n % 30, count = 1 + int32_t(rng() % 70);
            // Weights anywhere in 16 bits, all bytes, and around the edges
            // of what splits into a high and a low byte (+-2^14).
            const int32_t range = n % 5 == 0 ? 32767 : n % 5 == 1 ? 127 : n % 5 == 2 ? 16384 : 300;
            std::vector<int32_t> w(size_t((taps + 3) & ~3), 0);
            for (int32_t k = 0; k < taps; ++k) w[k] = int32_t(rng() % uint32_t(2 * range + 1)) - range;
            std::vector<const TColor32*> ptrs(static_cast<size_t>(taps));
            for (int32_t k = 0; k < taps; ++k) ptrs[k] = rows[rng() % 30].data() + (rng() % 8);
            std::vector<int32_t> got(4 * size_t(count) + 4, int32_t(kSentinel)), want(4 * size_t(count));
            ResampleVertical(ptrs.data(), w.data(), taps, count, got.data());
            ResampleVerticalPlain(ptrs.data(), w.data(), taps, count, want.data());
            ASSERT_EQ(std::vector<int32_t>(got.begin(), got.end() - 4), want) << LevelName(level) << " taps " << taps;
            ASSERT_EQ(got.back(), int32_t(kSentinel));
            if (ResampleVerticalPairs != nullptr) {
                std::fill(got.begin(), got.end(), int32_t(kSentinel));
                ResampleVerticalPairs(ptrs.data(), w.data(), taps, count, got.data());
                std::transform(want.begin(), want.end(), want.begin(), PairedSum);
                ASSERT_EQ(std::vector<int32_t>(got.begin(), got.end() - 4), want) << LevelName(level) << " paired";
                ASSERT_EQ(got.back(), int32_t(kSentinel));
            }

            // Horizontal: sums of either sign, zero padding past the span.
            const int32_t stride = (taps + 3) & ~3, span = 40;
            std::vector<int32_t> sums(4 * size_t(span + stride + 4), 0);
            for (int32_t i = 0; i < 4 * span; ++i) sums[i] = int32_t(rng() % 140000) - 20000;
            std::vector<int32_t> starts(static_cast<size_t>(count)), weights(size_t(count) * stride, 0);
            for (int32_t i = 0; i < count; ++i) {
                // Random starts, or the close, rising starts of an enlargement.
                const int32_t last = span - std::min(taps, span);
                starts[i] = n % 3 == 0 ? std::min(i / 3 + int32_t(rng() % 2), last) : int32_t(rng() % uint32_t(last + 1));
                for (int32_t k = 0; k < taps; ++k) weights[i * stride + k] = int32_t(rng() % 601) - 200;
            }
            for (bool clamp : {false, true}) {
                std::vector<TColor32> h_got(static_cast<size_t>(count) + 1, kSentinel), h_want(static_cast<size_t>(count));
                ResampleHorizontal(sums.data(), starts.data(), weights.data(), taps, stride, count, clamp, h_got.data());
                ResampleHorizontalPlain(sums.data(), starts.data(), weights.data(), taps, stride, count, clamp, h_want.data());
                ASSERT_EQ(std::vector<TColor32>(h_got.begin(), h_got.end() - 1), h_want) << LevelName(level) << " clamp " << clamp;
                ASSERT_EQ(h_got.back(), kSentinel);
            }

            std::vector<int32_t> map(static_cast<size_t>(count));
            for (auto& m : map) m = int32_t(rng() % 80);
            std::vector<TColor32> g_got(static_cast<size_t>(count) + 1, kSentinel), g_want(static_cast<size_t>(count));
            NearestRow(rows[0].data(), map.data(), count, g_got.data());
            NearestRowPlain(rows[0].data(), map.data(), count, g_want.data());
            ASSERT_EQ(std::vector<TColor32>(g_got.begin(), g_got.end() - 1), g_want);
            ASSERT_EQ(g_got.back(), kSentinel);
        }
    }
}

// The vertical pass of several destination rows at once (where the level has
// it) against the plain pass a row at a time: grids of one to three fours of
// rows, up to 16 destination rows with zero weights outside random runs,
// weights that are all bytes or need the split, paired and not; and the
// arguments it must decline, having written nothing.
TEST(StretchRoutines, VerticalPassOfSeveralRowsEqualsPlain) {
    std::mt19937 rng(31);
    std::vector<std::vector<TColor32>> source(12, std::vector<TColor32>(90));
    for (auto& r : source)
        for (auto& p : r) p = rng();
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        if (ResampleVerticalRows == nullptr) continue;
        for (int n = 0; n < 300; ++n) {
            const int32_t quads = 1 + n % 4, rows_n = 1 + int32_t(rng() % 16), count = 1 + int32_t(rng() % 80);
            const int32_t range = n % 3 == 0 ? 127 : n % 3 == 1 ? 16383 : 300;
            const bool paired = n % 2 == 0, declines = quads > 3 || count < 16;
            std::vector<const TColor32*> grid(size_t(4 * quads));
            for (auto& r : grid) r = source[rng() % 12].data() + rng() % 8;
            std::vector<int32_t> weights(size_t(4 * quads * rows_n), 0);
            for (int32_t g = 0; g < rows_n; ++g) {
                const int32_t lo = int32_t(rng() % uint32_t(4 * quads));
                const int32_t hi = lo + int32_t(rng() % uint32_t(4 * quads - lo));
                for (int32_t r = lo; r <= hi; ++r)
                    weights[size_t(g * 4 * quads + r)] = int32_t(rng() % uint32_t(2 * range + 1)) - range;
            }
            const size_t stride = 4 * size_t(count) + 8;
            std::vector<int32_t> got(stride * size_t(rows_n), int32_t(kSentinel));
            const bool done =
                ResampleVerticalRows(grid.data(), quads, weights.data(), rows_n, count, paired, got.data(), stride);
            ASSERT_EQ(done, !declines);
            for (int32_t g = 0; g < rows_n; ++g) {
                std::vector<int32_t> want(4 * size_t(count), int32_t(kSentinel));
                if (!declines) {
                    ResampleVerticalPlain(grid.data(), &weights[size_t(g * 4 * quads)], 4 * quads, count, want.data());
                    if (paired) std::transform(want.begin(), want.end(), want.begin(), PairedSum);
                }
                ASSERT_EQ(std::vector<int32_t>(got.begin() + g * stride, got.begin() + g * stride + 4 * count), want)
                    << LevelName(level) << " case " << n << " row " << g;
                ASSERT_EQ(got[g * stride + 4 * count], int32_t(kSentinel));
            }
        }
        // Weights past what splits into bytes are declined.
        std::vector<const TColor32*> grid(4, source[0].data());
        std::vector<int32_t> weights{16384, 0, 0, 0}, sums(64, 0);
        EXPECT_FALSE(ResampleVerticalRows(grid.data(), 1, weights.data(), 1, 16, false, sums.data(), 64));
    }
}

// The paired horizontal pass (where the level has one) against the plain pass
// on the same values: sums and weights at the edges of what pairs exactly,
// random tables, and tables whose middle repeats every P outputs one column
// on (an enlargement by P) or every output Q columns on (a shrink by Q), with
// the repeating run anywhere in the row and of any length, so that its
// kernel's blocks and the pixels around them meet.
TEST(StretchRoutines, PairedHorizontalPassEqualsPlain) {
    std::mt19937 rng(29);
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        if (ResampleHorizontalPairs == nullptr) continue;
        for (int n = 0; n < 400; ++n) {
            // Enlarging by 1, 2, 4, 8; shrinking by 2 to 5; no period.
            const int32_t kind = n % 6;
            const int32_t phases = kind == 5 ? 0 : kind == 4 ? 1 : 1 << kind;
            const int32_t shift = kind == 4 ? 2 + int32_t(rng() % 4) : 1;
            const int32_t taps = 1 + int32_t(rng() % (phases == 0 ? 30 : kind == 4 ? 34 : 12)),
                          stride = (taps + 3) & ~3;
            const int32_t count = 1 + int32_t(rng() % 200), span = shift * count + taps + 8;
            std::vector<int32_t> sums(4 * size_t(span + stride + 32), 0);
            for (int32_t i = 0; i < 4 * span; ++i)
                sums[i] = n % 7 == 0 ? (rng() % 2 ? (1 << 20) - 1 : -(1 << 20)) : int32_t(rng() % 400000) - 120000;
            auto weight = [&] {
                return n % 7 == 1 ? (rng() % 2 ? 1023 : -1024) : int32_t(rng() % 1200) - 400;
            };
            std::vector<int32_t> starts(static_cast<size_t>(count)), weights(size_t(count) * stride, 0);
            for (int32_t i = 0; i < count; ++i) {
                starts[i] = int32_t(rng() % uint32_t(span - taps + 1));
                for (int32_t k = 0; k < taps; ++k) weights[i * stride + k] = weight();
            }
            TResamplePeriod period;
            if (phases != 0) {
                period.Phases = phases;
                period.Shift = shift;
                period.First = int32_t(rng() % uint32_t(count));
                period.Count = int32_t(rng() % uint32_t(count - period.First + 1)) / phases * phases;
                const int32_t base = int32_t(rng() % 4);
                for (int32_t i = period.First; i < period.First + period.Count; ++i) {
                    const int32_t r = (i - period.First) % phases;
                    starts[i] = base + r / 2 + (i - period.First) / phases * shift;
                    // Zero weights at the clusters' ends, as the filters give
                    // them, in every third case.
                    if (i < period.First + phases && n % 3 == 0) weights[i * size_t(stride) + (r % 2 ? 0 : taps - 1)] = 0;
                    if (i >= period.First + phases)
                        std::copy_n(&weights[(i - phases) * size_t(stride)], stride, &weights[i * size_t(stride)]);
                }
            }
            std::vector<int32_t> paired_sums(sums.size()), paired_weights(weights.size());
            std::transform(sums.begin(), sums.end(), paired_sums.begin(), PairedSum);
            std::transform(weights.begin(), weights.end(), paired_weights.begin(), PairedWeight);
            SpreadPhases(starts.data(), paired_weights.data(), taps, stride, period);
            for (bool clamp : {false, true}) {
                std::vector<TColor32> got(static_cast<size_t>(count) + 1, kSentinel), want(static_cast<size_t>(count));
                ResampleHorizontalPairs(paired_sums.data(), starts.data(), paired_weights.data(), taps, stride, count,
                                        clamp, period, got.data());
                ResampleHorizontalPlain(sums.data(), starts.data(), weights.data(), taps, stride, count, clamp,
                                        want.data());
                ASSERT_EQ(std::vector<TColor32>(got.begin(), got.end() - 1), want)
                    << LevelName(level) << " case " << n << " phases " << phases << " shift " << shift << " clamp "
                    << clamp;
                ASSERT_EQ(got.back(), kSentinel);
            }
        }
    }
}
