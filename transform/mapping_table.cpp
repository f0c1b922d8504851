// MakeMappingTable: the cluster of each destination position, from the filter
// kernel centred on the position's source coordinate; and its dense form.
#include "transform/mapping_table.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/base/errors.h"
#include "transform/stretch_filters.h"

namespace picture {

namespace {

// The clusters of one axis in one run: destination position i's cluster is
// Entries[Offsets[i] .. Offsets[i + 1]).
struct TFlatClusters {
    std::vector<TClusterEntry> Entries;
    std::vector<size_t> Offsets{0};
    size_t size() const { return Offsets.size() - 1; }
    void close() { Offsets.push_back(Entries.size()); }
};

// The last few clusters' weights by the kernel arguments they came from.
// Positions whose source coordinates lie the same distances from their
// source columns (every P-th position of a whole-factor resize, and all of
// them when shrinking by a whole factor) evaluate the kernel at the same
// arguments, bit for bit, and so get the same weights: those are taken from
// here instead of evaluating the kernel again. Other resizes find nothing
// and pay a few comparisons.
class TClusterMemo {
public:
    struct TEntry {
        std::vector<TMapFloat> Args;     // c - j for j = j_lo .. j_hi
        std::vector<TClusterEntry> Out;  // (j - j_lo, weight) after the sum is made 256
    };
    const TEntry* find(const std::vector<TMapFloat>& Args) const {
        for (const TEntry& e : entries_)
            if (e.Args == Args) return &e;
        return nullptr;
    }
    TEntry& next() {
        TEntry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        return e;
    }

private:
    std::array<TEntry, 16> entries_;
    size_t next_ = 0;
};

TFlatClusters MakeClusters(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                           int32_t SrcHi, TStretchFilter Filter) {
    TFlatClusters table;
    if (SrcHi == SrcLo) return table;
    const auto count = static_cast<size_t>(ClipHi - ClipLo);
    const int64_t src_w = int64_t{SrcHi} - SrcLo;
    const int64_t dst_w = int64_t{DstHi} - DstLo;
    if (src_w == 1) {
        for (size_t i = 0; i < count; ++i) {
            table.Entries.push_back(TClusterEntry{SrcLo, 256});
            table.close();
        }
        return table;
    }
    const float scale = FullEdge ? MappingRatio(dst_w, src_w) : MappingRatio(dst_w - 1, src_w - 1);
    if (scale == 0.0f) {
        if (count != 1) throw platform::EAssertionFailed("Assertion failure");
        table.Entries.push_back(TClusterEntry{static_cast<int32_t>((int64_t{SrcHi} + SrcLo) / 2), 256});
        table.close();
        return table;
    }
    const TMapFloat s = scale;
    const int32_t h = FilterHalfWidth(Filter);
    const bool enlarge = scale >= 1.0f;
    const TMapFloat reach = enlarge ? TMapFloat(h) : TMapFloat(h) / s;
    table.Offsets.reserve(count + 1);
    table.Entries.reserve(count * (static_cast<size_t>(2 * reach) + 3));
    TClusterMemo memo;
    std::vector<TMapFloat> args;
    for (size_t i = 0; i < count; ++i) {
        const TMapFloat d = TMapFloat(int64_t(i) + ClipLo - DstLo);
        const TMapFloat c = FullEdge ? TMapFloat(SrcLo) - 0.5L + (d + 0.5L) / s : TMapFloat(SrcLo) + d / s;
        const int64_t j_lo = FloorToInt(c - reach);
        const int64_t j_hi = CeilToInt(c + reach);
        args.clear();
        for (int64_t j = j_lo; j <= j_hi; ++j) args.push_back(c - TMapFloat(j));
        const TClusterMemo::TEntry* known = memo.find(args);
        if (known == nullptr) {
            TClusterMemo::TEntry& e = memo.next();
            e.Args = args;
            e.Out.clear();
            for (size_t k = 0; k < args.size(); ++k) {
                int64_t w;
                if (enlarge) {
                    w = RoundHalfEven(TMapFloat(FilterKernel(Filter, static_cast<float>(args[k]))) * 256);
                } else {
                    const float kv = FilterKernel(Filter, static_cast<float>(s * args[k]));
                    w = RoundHalfEven(TMapFloat(kv) * 256 * s);
                }
                if (w != 0) e.Out.push_back(TClusterEntry{static_cast<int32_t>(k), static_cast<int32_t>(w)});
            }
            if (!e.Out.empty()) {
                int32_t sum = 0;
                for (const auto& o : e.Out) sum += o.Weight;
                if (sum != 256) e.Out[(e.Out.size() - 1) / 2].Weight += 256 - sum;
            }
            known = &e;
        }
        if (known->Out.empty()) {
            table.Entries.push_back(TClusterEntry{static_cast<int32_t>(FloorToInt(c)), 256});
        } else {
            for (const auto& o : known->Out) {
                const int64_t pos = std::clamp<int64_t>(j_lo + o.Pos, SrcLo, int64_t{SrcHi} - 1);
                table.Entries.push_back(TClusterEntry{static_cast<int32_t>(pos), o.Weight});
            }
        }
        table.close();
    }
    return table;
}

}  // namespace

TMappingTable MakeMappingTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                               int32_t SrcHi, TStretchFilter Filter) {
    const TFlatClusters flat = MakeClusters(DstLo, DstHi, ClipLo, ClipHi, SrcLo, SrcHi, Filter);
    TMappingTable table(flat.size());
    for (size_t i = 0; i < flat.size(); ++i)
        table[i].assign(flat.Entries.begin() + static_cast<std::ptrdiff_t>(flat.Offsets[i]),
                        flat.Entries.begin() + static_cast<std::ptrdiff_t>(flat.Offsets[i + 1]));
    return table;
}

TDenseTable MakeDenseTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                           int32_t SrcHi, TStretchFilter Filter) {
    const TFlatClusters flat = MakeClusters(DstLo, DstHi, ClipLo, ClipHi, SrcLo, SrcHi, Filter);
    TDenseTable dense;
    const size_t n = flat.size();
    if (n == 0) return dense;
    auto cluster = [&flat](size_t i) {
        return std::pair(flat.Entries.data() + flat.Offsets[i], flat.Entries.data() + flat.Offsets[i + 1]);
    };
    dense.Lo = std::numeric_limits<int32_t>::max();
    dense.Hi = std::numeric_limits<int32_t>::min();
    dense.Start.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const auto [first, last] = cluster(i);
        int32_t lo = first->Pos, hi = lo;
        for (const TClusterEntry* e = first; e != last; ++e) {
            lo = std::min(lo, e->Pos);
            hi = std::max(hi, e->Pos);
        }
        dense.Start[i] = lo;
        dense.Taps = std::max(dense.Taps, hi - lo + 1);
        dense.Lo = std::min(dense.Lo, lo);
        dense.Hi = std::max(dense.Hi, hi);
    }
    dense.Stride = (dense.Taps + 3) & ~3;
    dense.Weights.assign(n * static_cast<size_t>(dense.Stride), 0);
    for (size_t i = 0; i < n; ++i) {
        int32_t* w = &dense.Weights[i * static_cast<size_t>(dense.Stride)];
        const auto [first, last] = cluster(i);
        for (const TClusterEntry* e = first; e != last; ++e) w[e->Pos - dense.Start[i]] += e->Weight;
    }
    for (int32_t w : dense.Weights)
        if (w < -32768 || w > 32767) dense.Fits16 = false;
    return dense;
}

}  // namespace picture
