// The block transfer: clip once, pick one routine for the whole call, walk the
// rows. A transfer of a bitmap onto itself gives the picture as it was before
// the call, whatever the overlap: rows run away from the overlap and a row
// that overlaps itself goes through a small stack buffer.
#include "compose/transfer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "blend/blend.h"

namespace picture {
namespace {

// Runs EMMS when the transfer ends, also when it is left by an error.
struct TEmmsGuard {
    ~TEmmsGuard() { EMMS(); }
};

// Rectangles in 64-bit coordinates, so that large offsets cannot wrap.
struct TRect64 {
    int64_t Left, Top, Right, Bottom;
};

TRect64 Widen(const TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

TRect64 Intersect(const TRect64& A, const TRect64& B) {
    return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
            std::min(A.Bottom, B.Bottom)};
}

bool IsEmpty(const TRect64& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Pixels per chunk of a row that overlaps itself.
constexpr int32_t kOverlapChunk = 256;

// Calls Row(src, dst, count) for every row of the block, in an order that never
// reads a pixel the same call has already written.
template <typename RowFn>
void ForEachRow(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, int32_t SrcX, int32_t SrcY, RowFn&& Row) {
    const int32_t w = DstRect.Right - DstRect.Left;
    const int32_t h = DstRect.Bottom - DstRect.Top;
    const bool same = Src == Dst;
    const bool bottom_up = same && DstRect.Top > SrcY;
    const int32_t shift = DstRect.Left - SrcX;
    const bool row_overlaps_itself = same && DstRect.Top == SrcY && shift != 0 && (shift < 0 ? -shift : shift) < w;
    for (int32_t k = 0; k < h; ++k) {
        const int32_t y = bottom_up ? h - 1 - k : k;
        const TColor32* s = Src->GetPixelPtr(SrcX, SrcY + y);
        TColor32* d = Dst->GetPixelPtr(DstRect.Left, DstRect.Top + y);
        if (!row_overlaps_itself) {
            Row(s, d, w);
            continue;
        }
        // Shifting right: chunks from the right end, each read before any
        // write reaches it; shifting left: chunks from the left end.
        TColor32 buffer[kOverlapChunk];
        if (shift > 0) {
            for (int32_t end = w; end > 0;) {
                const int32_t n = std::min(kOverlapChunk, end);
                const int32_t start = end - n;
                std::memcpy(buffer, s + start, static_cast<size_t>(n) * sizeof(TColor32));
                Row(buffer, d + start, n);
                end = start;
            }
        } else {
            for (int32_t start = 0; start < w;) {
                const int32_t n = std::min(kOverlapChunk, w - start);
                std::memcpy(buffer, s + start, static_cast<size_t>(n) * sizeof(TColor32));
                Row(buffer, d + start, n);
                start += n;
            }
        }
    }
}

}  // namespace

void CheckTransferBitmaps(TBitmap32* Dst, TBitmap32* Src) {
    if (Dst == nullptr || Dst->Empty()) throw ETransformError("Destination bitmap is nil or empty");
    if (Src == nullptr || Src->Empty()) throw ETransformError("Source bitmap is nil or empty");
}

void BlockTransfer(TBitmap32* Dst, int32_t DstX, int32_t DstY, TRect DstClip, TBitmap32* Src, TRect SrcRect,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback) {
    // An empty source draws nothing; a nil one is reported by the check.
    if (Src != nullptr && Src->Empty()) return;
    CheckTransferBitmaps(Dst, Src);
    if (CombineOp == dmCustom && !CombineCallback) CombineOp = dmOpaque;
    if (CombineOp == dmBlend && Src->MasterAlpha() == 0) return;

    // The offset uses the source origin as passed in, so clipping only removes
    // pixels and never shifts the picture.
    const int64_t dx = int64_t{DstX} - SrcRect.Left;
    const int64_t dy = int64_t{DstY} - SrcRect.Top;
    const TRect64 clip = Intersect(Widen(DstClip), Widen(Dst->BoundsRect()));
    const TRect64 src = Intersect(Widen(SrcRect), Widen(Src->BoundsRect()));
    const TRect64 moved{src.Left + dx, src.Top + dy, src.Right + dx, src.Bottom + dy};
    const TRect64 d = Intersect(clip, moved);
    if (IsEmpty(clip) || IsEmpty(src) || IsEmpty(d)) return;

    // d lies inside the destination and d moved back inside the source.
    const TRect dst_rect{static_cast<int32_t>(d.Left), static_cast<int32_t>(d.Top), static_cast<int32_t>(d.Right),
                         static_cast<int32_t>(d.Bottom)};
    TEmmsGuard emms;
    TransferBlock(Dst, dst_rect, Src, static_cast<int32_t>(d.Left - dx), static_cast<int32_t>(d.Top - dy), CombineOp,
                  CombineCallback);
}

void TransferBlock(TBitmap32* Dst, const TRect& DstRect, TBitmap32* Src, int32_t SrcX, int32_t SrcY,
                   TDrawMode CombineOp, const TPixelCombineEvent& CombineCallback) {
    assert(Dst && Src);
    assert(DstRect.Left >= 0 && DstRect.Top >= 0 && DstRect.Right <= Dst->Width() && DstRect.Bottom <= Dst->Height());
    assert(SrcX >= 0 && SrcY >= 0 && SrcX + (DstRect.Right - DstRect.Left) <= Src->Width() &&
           SrcY + (DstRect.Bottom - DstRect.Top) <= Src->Height());
    if (IsRectEmpty(DstRect)) return;
    if (CombineOp == dmCustom && !CombineCallback) CombineOp = dmOpaque;

    switch (CombineOp) {
        case dmOpaque:
            // The source pixels, alpha included, replace the destination's.
            ForEachRow(Dst, DstRect, Src, SrcX, SrcY, [](const TColor32* s, TColor32* d, int32_t n) {
                std::memmove(d, s, static_cast<size_t>(n) * sizeof(TColor32));
            });
            break;
        case dmBlend: {
            // One lookup per call; a stored master alpha above 255 blends at full strength.
            const uint32_t master = Src->MasterAlpha();
            const TCombineMode mode = Src->CombineMode();
            if (master >= 255) {
                const TPixelLineOp line = BLEND_LINE[mode];
                ForEachRow(Dst, DstRect, Src, SrcX, SrcY,
                           [line](const TColor32* s, TColor32* d, int32_t n) { line(s, d, n); });
            } else {
                const TPixelLineWeightOp line = BLEND_LINE_EX[mode];
                ForEachRow(Dst, DstRect, Src, SrcX, SrcY,
                           [line, master](const TColor32* s, TColor32* d, int32_t n) { line(s, d, n, master); });
            }
            break;
        }
        case dmCustom: {
            const TColor32 master = Src->MasterAlpha();
            ForEachRow(Dst, DstRect, Src, SrcX, SrcY,
                       [&CombineCallback, master](const TColor32* s, TColor32* d, int32_t n) {
                           for (int32_t i = 0; i < n; ++i) CombineCallback(s[i], d[i], master);
                       });
            break;
        }
    }
}

}  // namespace picture
