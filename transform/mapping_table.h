// Mapping tables of filtered resampling: for one axis, one cluster of
// (source position, weight) entries per destination position of the clipped
// range. Weights are in 1/256 units and those of a cluster add up to 256.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/bitmap32.h"

namespace picture {

struct TClusterEntry {
    int32_t Pos;     // absolute source position
    int32_t Weight;  // 1/256 units
    friend bool operator==(const TClusterEntry&, const TClusterEntry&) = default;
};
using TCluster = std::vector<TClusterEntry>;
using TMappingTable = std::vector<TCluster>;

// The table of one axis: destination rectangle DstLo..DstHi, clipped range
// ClipLo..ClipHi inside it, source range SrcLo..SrcHi, under FullEdge.
TMappingTable MakeMappingTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                               int32_t SrcHi, TStretchFilter Filter);

// The table of the same arguments with every cluster spread over consecutive
// positions (built without a vector per cluster): the weights of entries at
// one position are added (an exact change of the sums), every cluster starts
// at Start[i] and holds Taps weights, zero-filled, at Weights[i * Stride].
// Stride is Taps rounded up to a multiple of 4, so packed code may read four
// weights at a time. Lo..Hi spans the positions of all clusters. Empty (no
// Start) when the table is.
struct TDenseTable {
    int32_t Lo = 0;
    int32_t Hi = -1;
    int32_t Taps = 0;
    int32_t Stride = 0;
    std::vector<int32_t> Start;
    std::vector<int32_t> Weights;
    // Whether every weight fits in 16 bits (the packed passes multiply in 16-bit lanes).
    bool Fits16 = true;
};
TDenseTable MakeDenseTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                           int32_t SrcHi, TStretchFilter Filter);

}  // namespace picture
