// DraftStretch: box averaging for shrinking (each destination pixel is the
// average of the source block it covers); enlarging goes to the linear paths.
#include <vector>

#include "transform/resamplers.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace picture {
namespace {

// Block boundaries along an axis, counted from the first source pixel:
// B(0) = 0, B(1) = Trunc(ratio), B(k) = (k * step) >> 16 for k >= 2, with
// step = Trunc(ratio * 65536). The products are taken in 64 bits, so that
// long axes cannot wrap around (in 32 bits k * step passes 2^32 once k * ratio
// reaches 65,536 pixels, and the blocks would run backwards).
int64_t BlockEdge(int64_t K, float Ratio, int64_t Step) {
    if (K == 0) return 0;
    if (K == 1) return TruncToInt(TMapFloat(Ratio));
    return (K * Step) >> 16;
}

}  // namespace

void DraftStretch(const TStretchJob& Job) {
    const int64_t src_w = Job.SrcW(), src_h = Job.SrcH();
    const int64_t dst_w = Job.DstW(), dst_h = Job.DstH();
    if (src_w < dst_w || src_h < dst_h) {
        if (src_w < 2 || src_h < 2)
            FilteredResample(Job, sfLinear);
        else
            LinearEnlarge(Job);
        return;
    }
    const float sx = MappingRatio(src_w, dst_w);
    const float sy = MappingRatio(src_h, dst_h);
    const int32_t x0 =
        Job.SrcRect.Left + static_cast<int32_t>(TruncToInt(TMapFloat(int64_t{Job.Clip.Left} - Job.DstRect.Left) * sx));
    const int32_t y0 =
        Job.SrcRect.Top + static_cast<int32_t>(TruncToInt(TMapFloat(int64_t{Job.Clip.Top} - Job.DstRect.Top) * sy));
    const int64_t step_x = TruncToInt(TMapFloat(sx) * 65536);
    const int64_t step_y = TruncToInt(TMapFloat(sy) * 65536);

    const int32_t w = Job.ClipW();
    std::vector<int32_t> ends(static_cast<size_t>(w));
    for (int32_t k = 0; k < w; ++k) ends[k] = static_cast<int32_t>(BlockEdge(k + 1, sx, step_x));
    std::vector<uint32_t> scratch(4 * static_cast<size_t>(ends.back()) + 64);

    const TAverageBlockRow average = AverageBlockRow;
    const int32_t stride = Job.Src->Width() * static_cast<int32_t>(sizeof(TColor32));
    TRowOutput output(Job);
    int64_t top = 0;
    for (int32_t k = 1; k <= Job.ClipH(); ++k) {
        const int64_t bottom = BlockEdge(k, sy, step_y);
        const int32_t y = Job.Clip.Top + k - 1;
        average(Job.Src->PixelPtr(x0, y0 + static_cast<int32_t>(top)), stride, static_cast<int32_t>(bottom - top),
                ends.data(), w, scratch.data(), output.Target(y));
        output.Commit(y);
        top = bottom;
    }
}

}  // namespace picture
