// Transform: draws a source bitmap onto a destination through a mapping, and
// SetBorderTransparent.
//
// Affine mappings are walked incrementally: the inverse integer matrix gives
// each destination pixel's source position as A*x + B with integers A and B
// fixed per row, so a row's pixels that sample inside the source, those in
// the one-pixel edge band and those skipped form intervals that are solved
// once per row; the kernels then step the accumulators without tests.
// Projective and other mappings are asked per pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "transform/transform_span.h"
#include "transform/transformation.h"

namespace picture {

using transform_detail::TSpanWalk;

namespace {

struct TEmmsGuard {
    ~TEmmsGuard() { EMMS(); }
};

// Everything a destination pixel needs, fixed once per call.
struct TDrawState {
    TBitmap32* Dst;
    TBitmap32* Src;
    TDrawMode Mode;
    TPixelMemWeightOp Blend;
    uint32_t Master;
    bool Bilinear;
    // The source limits: inclusive pixel indices, in 64 bits so that the
    // comparisons below never overflow.
    int64_t RLeft, RTop, RRight, RBottom;
};

inline void Put(const TDrawState& St, TColor32& D, TColor32 S) {
    switch (St.Mode) {
        case dmOpaque: D = S; break;
        case dmBlend: St.Blend(S, D, St.Master); break;
        case dmCustom: St.Src->OnPixelCombine(S, D, St.Master); break;
    }
}

// The bilinear sample at 24.8 point (X, Y) as the per-pixel rule has it:
// gamma-weighted inside the limits, linear weights over clipped reads in the
// one-pixel band along their edges, false beyond the band.
bool SampleBilinear(const TDrawState& St, int32_t X, int32_t Y, TColor32& Out) {
    const int64_t sx = X >> 8, sy = Y >> 8;
    if (St.RLeft < sx && sx < St.RRight - 1 && St.RTop < sy && sy < St.RBottom - 1) {
        const TColor32* p = St.Src->PixelPtr(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
        Out = Interpolator(GAMMA_TABLE[255 - (X & 255)], GAMMA_TABLE[255 - (Y & 255)], p, p + St.Src->Width());
        return true;
    }
    if (sx < St.RLeft - 1 || sy < St.RTop - 1 || sx >= St.RRight || sy >= St.RBottom) return false;
    const auto x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
    const TBitmap32& S = *St.Src;
    const uint32_t wx = 255 - (X & 255), wy = 255 - (Y & 255);
    Out = CombineReg(CombineReg(S.GetPixelS(x0, y0), S.GetPixelS(x0 + 1, y0), wx),
                     CombineReg(S.GetPixelS(x0, y0 + 1), S.GetPixelS(x0 + 1, y0 + 1), wx), wy);
    return true;
}

bool SampleNearest(const TDrawState& St, int32_t SX, int32_t SY, TColor32& Out) {
    if (SX < St.RLeft || SX > St.RRight || SY < St.RTop || SY > St.RBottom) return false;
    Out = St.Src->GetPixel(SX, SY);
    return true;
}

// Any mapping, one virtual call per pixel, in row order. A mapping that
// leaves its results unchanged (a projective z = 0) leaves the lowest
// integers, which lie outside every source, so the pixel is skipped.
void DrawPerPixel(const TDrawState& St, TTransformation& T, const TRect& Area) {
    for (int32_t y = Area.Top; y <= Area.Bottom; ++y) {
        TColor32* row = St.Dst->ScanLine(y);
        for (int32_t x = Area.Left; x <= Area.Right; ++x) {
            int32_t u = INT32_MIN, v = INT32_MIN;
            TColor32 s;
            if (St.Bilinear) {
                T.ReverseTransform256(x, y, u, v);
                if (!SampleBilinear(St, u, v, s)) continue;
            } else {
                T.ReverseTransformInt(x, y, u, v);
                if (!SampleNearest(St, u, v, s)) continue;
            }
            Put(St, row[x], s);
        }
    }
}

// The projective mapping without a virtual call: the same single-precision
// steps as its ReverseTransform256 and ReverseTransformInt, per pixel in row
// order. A point with z = 0 is skipped.
void DrawProjectivePerPixel(const TDrawState& St, const TFloatMatrix& Inv, const TRect& Area) {
    for (int32_t y = Area.Top; y <= Area.Bottom; ++y) {
        TColor32* row = St.Dst->ScanLine(y);
        const auto fy = static_cast<float>(y);
        for (int32_t x = Area.Left; x <= Area.Right; ++x) {
            float u, v;
            if (!transform_detail::ProjectiveMap(Inv, static_cast<float>(x), fy, u, v)) continue;
            TColor32 s;
            if (St.Bilinear) {
                if (!SampleBilinear(St, RoundSingle(u * 256.0f), RoundSingle(v * 256.0f), s)) continue;
            } else {
                if (!SampleNearest(St, RoundSingle(u), RoundSingle(v), s)) continue;
            }
            Put(St, row[x], s);
        }
    }
}

using TGatherKernel = void (*)(const transform_detail::TPointGather&) noexcept;

// The gather kernel that gives exactly what Interpolator gives.
TGatherKernel ChooseGatherKernel() {
#if defined(__x86_64__) || defined(__i386__)
    if (Interpolator == InterpolatorPacked) {
        if (BoundBlendLevel() >= TBlendLevel::AVX512 && transform_detail::HasBilinearSpanAVX512())
            return transform_detail::BilinearGatherAVX512;
        if (BoundBlendLevel() >= TBlendLevel::AVX2 && transform_detail::HasBilinearSpanAVX2())
            return transform_detail::BilinearGatherAVX2;
        return transform_detail::BilinearGatherSSE2;
    }
#endif
    return transform_detail::BilinearGatherPlain;
}

// Bilinear projective drawing a row at a time: the row's 24.8 source points
// first and their classes (vector forms where the level has them), then each
// run of points that sample inside the limits through the gather kernel, and
// the band points one by one.
void DrawProjectiveBilinear(const TDrawState& St, const TFloatMatrix& Inv, const TRect& Area) {
    const auto width = static_cast<size_t>(int64_t{Area.Right} - Area.Left + 1);
    std::vector<int32_t> xs(width), ys(width);
    std::vector<TColor32> samples(St.Mode == dmOpaque ? 0 : width);
    const TGatherKernel gather = ChooseGatherKernel();
    const transform_detail::TProjectiveRow points = transform_detail::ChooseProjectiveRow();
    transform_detail::TPointGather g{St.Src->Bits(), St.Src->Width(), nullptr, nullptr, 0, nullptr, Interpolator};
    // Each point is sampled nothing (outside Keep), as a band point one at a
    // time with the edge rules (Keep, not Inner), or in a run of Inner points
    // through the gather kernel: SampleBilinear's test and the inner rule on
    // X >> 8 and Y >> 8, with the limits clamped to +-2^30, beyond every
    // X >> 8.
    auto limit = [](int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, -(1 << 30), 1 << 30)); };
    const int32_t limits[8] = {limit(St.RLeft - 1), limit(St.RRight),     limit(St.RTop - 1), limit(St.RBottom),
                               limit(St.RLeft + 1), limit(St.RRight - 1), limit(St.RTop + 1), limit(St.RBottom - 1)};
    const transform_detail::TClassifyPoints classify = transform_detail::ChooseClassifyPoints();
    const size_t words = (width + 63) / 64;
    std::vector<uint64_t> keep(words), in(words);
    // The first point at or after I whose bit in Bits is Set (or the width).
    auto next = [width](const std::vector<uint64_t>& Bits, size_t I, bool Set) {
        while (I < width) {
            const uint64_t word = (Set ? Bits[I / 64] : ~Bits[I / 64]) >> (I % 64);
            if (word != 0) return std::min(width, I + static_cast<size_t>(__builtin_ctzll(word)));
            I = (I / 64 + 1) * 64;
        }
        return width;
    };
    for (int32_t y = Area.Top; y <= Area.Bottom; ++y) {
        TColor32* row = St.Dst->ScanLine(y) + Area.Left;
        // A point with z = 0 gets INT32_MIN, beyond every source: skipped.
        points(Inv, Area.Left, y, static_cast<int32_t>(width), xs.data(), ys.data());
        classify(xs.data(), ys.data(), static_cast<int32_t>(width), limits, keep.data(), in.data());
        for (size_t i = next(keep, 0, true); i < width; i = next(keep, i, true)) {
            if (((in[i / 64] >> (i % 64)) & 1) == 0) {
                TColor32 s;
                if (SampleBilinear(St, xs[i], ys[i], s)) Put(St, row[i], s);
                ++i;
                continue;
            }
            const size_t j = next(in, i, false);
            g.X = xs.data() + i;
            g.Y = ys.data() + i;
            g.Count = static_cast<int32_t>(j - i);
            if (St.Mode == dmOpaque) {
                g.Out = row + i;
                gather(g);
            } else {
                g.Out = samples.data() + i;
                gather(g);
                for (size_t k = i; k < j; ++k) Put(St, row[k], samples[k]);
            }
            i = j;
        }
    }
}

// --- The affine row walk ------------------------------------------------------

struct TInterval {
    int64_t A, B;  // inclusive; empty when B < A
    bool Empty() const { return B < A; }
};

int64_t FloorDiv(int64_t N, int64_t D) {
    int64_t q = N / D;
    if (N % D != 0 && ((N < 0) != (D < 0))) --q;
    return q;
}
int64_t CeilDiv(int64_t N, int64_t D) { return -FloorDiv(-N, D); }

// The part of I where Lo <= K*x + C <= Hi.
TInterval Solve(TInterval I, int64_t K, int64_t C, int64_t Lo, int64_t Hi) {
    if (K == 0) {
        if (C < Lo || C > Hi) I.B = I.A - 1;
        return I;
    }
    int64_t a, b;
    if (K > 0) {
        a = CeilDiv(Lo - C, K);
        b = FloorDiv(Hi - C, K);
    } else {
        a = CeilDiv(Hi - C, K);
        b = FloorDiv(Lo - C, K);
    }
    I.A = std::max(I.A, a);
    I.B = std::min(I.B, b);
    return I;
}

// Source positions of one row: S(x) = K*x + C per axis, with the shift that
// turns S into a pixel index (12) folded into the limits as multiples of 4096.
struct TRowMap {
    int64_t Kx, Cx, Ky, Cy;
    // The x whose pixel indices lie in [XLo, XHi] x [YLo, YHi].
    TInterval Where(TInterval I, int64_t XLo, int64_t XHi, int64_t YLo, int64_t YHi) const {
        I = Solve(I, Kx, Cx, XLo * 4096, XHi * 4096 + 4095);
        return Solve(I, Ky, Cy, YLo * 4096, YHi * 4096 + 4095);
    }
};

using TSpanKernel = void (*)(const TSpanWalk&) noexcept;

// The bilinear kernel that gives exactly what Interpolator gives.
TSpanKernel ChooseBilinearKernel() {
#if defined(__x86_64__) || defined(__i386__)
    if (Interpolator == InterpolatorPacked) {
        if (BoundBlendLevel() >= TBlendLevel::AVX512 && transform_detail::HasBilinearSpanAVX512())
            return transform_detail::BilinearSpanAVX512;
        if (BoundBlendLevel() >= TBlendLevel::AVX2 && transform_detail::HasBilinearSpanAVX2())
            return transform_detail::BilinearSpanAVX2;
        return transform_detail::BilinearSpanSSE2;
    }
#endif
    return transform_detail::BilinearSpanPlain;
}

void DrawAffine(const TDrawState& St, const TIntegerMatrix& A, const TRect& Area) {
    const TSpanKernel bilinear = ChooseBilinearKernel();
    const int64_t width = int64_t{Area.Right} - Area.Left + 1;
    // Samples of the modes that do not store are gathered into one row first.
    std::vector<TColor32> buffer(St.Mode == dmOpaque ? 0 : static_cast<size_t>(width));
    TSpanWalk w{};
    w.Bits = St.Src->Bits();
    w.Stride = St.Src->Width();
    w.Interp = Interpolator;
    w.Ax = A[0][0];
    w.Ay = A[0][1];
    const int64_t bias = St.Bilinear ? 7 : 2047;
    // Opaque runs only store, so their order is free. When a row of the
    // destination crosses source rows quickly (a rotation), the runs are kept
    // and run in strips of columns, all rows of one strip before the next: in
    // a strip, neighbouring rows read the same source lines one after another
    // while they are still in the first-level cache. 64 columns measured
    // best (128 close; 256 and whole rows slower).
    constexpr int64_t kStrip = 64;
    const bool strips = St.Mode == dmOpaque && std::abs(int64_t{A[0][1]}) * kStrip > 4096;
    struct TRun {
        TSpanKernel Kernel;
        int32_t Y;
        TInterval I;
        int64_t Cx, Cy;
    };
    std::vector<TRun> runs;
    if (strips) runs.reserve(static_cast<size_t>(Area.Bottom - Area.Top + 1));

    for (int32_t y = Area.Top; y <= Area.Bottom; ++y) {
        TColor32* row = St.Dst->ScanLine(y);
        const TRowMap m{A[0][0], int64_t{y} * A[1][0] + A[2][0] + bias, A[0][1], int64_t{y} * A[1][1] + A[2][1] + bias};
        const TInterval all{Area.Left, Area.Right};

        // Runs the kernel over [I.A, I.B] and hands the samples on.
        auto run = [&](TSpanKernel kernel, TInterval I) {
            if (strips) {
                runs.push_back(TRun{kernel, y, I, m.Cx, m.Cy});
                return;
            }
            w.Sx = static_cast<int32_t>(m.Kx * I.A + m.Cx);
            w.Sy = static_cast<int32_t>(m.Ky * I.A + m.Cy);
            w.Count = static_cast<int32_t>(I.B - I.A + 1);
            if (St.Mode == dmOpaque) {
                w.Out = row + I.A;
                kernel(w);
                return;
            }
            w.Out = buffer.data();
            kernel(w);
            for (int32_t k = 0; k < w.Count; ++k) Put(St, row[I.A + k], buffer[k]);
        };

        if (!St.Bilinear) {
            const TInterval in = m.Where(all, St.RLeft, St.RRight, St.RTop, St.RBottom);
            if (!in.Empty()) run(transform_detail::NearestSpan, in);
            continue;
        }
        const TInterval kept = m.Where(all, St.RLeft - 1, St.RRight - 1, St.RTop - 1, St.RBottom - 1);
        if (kept.Empty()) continue;
        const TInterval inner = m.Where(kept, St.RLeft + 1, St.RRight - 2, St.RTop + 1, St.RBottom - 2);
        // The band pixels on either side of the inner run, one at a time.
        auto band = [&](int64_t From, int64_t To) {
            for (int64_t x = From; x <= To; ++x) {
                TColor32 s;
                if (SampleBilinear(St, static_cast<int32_t>((m.Kx * x + m.Cx) >> 4),
                                   static_cast<int32_t>((m.Ky * x + m.Cy) >> 4), s))
                    Put(St, row[x], s);
            }
        };
        if (inner.Empty()) {
            band(kept.A, kept.B);
            continue;
        }
        band(kept.A, inner.A - 1);
        run(bilinear, inner);
        band(inner.B + 1, kept.B);
    }

    for (int64_t x0 = Area.Left; x0 <= Area.Right; x0 += kStrip)
        for (const TRun& r : runs) {
            const int64_t a = std::max(r.I.A, x0), b = std::min(r.I.B, x0 + kStrip - 1);
            if (a > b) continue;
            w.Sx = static_cast<int32_t>(A[0][0] * a + r.Cx);
            w.Sy = static_cast<int32_t>(A[0][1] * a + r.Cy);
            w.Count = static_cast<int32_t>(b - a + 1);
            w.Out = St.Dst->ScanLine(r.Y) + a;
            r.Kernel(w);
        }
}

bool Finite(const TFloatMatrix& M) {
    for (const auto& row : M)
        for (float e : row)
            if (!std::isfinite(e)) return false;
    return true;
}

// Source sizes up to which every accumulator of a sampled pixel fits in 32
// bits (a pixel index times 4096 plus the fraction).
constexpr int32_t kWalkLimit = 1 << 18;

}  // namespace

