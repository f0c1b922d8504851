// Whole-bitmap moves of TBitmap32: rolling the pixel memory, mirroring and
// quarter turns, into a destination or in place; and the plain forms of their
// kernels with the choice of form per call.
//
// Quarter turns go through square tiles so that every cache line read or
// written is used whole; mirrors reverse rows with vector shuffles where the
// processor has them. An empty bitmap moves nothing and tells nobody.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "vector/vector_internal.h"

namespace picture {

namespace vector_detail {

void ReverseCopyPlain(const TColor32* Src, TColor32* Dst, size_t Count) noexcept {
    for (size_t i = 0; i < Count; ++i) Dst[i] = Src[Count - 1 - i];
}

void ReverseInPlacePlain(TColor32* P, size_t Count) noexcept {
    for (size_t i = 0, j = Count; i + 1 < j; ++i) std::swap(P[i], P[--j]);
}

void RotateRegionPlain(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise, int32_t J0,
                       int32_t J1, int32_t I0, int32_t I1) noexcept {
    const ptrdiff_t w = W, h = H;
    for (ptrdiff_t j = J0; j < J1; ++j) {
        TColor32* d = Dst + j * h;
        if (Clockwise) {
            const TColor32* s = Src + (h - 1) * w + j;
            for (ptrdiff_t i = I0; i < I1; ++i) d[i] = s[-i * w];
        } else {
            const TColor32* s = Src + (w - 1 - j);
            for (ptrdiff_t i = I0; i < I1; ++i) d[i] = s[i * w];
        }
    }
}

void RotatePlain(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept {
    // 32 x 32 tiles: 32 source rows of 128 bytes and 32 destination rows of
    // 128 bytes stay in the first-level cache while a tile is turned.
    constexpr int32_t kTile = 32;
    for (int32_t j0 = 0; j0 < W; j0 += kTile)
        for (int32_t i0 = 0; i0 < H; i0 += kTile)
            RotateRegionPlain(Src, W, H, Dst, Clockwise, j0, std::min(j0 + kTile, W), i0, std::min(i0 + kTile, H));
}

void ReverseCopy(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept {
#ifdef VECTOR_X86
    const TBlendLevel level = BoundBlendLevel();
    if (level >= TBlendLevel::AVX2) return ReverseCopyAVX2(Src, Dst, Count, Stream);
    if (level >= TBlendLevel::SSE2) return ReverseCopySSE2(Src, Dst, Count, Stream);
#else
    (void)Stream;
#endif
    ReverseCopyPlain(Src, Dst, Count);
}

void ReverseInPlace(TColor32* P, size_t Count) noexcept {
#ifdef VECTOR_X86
    const TBlendLevel level = BoundBlendLevel();
    if (level >= TBlendLevel::AVX2) return ReverseInPlaceAVX2(P, Count);
    if (level >= TBlendLevel::SSE2) return ReverseInPlaceSSE2(P, Count);
#endif
    ReverseInPlacePlain(P, Count);
}

void Rotate(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept {
#ifdef VECTOR_X86
    const TBlendLevel level = BoundBlendLevel();
    if (level >= TBlendLevel::AVX2) return RotateAVX2(Src, W, H, Dst, Clockwise);
    if (level >= TBlendLevel::SSE2) return RotateSSE2(Src, W, H, Dst, Clockwise);
#endif
    RotatePlain(Src, W, H, Dst, Clockwise);
}

}  // namespace vector_detail

namespace {

// Opens the destination's update bracket for a move and, on leaving (also by
// an error), closes it and signals the destination's change.
class DestinationUpdate {
public:
    explicit DestinationUpdate(TBitmap32* Dst) : dst_(Dst) { dst_->BeginUpdate(); }
    ~DestinationUpdate() noexcept(false) {
        dst_->EndUpdate();
        dst_->Changed();
    }
    DestinationUpdate(const DestinationUpdate&) = delete;
    DestinationUpdate& operator=(const DestinationUpdate&) = delete;

private:
    TBitmap32* dst_;
};

}  // namespace

void TBitmap32::Roll(int32_t Dx, int32_t Dy, bool FillBack, TColor32 FillColor) {
    if (Empty() || (Dx == 0 && Dy == 0)) return;
    if (std::llabs(Dx) >= Width_ || std::llabs(Dy) >= Height_) {
        // Everything is shifted out.
        if (FillBack) Clear(FillColor);
        return;
    }
    // One block move of the pixel memory; a horizontal shift carries pixels
    // across row ends into the neighbouring row.
    const ptrdiff_t shift = Dx + ptrdiff_t{Dy} * Width_;
    const size_t total = size_t(Width_) * size_t(Height_);
    const size_t moved = total - size_t(std::abs(shift));
    if (shift > 0)
        std::memmove(Bits_ + shift, Bits_, moved * sizeof(TColor32));
    else
        std::memmove(Bits_, Bits_ - shift, moved * sizeof(TColor32));
    if (FillBack) {
        TRect v = BoundsRect();
        OffsetRect(v, Dx, Dy);
        IntersectRect(v, v, BoundsRect());
        if (v.Top > 0)
            FillRect(0, 0, Width_, v.Top, FillColor);
        else
            FillRect(0, v.Bottom, Width_, Height_, FillColor);
        if (v.Left > 0)
            FillRect(0, v.Top, v.Left, v.Bottom, FillColor);
        else
            FillRect(v.Right, v.Top, Width_, v.Bottom, FillColor);
    }
    Changed();
}

void TBitmap32::FlipHorz(TBitmap32* Dst) {
    if (Empty()) return;
    if (Dst == nullptr || Dst == this) {
        for (int32_t y = 0; y < Height_; ++y) vector_detail::ReverseInPlace(Bits_ + y * Width_, size_t(Width_));
        Changed();
        return;
    }
    DestinationUpdate update(Dst);
    Dst->SetSize(Width_, Height_);
    const bool stream = size_t(Width_) * size_t(Height_) * sizeof(TColor32) >= vector_detail::ReverseStreamingBytes();
    for (int32_t y = 0; y < Height_; ++y)
        vector_detail::ReverseCopy(Bits_ + y * Width_, Dst->Bits() + y * Width_, size_t(Width_), stream);
}

void TBitmap32::FlipVert(TBitmap32* Dst) {
    if (Empty()) return;
    const size_t row_bytes = size_t(Width_) * sizeof(TColor32);
    if (Dst == nullptr || Dst == this) {
        for (int32_t i = 0; i < Height_ / 2; ++i) {
            TColor32* a = Bits_ + i * Width_;
            std::swap_ranges(a, a + Width_, Bits_ + (Height_ - 1 - i) * Width_);
        }
        Changed();
        return;
    }
    Dst->SetSize(Width_, Height_);
    const bool stream = row_bytes * size_t(Height_) >= vector_detail::StreamingBytes();
    for (int32_t i = 0; i < Height_; ++i)
        vector_detail::CopyArea(Bits_ + ptrdiff_t{i} * Width_, Dst->Bits() + ptrdiff_t{Height_ - 1 - i} * Width_,
                                size_t(Width_), stream);
    Dst->Changed();
}

void TBitmap32::Rotate180(TBitmap32* Dst) {
    if (Empty()) return;
    const size_t total = size_t(Width_) * size_t(Height_);
    if (Dst == nullptr || Dst == this) {
        vector_detail::ReverseInPlace(Bits_, total);
        Changed();
        return;
    }
    Dst->SetSize(Width_, Height_);
    vector_detail::ReverseCopy(Bits_, Dst->Bits(), total,
                               total * sizeof(TColor32) >= vector_detail::ReverseStreamingBytes());
    Dst->Changed();
}

namespace {

// A quarter turn into Dst, or through a temporary that this bitmap is then
// assigned from (keeping its drawing properties).
void QuarterTurn(TBitmap32& Self, TBitmap32* Dst, bool Clockwise) {
    const int32_t w = Self.Width(), h = Self.Height();
    if (Dst != nullptr && Dst != &Self) {
        DestinationUpdate update(Dst);
        Dst->SetSize(h, w);
        vector_detail::Rotate(Self.Bits(), w, h, Dst->Bits(), Clockwise);
        return;
    }
    auto temporary = std::make_unique<TBitmap32>();
    temporary->SetSize(h, w);
    vector_detail::Rotate(Self.Bits(), w, h, temporary->Bits(), Clockwise);
    temporary->SetDrawMode(Self.DrawMode());
    temporary->SetStretchFilter(Self.StretchFilter());
    temporary->SetMasterAlpha(Self.MasterAlpha());
    temporary->OuterColor = Self.OuterColor;
    Self.Assign(temporary.get());
}

}  // namespace

void TBitmap32::Rotate90(TBitmap32* Dst) {
    if (Empty()) return;
    QuarterTurn(*this, Dst, true);
}

void TBitmap32::Rotate270(TBitmap32* Dst) {
    if (Empty()) return;
    QuarterTurn(*this, Dst, false);
}

}  // namespace picture
