// FilteredResample: a separable filter through two mapping tables. For each
// destination row the vertical pass sums the row's source rows, per source
// column, into 32-bit channel sums; the horizontal pass then sums those per
// destination column. All of it is integer arithmetic, so the order of the
// sums cannot change a bit.
#include <algorithm>
#include <vector>

#include "transform/mapping_table.h"
#include "transform/resamplers.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace picture {

void FilteredResample(const TStretchJob& Job, TStretchFilter Filter) {
    const TMappingTable column_table = MakeMappingTable(Job.DstRect.Left, Job.DstRect.Right, Job.Clip.Left,
                                                        Job.Clip.Right, Job.SrcRect.Left, Job.SrcRect.Right, Filter);
    const TMappingTable row_table = MakeMappingTable(Job.DstRect.Top, Job.DstRect.Bottom, Job.Clip.Top,
                                                     Job.Clip.Bottom, Job.SrcRect.Top, Job.SrcRect.Bottom, Filter);
    if (column_table.empty() || row_table.empty()) return;

    // The sums buffer spans every source column any column cluster touches
    // (not only the first and last cluster's ends: a cluster between them can
    // reach further), plus zeros a packed pass may read past a cluster's end.
    TDenseTable columns = MakeDenseTable(column_table);
    const TDenseTable rows = MakeDenseTable(row_table);
    const int32_t span = columns.Hi - columns.Lo + 1;
    std::vector<int32_t> sums(4 * static_cast<size_t>(span + columns.Stride), 0);
    for (int32_t& start : columns.Start) start -= columns.Lo;

    // The packed vertical pass multiplies in 16-bit lanes; tables with larger
    // weights (only from extreme shrinking) take the plain pass.
    const TResampleVertical vertical = rows.Fits16 ? ResampleVertical : ResampleVerticalPlain;
    const TResampleHorizontal horizontal = ResampleHorizontal;
    const bool clamp = FilterNeedsClamp(Filter);

    std::vector<const TColor32*> source_rows(static_cast<size_t>(rows.Taps));
    TRowOutput output(Job);
    for (int32_t k = 0; k < Job.ClipH(); ++k) {
        const int32_t y = Job.Clip.Top + k;
        // Rows past a short cluster's end carry weight 0; they point at a row
        // inside the source so that nothing outside it is read.
        for (int32_t t = 0; t < rows.Taps; ++t)
            source_rows[t] = Job.Src->PixelPtr(columns.Lo, std::min(rows.Start[k] + t, rows.Hi));
        vertical(source_rows.data(), &rows.Weights[static_cast<size_t>(k) * rows.Stride], rows.Taps, span,
                 sums.data());
        horizontal(sums.data(), columns.Start.data(), columns.Weights.data(), columns.Taps, columns.Stride,
                   Job.ClipW(), clamp, output.Target(y));
        output.Commit(y);
    }
}

}  // namespace picture