void Transform(TBitmap32* Dst, TBitmap32* Src, TTransformation* Transformation) {
    if (Dst == nullptr || Src == nullptr || Transformation == nullptr) return;
    TTransformation& T = *Transformation;
    if (!T.TransformValid()) T.PrepareTransform();

    TDrawState st{};
    st.Dst = Dst;
    st.Src = Src;
    st.Mode = Src->DrawMode();
    if (st.Mode == dmCustom && !Src->OnPixelCombine) st.Mode = dmOpaque;
    st.Blend = BLEND_MEM_EX[Src->CombineMode()];
    st.Master = Src->MasterAlpha();
    st.Bilinear = Src->StretchFilter() != sfNearest;

    // Source limits: the rounded source rectangle within the bitmap, edge by
    // edge; an empty result keeps its inverted edges and samples nothing.
    const TFloatRect& sr = T.SrcRect();
    st.RLeft = std::max(RoundSingle(sr.Left), 0);
    st.RTop = std::max(RoundSingle(sr.Top), 0);
    st.RRight = std::min(RoundSingle(sr.Right), Src->Width() - 1);
    st.RBottom = std::min(RoundSingle(sr.Bottom), Src->Height() - 1);

    // Destination area: the transformed bounds within the clip rectangle,
    // both inclusive, edge by edge.
    const TRect bounds = T.GetTransformedBounds();
    const TRect& clip = Dst->ClipRect();
    const TRect area{std::max(bounds.Left, clip.Left), std::max(bounds.Top, clip.Top),
                     std::min(bounds.Right, clip.Right - 1), std::min(bounds.Bottom, clip.Bottom - 1)};
    if (area.Right < area.Left || area.Bottom < area.Top) return;

    auto* affine = dynamic_cast<TAffineTransformation*>(&T);
    auto* projective = dynamic_cast<TProjectiveTransformation*>(&T);
    // A mapping with an infinite or NaN entry has no pixels to give.
    if (affine != nullptr && !(Finite(affine->Matrix()) && Finite(affine->InverseMatrix()))) return;
    if (projective != nullptr && !(Finite(projective->Matrix()) && Finite(projective->InverseMatrix()))) return;

    {
        TEmmsGuard emms;
        // Drawing a bitmap onto itself keeps the pixel order of the per-pixel
        // walk, since later samples may read pixels already written.
        const bool walkable = Src != Dst && Src->Width() < kWalkLimit && Src->Height() < kWalkLimit;
        if (affine != nullptr && walkable)
            DrawAffine(st, affine->InverseIntMatrix(), area);
        else if (projective != nullptr && st.Bilinear && Src != Dst)
            DrawProjectiveBilinear(st, projective->InverseMatrix(), area);
        else if (projective != nullptr)
            DrawProjectivePerPixel(st, projective->InverseMatrix(), area);
        else
            DrawPerPixel(st, T, area);
    }
    Dst->Changed();
}

void SetBorderTransparent(TBitmap32* Bitmap, const TRect& Rect) {
    if (Bitmap == nullptr) return;
    int32_t l = Rect.Left, r = Rect.Right, t = Rect.Top, b = Rect.Bottom;
    if (!TestClip(l, r, Bitmap->Width()) || !TestClip(t, b, Bitmap->Height())) return;
    auto clear = [&](int32_t x, int32_t y) { Bitmap->SetPixel(x, y, Bitmap->GetPixel(x, y) & 0x00FFFFFFu); };
    for (int32_t x = l; x <= r; ++x) {
        clear(x, t);
        clear(x, b);
    }
    for (int32_t y = t + 1; y < b; ++y) {
        clear(l, y);
        clear(r, y);
    }
    Bitmap->Changed();
}

}  // namespace picture
