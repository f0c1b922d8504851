// NearestStretch: every destination pixel takes one source pixel. Opaque rows
// that map to the source row of the row above are copied down instead of
// being gathered again; blending and custom modes work on whole gathered rows.
#include <vector>

#include "blend/blend.h"
#include "platform/base/errors.h"
#include "transform/resamplers.h"
#include "transform/stretch_filters.h"
#include "transform/stretch_routines.h"

namespace picture {
namespace {

// Source position of destination offset D on an axis with source range
// SrcLo..SrcHi and destination extent DstW.
class TNearestAxis {
public:
    TNearestAxis(int32_t SrcLo, int32_t SrcHi, int64_t DstW) : lo_(SrcLo), hi_(SrcHi), dst_w_(DstW) {
        const int64_t src_w = int64_t{SrcHi} - SrcLo;
        if (DstW >= 2) ratio_ = FullEdge ? MappingRatio(src_w, DstW) : MappingRatio(src_w - 1, DstW - 1);
    }
    int32_t Map(int64_t D) const {
        if (dst_w_ < 2) return static_cast<int32_t>((int64_t{lo_} + hi_ - 1) / 2);
        if (FullEdge) return static_cast<int32_t>(TruncToInt(TMapFloat(D) * ratio_ + TMapFloat(lo_)));
        return static_cast<int32_t>(RoundHalfEven(TMapFloat(lo_) + TMapFloat(D) * ratio_));
    }
    // A map must start at or right of the low edge and end left of the high one.
    void Check(int32_t First, int32_t Last) const {
        if (First < lo_ || Last >= hi_) throw platform::EAssertionFailed("Assertion failure");
    }

private:
    int32_t lo_, hi_;
    int64_t dst_w_;
    float ratio_ = 0.0f;
};

}  // namespace

void NearestStretch(const TStretchJob& Job) {
    const int32_t w = Job.ClipW();
    const TNearestAxis columns(Job.SrcRect.Left, Job.SrcRect.Right, Job.DstW());
    std::vector<int32_t> map(static_cast<size_t>(w));
    for (int32_t i = 0; i < w; ++i) map[i] = columns.Map(int64_t{Job.Clip.Left} + i - Job.DstRect.Left);
    columns.Check(map.front(), map.back());

    const TNearestAxis rows(Job.SrcRect.Top, Job.SrcRect.Bottom, Job.DstH());
    auto row_of = [&](int32_t Y) { return rows.Map(int64_t{Y} - Job.DstRect.Top); };
    rows.Check(row_of(Job.Clip.Top), row_of(Job.Clip.Bottom - 1));

    TBitmap32* dst = Job.Dst;
    const TBitmap32* src = Job.Src;
    const TNearestRow gather = NearestRow;
    if (Job.Mode == dmOpaque) {
        int32_t previous = -1;
        for (int32_t y = Job.Clip.Top; y < Job.Clip.Bottom; ++y) {
            const int32_t sy = row_of(y);
            TColor32* d = dst->PixelPtr(Job.Clip.Left, y);
            if (y > Job.Clip.Top && sy == previous)
                MoveLongword(d - dst->Width(), d, w);
            else
                gather(src->ScanLine(sy), map.data(), w, d);
            previous = sy;
        }
        return;
    }

    std::vector<TColor32> row(static_cast<size_t>(w));
    const uint32_t master = src->MasterAlpha();
    const TCombineMode mode = src->CombineMode();
    int32_t previous = -1;
    for (int32_t y = Job.Clip.Top; y < Job.Clip.Bottom; ++y) {
        EMMS();  // the source row is computed in floating point
        const int32_t sy = row_of(y);
        if (sy != previous) gather(src->ScanLine(sy), map.data(), w, row.data());
        previous = sy;
        TColor32* d = dst->PixelPtr(Job.Clip.Left, y);
        if (Job.Mode == dmBlend) {
            if (master < 255)
                BLEND_LINE_EX[mode](row.data(), d, w, master);
            else
                BLEND_LINE[mode](row.data(), d, w);
        } else {
            for (int32_t i = 0; i < w; ++i) (*Job.Callback)(row[i], d[i], master);
        }
    }
}

}  // namespace picture
