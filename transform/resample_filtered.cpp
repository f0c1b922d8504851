// FilteredResample: a separable filter through two mapping tables. For each
// destination row the vertical pass sums the row's source rows, per source
// column, into 32-bit channel sums; the horizontal pass then sums those per
// destination column. All of it is integer arithmetic, so the order of the
// sums cannot change a bit.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "transform/mapping_table.h"
#include "transform/resamplers.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace picture {

namespace {
constexpr int32_t kRowGroup = 8;       // destination rows per group
constexpr int32_t kColumnBlock = 256;  // source columns per block (a multiple of every vector width)
constexpr int32_t kGridQuads = 3;      // the most fours of source rows a group goes through ResampleVerticalRows with

// Whether the horizontal pass may run on paired values: every column weight
// in -1024..1023 and every vertical sum below 2^20 in magnitude (255 times
// the largest sum of a row cluster's weight magnitudes; so every row weight
// fits 16 bits).
bool PairsFit(const TDenseTable& Rows, const TDenseTable& Columns) {
    for (int32_t w : Columns.Weights)
        if (w < -1024 || w > 1023) return false;
    for (size_t i = 0; i < Rows.Start.size(); ++i) {
        int64_t magnitude = 0;
        for (int32_t k = 0; k < Rows.Stride; ++k)
            magnitude += std::abs(static_cast<int64_t>(Rows.Weights[i * static_cast<size_t>(Rows.Stride) + k]));
        if (255 * magnitude >= (int64_t{1} << 20)) return false;
    }
    return true;
}

// The longest run of outputs of the column table that repeats every P
// outputs Q source columns further on, for the whole factors the paired pass
// has kernels for: the middle of an enlargement by 2, 4 or 8 or of a filter
// at the same width (Q 1), or of a shrink by Q (P 1). The edges, where
// clusters are cut, differ. Count is a multiple of P.
TResamplePeriod FindPeriod(const TDenseTable& Columns) {
    TResamplePeriod best;
    const auto n = static_cast<int32_t>(Columns.Start.size());
    const auto stride = static_cast<size_t>(Columns.Stride);
    // The shrink factor, if any, is the step between two middle clusters.
    const int32_t step = n >= 2 ? Columns.Start[n / 2] - Columns.Start[n / 2 - 1] : 0;
    std::vector<std::pair<int32_t, int32_t>> candidates{{1, 1}, {2, 1}, {4, 1}, {8, 1}};
    if (step >= 2) candidates.emplace_back(1, step);
    for (const auto& candidate : candidates) {
        const int32_t p = candidate.first, q = candidate.second;
        auto repeats = [&](int32_t i) {  // output i + p is output i moved q columns on
            return Columns.Start[i + p] == Columns.Start[i] + q &&
                   std::equal(&Columns.Weights[i * stride], &Columns.Weights[(i + 1) * stride],
                              &Columns.Weights[(i + p) * stride]);
        };
        for (int32_t i = 0; i + p < n;) {
            if (!repeats(i)) {
                ++i;
                continue;
            }
            int32_t end = i;  // repeats(i .. end - 1)
            while (end + p < n && repeats(end)) ++end;
            const int32_t count = (end + p - i) / p * p;
            if (count > best.Count) best = {i, p, q, count};
            i = end;
        }
    }
    return best;
}
}  // namespace

