// LinearEnlarge: bilinear interpolation between each destination pixel's
// four nearest source pixels, through StretchLinearMix.
#include <vector>

#include "transform/resamplers.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace picture {
namespace {

struct TLinearAxis {
    std::vector<int32_t> Pos;     // left (upper) pixel of each pair
    std::vector<uint32_t> Weight;  // weight of that pixel, 0..256, as w * 65537
};

// The entries of clip positions ClipLo..ClipHi on an axis with source range
// SrcLo..SrcHi inside a bitmap of extent Limit and destination extent DstLo..DstHi.
TLinearAxis MakeLinearAxis(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                           int32_t SrcHi, int32_t Limit) {
    const int64_t src_w = int64_t{SrcHi} - SrcLo;
    const int64_t dst_w = int64_t{DstHi} - DstLo;
    const int32_t n = ClipHi - ClipLo;
    TLinearAxis axis;
    axis.Pos.resize(static_cast<size_t>(n));
    axis.Weight.resize(static_cast<size_t>(n));
    // With end points mapped onto end points, an extent of 1 has no ratio: its
    // one pixel takes the centre source pixel.
    const bool single = !FullEdge && dst_w == 1;
    const float scale = FullEdge ? MappingRatio(src_w, dst_w) : single ? 0.0f : MappingRatio(src_w - 1, dst_w - 1);
    for (int32_t i = 0; i < n; ++i) {
        const TMapFloat d = TMapFloat(int64_t{ClipLo} + i - DstLo);
        TMapFloat t;
        if (single)
            t = TMapFloat((int64_t{SrcLo} + SrcHi - 1) / 2);
        else if (FullEdge)
            t = TMapFloat(SrcLo) - 0.5L + (d + 0.5L) * TMapFloat(scale);
        else
            t = TMapFloat(SrcLo) + d * TMapFloat(scale);
        if (t < 0) t = 0;
        if (t > TMapFloat(Limit - 1)) t = TMapFloat(Limit - 1);
        const int64_t pos = FloorToInt(t);
        const int64_t w = 256 - RoundHalfEven((t - std::trunc(t)) * 256);
        axis.Pos[i] = static_cast<int32_t>(pos);
        axis.Weight[i] = static_cast<uint32_t>(w) * 65537u;
    }
    // A pair starting on the last source pixel would reach past the source
    // range: start it one lower and let its right pixel count fully.
    for (int32_t i = n - 1; i >= 0 && axis.Pos[i] + 1 == SrcHi; --i) {
        --axis.Pos[i];
        axis.Weight[i] = 0;
    }
    return axis;
}

}  // namespace

void LinearEnlarge(const TStretchJob& Job) {
    const TLinearAxis columns = MakeLinearAxis(Job.DstRect.Left, Job.DstRect.Right, Job.Clip.Left, Job.Clip.Right,
                                               Job.SrcRect.Left, Job.SrcRect.Right, Job.Src->Width());
    const TLinearAxis rows = MakeLinearAxis(Job.DstRect.Top, Job.DstRect.Bottom, Job.Clip.Top, Job.Clip.Bottom,
                                            Job.SrcRect.Top, Job.SrcRect.Bottom, Job.Src->Height());
    const TStretchLinearRow mix = StretchLinearRow;
    TRowOutput output(Job);
    for (int32_t k = 0; k < Job.ClipH(); ++k) {
        const int32_t y = Job.Clip.Top + k;
        const int32_t sy = rows.Pos[k];
        mix(Job.Src->ScanLine(sy), Job.Src->ScanLine(sy + 1), columns.Pos.data(), columns.Weight.data(),
            rows.Weight[k], Job.ClipW(), output.Target(y));
        output.Commit(y);
    }
}

}  // namespace picture
