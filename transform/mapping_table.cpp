// MakeMappingTable: the cluster of each destination position, from the filter
// kernel centred on the position's source coordinate; and its dense form.
#include "transform/mapping_table.h"

#include <algorithm>
#include <limits>

#include "platform/errors.h"
#include "transform/stretch_filters.h"

namespace picture {

TMappingTable MakeMappingTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                               int32_t SrcHi, TStretchFilter Filter) {
    TMappingTable table;
    if (SrcHi == SrcLo) return table;
    table.resize(static_cast<size_t>(ClipHi - ClipLo));
    const int64_t src_w = int64_t{SrcHi} - SrcLo;
    const int64_t dst_w = int64_t{DstHi} - DstLo;
    if (src_w == 1) {
        for (auto& cluster : table) cluster.assign(1, TClusterEntry{SrcLo, 256});
        return table;
    }
    const float scale = FullEdge ? MappingRatio(dst_w, src_w) : MappingRatio(dst_w - 1, src_w - 1);
    if (scale == 0.0f) {
        if (table.size() != 1) throw platform::EAssertionFailed("Assertion failure");
        table[0].assign(1, TClusterEntry{static_cast<int32_t>((int64_t{SrcHi} + SrcLo) / 2), 256});
        return table;
    }
    const TMapFloat s = scale;
    const int32_t h = FilterHalfWidth(Filter);
    const bool enlarge = scale >= 1.0f;
    const TMapFloat reach = enlarge ? TMapFloat(h) : TMapFloat(h) / s;
    for (size_t i = 0; i < table.size(); ++i) {
        const TMapFloat d = TMapFloat(int64_t(i) + ClipLo - DstLo);
        const TMapFloat c = FullEdge ? TMapFloat(SrcLo) - 0.5L + (d + 0.5L) / s : TMapFloat(SrcLo) + d / s;
        TCluster& cluster = table[i];
        const int64_t j_lo = FloorToInt(c - reach);
        const int64_t j_hi = CeilToInt(c + reach);
        for (int64_t j = j_lo; j <= j_hi; ++j) {
            int64_t w;
            if (enlarge) {
                w = RoundHalfEven(TMapFloat(FilterKernel(Filter, static_cast<float>(c - TMapFloat(j)))) * 256);
            } else {
                const float k = FilterKernel(Filter, static_cast<float>(s * (c - TMapFloat(j))));
                w = RoundHalfEven(TMapFloat(k) * 256 * s);
            }
            if (w != 0) {
                const int64_t pos = std::clamp<int64_t>(j, SrcLo, int64_t{SrcHi} - 1);
                cluster.push_back(TClusterEntry{static_cast<int32_t>(pos), static_cast<int32_t>(w)});
            }
        }
        if (cluster.empty()) cluster.push_back(TClusterEntry{static_cast<int32_t>(FloorToInt(c)), 256});
        int32_t sum = 0;
        for (const auto& e : cluster) sum += e.Weight;
        if (sum != 256) cluster[(cluster.size() - 1) / 2].Weight += 256 - sum;
    }
    return table;
}

TDenseTable MakeDenseTable(const TMappingTable& Table) {
    TDenseTable dense;
    if (Table.empty()) return dense;
    dense.Lo = std::numeric_limits<int32_t>::max();
    dense.Hi = std::numeric_limits<int32_t>::min();
    dense.Start.resize(Table.size());
    for (size_t i = 0; i < Table.size(); ++i) {
        int32_t lo = Table[i][0].Pos, hi = lo;
        for (const auto& e : Table[i]) {
            lo = std::min(lo, e.Pos);
            hi = std::max(hi, e.Pos);
        }
        dense.Start[i] = lo;
        dense.Taps = std::max(dense.Taps, hi - lo + 1);
        dense.Lo = std::min(dense.Lo, lo);
        dense.Hi = std::max(dense.Hi, hi);
    }
    dense.Stride = (dense.Taps + 3) & ~3;
    dense.Weights.assign(Table.size() * static_cast<size_t>(dense.Stride), 0);
    for (size_t i = 0; i < Table.size(); ++i) {
        int32_t* w = &dense.Weights[i * static_cast<size_t>(dense.Stride)];
        for (const auto& e : Table[i]) w[e.Pos - dense.Start[i]] += e.Weight;
    }
    for (int32_t w : dense.Weights)
        if (w < -32768 || w > 32767) dense.Fits16 = false;
    return dense;
}

}  // namespace picture