void FilteredResample(const TStretchJob& Job, TStretchFilter Filter) {
    TDenseTable columns = MakeDenseTable(Job.DstRect.Left, Job.DstRect.Right, Job.Clip.Left, Job.Clip.Right,
                                         Job.SrcRect.Left, Job.SrcRect.Right, Filter);
    const TDenseTable rows = MakeDenseTable(Job.DstRect.Top, Job.DstRect.Bottom, Job.Clip.Top, Job.Clip.Bottom,
                                            Job.SrcRect.Top, Job.SrcRect.Bottom, Filter);
    if (columns.Start.empty() || rows.Start.empty()) return;

    // The sums buffer spans every source column any column cluster touches
    // (not only the first and last cluster's ends: a cluster between them can
    // reach further), plus zeros a packed pass may read past a cluster's end
    // and 32 columns more a kernel may load without using.
    const int32_t span = columns.Hi - columns.Lo + 1;
    const size_t sums_size = 4 * static_cast<size_t>(span + columns.Stride + 32);
    for (int32_t& start : columns.Start) start -= columns.Lo;

    // The packed vertical pass multiplies in 16-bit lanes; tables with larger
    // weights (only from extreme shrinking) take the plain pass. Where the
    // level has them and the tables fit them (such tables fit 16 bits), the
    // paired forms run instead: the vertical pass gives its sums paired, and
    // the weights are paired once here.
    const bool paired = ResampleHorizontalPairs != nullptr && PairsFit(rows, columns);
    const TResampleVertical vertical = paired ? ResampleVerticalPairs
                                       : rows.Fits16 ? ResampleVertical
                                                     : ResampleVerticalPlain;
    const TResampleHorizontal horizontal = ResampleHorizontal;
    const bool clamp = FilterNeedsClamp(Filter);
    std::vector<int32_t> pair_weights;
    TResamplePeriod period;
    if (paired) {
        pair_weights.resize(columns.Weights.size());
        std::transform(columns.Weights.begin(), columns.Weights.end(), pair_weights.begin(), PairedWeight);
        period = FindPeriod(columns);
        SpreadPhases(columns.Start.data(), pair_weights.data(), columns.Taps, columns.Stride, period);
    }

    // Destination rows go in groups, and the vertical pass of a group walks
    // the source in blocks of columns, every row of the group per block: the
    // source rows neighbouring destination rows share stay in the cache
    // instead of being read again for each destination row.
    const int32_t group = std::min(kRowGroup, Job.ClipH());
    std::vector<int32_t> sums(sums_size * static_cast<size_t>(group), 0);
    std::vector<const TColor32*> first(static_cast<size_t>(rows.Taps) * group);
    std::vector<const TColor32*> shifted(static_cast<size_t>(std::max(rows.Taps, 4 * kGridQuads)));
    // A group whose source rows all lie in a few fours (enlarging) can go
    // through ResampleVerticalRows: every row of the group weighted over that
    // grid of rows, zero where it has no weight.
    std::vector<const TColor32*> grid(4 * kGridQuads);
    std::vector<int32_t> grid_weights(4 * kGridQuads * static_cast<size_t>(group));
    TRowOutput output(Job);
    for (int32_t k0 = 0; k0 < Job.ClipH(); k0 += group) {
        const int32_t n = std::min(group, Job.ClipH() - k0);
        // Rows past a short cluster's end carry weight 0; they point at a row
        // inside the source so that nothing outside it is read.
        for (int32_t g = 0; g < n; ++g)
            for (int32_t t = 0; t < rows.Taps; ++t)
                first[static_cast<size_t>(g) * rows.Taps + t] =
                    Job.Src->PixelPtr(columns.Lo, std::min(rows.Start[k0 + g] + t, rows.Hi));
        const int32_t grid_lo = *std::min_element(&rows.Start[k0], &rows.Start[k0] + n);
        const int32_t grid_hi = *std::max_element(&rows.Start[k0], &rows.Start[k0] + n) + rows.Taps;
        const int32_t grid_quads = (grid_hi - grid_lo + 3) / 4;
        // Worth it where no row sums more fours on the grid than its own
        // fours: the loads and interleaving are saved, the multiply-adds not.
        int32_t grid_work = 0;
        for (int32_t g = 0; g < n; ++g) {
            const int32_t offset = rows.Start[k0 + g] - grid_lo;
            grid_work += (offset + rows.Taps - 1) / 4 - offset / 4 + 1;
        }
        const bool by_grid = ResampleVerticalRows != nullptr && vertical != ResampleVerticalPlain &&
                             grid_quads <= kGridQuads && grid_work <= n * ((rows.Taps + 3) / 4);
        if (by_grid) {
            for (int32_t r = 0; r < 4 * grid_quads; ++r)
                grid[r] = Job.Src->PixelPtr(columns.Lo, std::min(grid_lo + r, rows.Hi));
            std::fill(grid_weights.begin(), grid_weights.end(), 0);
            for (int32_t g = 0; g < n; ++g)
                for (int32_t t = 0; t < rows.Taps; ++t)
                    grid_weights[static_cast<size_t>(g) * 4 * grid_quads + rows.Start[k0 + g] - grid_lo + t] =
                        rows.Weights[static_cast<size_t>(k0 + g) * rows.Stride + t];
        }
        // A last piece under 16 columns joins the block before it (the
        // packed passes sum 16 columns per step).
        for (int32_t x = 0, count = 0; x < span; x += count) {
            count = span - x < kColumnBlock + 16 ? span - x : kColumnBlock;
            if (by_grid) {
                for (int32_t r = 0; r < 4 * grid_quads; ++r) shifted[r] = grid[r] + x;
                if (ResampleVerticalRows(shifted.data(), grid_quads, grid_weights.data(), n, count, paired,
                                         &sums[4 * static_cast<size_t>(x)], sums_size))
                    continue;
            }
            for (int32_t g = 0; g < n; ++g) {
                for (int32_t t = 0; t < rows.Taps; ++t) shifted[t] = first[static_cast<size_t>(g) * rows.Taps + t] + x;
                vertical(shifted.data(), &rows.Weights[static_cast<size_t>(k0 + g) * rows.Stride], rows.Taps, count,
                         &sums[sums_size * g + 4 * static_cast<size_t>(x)]);
            }
        }
        for (int32_t g = 0; g < n; ++g) {
            const int32_t y = Job.Clip.Top + k0 + g;
            if (paired)
                ResampleHorizontalPairs(&sums[sums_size * g], columns.Start.data(), pair_weights.data(),
                                        columns.Taps, columns.Stride, Job.ClipW(), clamp, period, output.Target(y));
            else
                horizontal(&sums[sums_size * g], columns.Start.data(), columns.Weights.data(), columns.Taps,
                           columns.Stride, Job.ClipW(), clamp, output.Target(y));
            output.Commit(y);
        }
    }
}

}  // namespace picture
