// Straightforward references of the stretched-drawing steps, written from the
// rules the resamplers follow: ratios stored as single floats, the products
// and sums that use them in long double, kernels in float, integer sums, the
// final packing with and without the clamp. Slow on purpose; nothing here is
// shared with the engine except the bound blend routines a draw mode calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"

namespace stretch_ref {

using picture::TBitmap32;
using picture::TColor32;
using picture::TRect;
using LD = long double;

// The quotient is formed in long double and then stored as a float, so the ratio carries float
// error even when callers widen it again; for example, Ratio(1, 3) is not exactly a third.
inline float Ratio(int64_t n, int64_t d) { return float(LD(n) / LD(d)); }
// Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
inline int64_t Round(LD v) { return int64_t(std::nearbyint(v)); }  // halves to even
// Channel 0 is blue, 1 green, 2 red and 3 alpha, matching the b, g, r, a order Filtered unpacks.
inline uint32_t Ch(TColor32 c, int i) { return (c >> (8 * i)) & 0xFF; }

// Evaluated in float. Nearest is 1 on (-0.5, 0.5] and the tent on [-1, 1), so exactly one of two
// touching positions gets each end. Worked values: spline at 0 is 2/3, and Mitchell at 0 is
// (16/3)/6 = 8/9.
inline float Kernel(picture::TStretchFilter f, float x) {
    const float pi = 3.14159265358979323846f;
    const float a = std::fabs(x);
    auto sinc = [pi](float t) { return t == 0.0f ? 1.0f : std::sin(pi * t) / (pi * t); };
    switch (f) {
        case picture::sfNearest: return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
        case picture::sfDraft:
        case picture::sfLinear: return (x >= -1.0f && x < 1.0f) ? 1.0f - a : 0.0f;
        case picture::sfCosine: return a < 1.0f ? (std::cos(pi * x) + 1.0f) / 2.0f : 0.0f;
        case picture::sfSpline:
            if (a < 1.0f) return a * a * a / 2.0f - a * a + 2.0f / 3.0f;
            if (a < 2.0f) return (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
            return 0.0f;
        case picture::sfLanczos: return a < 3.0f ? sinc(a) * sinc(a / 3.0f) : 0.0f;
        case picture::sfMitchell:
            if (a < 1.0f) return (7.0f * a * a * a - 12.0f * a * a + 16.0f / 3.0f) / 6.0f;
            if (a < 2.0f) return (-(7.0f / 3.0f) * a * a * a + 12.0f * a * a - 20.0f * a + 32.0f / 3.0f) / 6.0f;
            return 0.0f;
    }
    return 0.0f;
}
// This is the support radius in source pixels before any widening for shrinking; Nearest, Draft,
// Linear and Cosine use 1.
inline int HalfWidth(picture::TStretchFilter f) {
    return f == picture::sfLanczos ? 3 : (f == picture::sfSpline || f == picture::sfMitchell) ? 2 : 1;
}

// A source position and its weight in 256ths.
struct Entry {
    int32_t pos, w;
};
using Table = std::vector<std::vector<Entry>>;

// Cluster i belongs to destination position clo + i. An empty source gives an empty table, and a
// one-pixel source gives that pixel at 256 in every cluster.
inline Table MappingTable(int dlo, int dhi, int clo, int chi, int slo, int shi, picture::TStretchFilter f,
                          bool full) {
    Table t;
    if (shi == slo) return t;
    t.resize(size_t(chi - clo));
    if (shi - slo == 1) {
        for (auto& c : t) c = {{slo, 256}};
        return t;
    }
    // Destination pixels per source pixel: with full edges the outer pixel edges meet (n / m),
    // otherwise the first and last centres do ((n - 1) / (m - 1)). For example, 2 to 4 with full
    // edges gives 2.
    const float scale = full ? Ratio(dhi - dlo, shi - slo) : Ratio(dhi - dlo - 1, shi - slo - 1);
    // Zero arises only without full edges and with a destination one pixel wide, which holds at
    // most one cluster; it takes the centre source pixel.
    if (scale == 0) {
        t[0] = {{(shi + slo) / 2, 256}};
        return t;
    }
    const int h = HalfWidth(f);
    for (int i = 0; i < chi - clo; ++i) {
        // c is the source coordinate of the destination centre. With full edges, slo 0, scale 2
        // and offset 1, it is -0.5 + 1.5 / 2 = 0.25.
        const LD c = full ? LD(slo) - 0.5L + (LD(i + clo - dlo) + 0.5L) / LD(scale) : LD(slo) + LD(i + clo - dlo) / LD(scale);
        auto& cl = t[size_t(i)];
        // Enlarging samples the kernel at unit spacing. Shrinking widens the support to h / scale
        // and multiplies by scale, so the weights still total about 256.
        if (scale >= 1) {
            for (int64_t j = int64_t(std::floor(c - h)); j <= int64_t(std::ceil(c + h)); ++j) {
                const int64_t w = Round(LD(Kernel(f, float(c - LD(j)))) * 256);
                // Positions past either end of the source clamp to the edge pixel, so one position
                // can appear more than once; weights that round to zero are dropped.
                if (w) cl.push_back({int32_t(std::clamp<int64_t>(j, slo, shi - 1)), int32_t(w)});
            }
        } else {
            const LD hh = LD(h) / LD(scale);
            for (int64_t j = int64_t(std::floor(c - hh)); j <= int64_t(std::ceil(c + hh)); ++j) {
                const int64_t w = Round(LD(Kernel(f, float(LD(scale) * (c - LD(j))))) * 256 * LD(scale));
                if (w) cl.push_back({int32_t(std::clamp<int64_t>(j, slo, shi - 1)), int32_t(w)});
            }
            // If every weight rounded to zero, floor(c) takes the whole weight.
            if (cl.empty()) cl.push_back({int32_t(std::floor(c)), 256});
        }
        int sum = 0;
        for (auto& e : cl) sum += e.w;
        // The rounding remainder goes to the middle entry (index 1 of 4, index 2 of 5), so each
        // cluster sums to exactly 256.
        if (sum != 256) cl[(cl.size() - 1) / 2].w += 256 - sum;
    }
    return t;
}

// The draw mode applied to one destination pixel.
inline void Use(TColor32 c, TColor32& d, const TBitmap32& src, picture::TDrawMode mode,
                const picture::TPixelCombineEvent& cb) {
    // dmCustom without a callback draws opaque. Blending uses the source's combine mode, and the
    // callback gets the master alpha as its third argument.
    if (mode == picture::dmCustom && !cb) mode = picture::dmOpaque;
    if (mode == picture::dmOpaque) d = c;
    else if (mode == picture::dmBlend) picture::BLEND_MEM_EX[src.CombineMode()](c, d, src.MasterAlpha());
    else cb(c, d, src.MasterAlpha());
}

// Job holds everything one reference resampler needs; full is the FullEdge value captured by the
// caller.
struct Job {
    TBitmap32* dst;
    TRect dr, clip;  // clip already intersected with the bitmap and dr
    const TBitmap32* src;
    TRect sr;
    picture::TDrawMode mode;
    picture::TPixelCombineEvent cb;
    bool full;
};

// This is a separable filter. For each destination row, a vertical pass sums every source column
// that any column cluster reaches, and a horizontal pass then weights those sums. Two factors of
// 256 put each channel in bits 16 to 23 of its sum.
inline void Filtered(const Job& j, picture::TStretchFilter f) {
    const Table cols = MappingTable(j.dr.Left, j.dr.Right, j.clip.Left, j.clip.Right, j.sr.Left, j.sr.Right, f, j.full);
    const Table rows = MappingTable(j.dr.Top, j.dr.Bottom, j.clip.Top, j.clip.Bottom, j.sr.Top, j.sr.Bottom, f, j.full);
    if (cols.empty() || rows.empty()) return;
    // The span is taken over all clusters, because a middle cluster can reach further than the
    // first or last.
    int xlo = INT32_MAX, xhi = INT32_MIN;
    for (auto& c : cols)
        for (auto& e : c) xlo = std::min(xlo, e.pos), xhi = std::max(xhi, e.pos);
    std::vector<int64_t> buf(size_t(xhi - xlo + 1) * 4);
    // Only Lanczos and Mitchell are clamped, since their kernels have negative lobes; every other
    // filter takes its byte by masking bits 16 to 23.
    const bool clamp = f == picture::sfLanczos || f == picture::sfMitchell;
    for (int y = j.clip.Top; y < j.clip.Bottom; ++y) {
        const auto& rc = rows[size_t(y - j.clip.Top)];
        for (int x = xlo; x <= xhi; ++x)
            for (int c = 0; c < 4; ++c) {
                int64_t s = 0;
                for (auto& e : rc) s += int64_t(Ch(j.src->GetPixel(x, e.pos), c)) * e.w;
                buf[size_t(x - xlo) * 4 + c] = s;
            }
        for (int x = j.clip.Left; x < j.clip.Right; ++x) {
            int64_t v[4];
            for (int c = 0; c < 4; ++c) {
                v[c] = 0;
                for (auto& e : cols[size_t(x - j.clip.Left)]) v[c] += buf[size_t(e.pos - xlo) * 4 + c] * e.w;
            }
            const int64_t b = v[0], g = v[1], r = v[2], a = v[3];
            uint32_t col;
            if (clamp) {
                // Sums of 0xFF0001 or more give 255 and negative sums give 0; otherwise bits 16 to
                // 23 are kept. The shifts then move alpha to bits 24 to 31, red to 16 to 23, green
                // to 8 to 15 and blue to 0 to 7.
                auto cl = [](int64_t t) -> uint32_t { return t >= 0xFF0001 ? 0xFF0000u : t < 0 ? 0u : uint32_t(t) & 0xFFFF0000u; };
                col = (cl(a) << 8) | cl(r) | (cl(g) >> 8) | (cl(b) >> 16);
            } else {
                col = ((uint32_t(a) & 0xFF0000) << 8) | (uint32_t(r) & 0xFF0000) | ((uint32_t(g) & 0xFF0000) >> 8) |
                      ((uint32_t(b) >> 16) & 0xFF);
            }
            Use(col, j.dst->Bits()[size_t(y) * j.dst->Width() + x], *j.src, j.mode, j.cb);
        }
    }
}

// A destination under 2 pixels takes the centre. With full edges the mapping truncates, so 2 to 4
// maps columns 0 to 3 to 0, 0, 1, 1; otherwise it rounds half to even between end points.
inline int NearestMap(int64_t d, int lo, int hi, int64_t dw, bool full) {
    if (dw < 2) return (lo + hi - 1) / 2;
    if (full) return int(std::trunc(LD(d) * LD(Ratio(hi - lo, dw)) + LD(lo)));
    return int(Round(LD(lo) + LD(d) * LD(Ratio(hi - lo - 1, dw - 1))));
}

inline void Nearest(const Job& j) {
    for (int y = j.clip.Top; y < j.clip.Bottom; ++y) {
        const int sy = NearestMap(y - j.dr.Top, j.sr.Top, j.sr.Bottom, j.dr.Bottom - j.dr.Top, j.full);
        std::vector<TColor32> row;
        for (int x = j.clip.Left; x < j.clip.Right; ++x)
            row.push_back(j.src->GetPixel(NearestMap(x - j.dr.Left, j.sr.Left, j.sr.Right, j.dr.Right - j.dr.Left, j.full), sy));
        // Blending goes through the line blenders rather than Use: the _EX variant with master
        // alpha below 255, the plain one at 255.
        TColor32* d = j.dst->PixelPtr(j.clip.Left, y);
        const int n = int(row.size());
        const uint32_t m = j.src->MasterAlpha();
        if (j.mode == picture::dmBlend) {
            if (m < 255) picture::BLEND_LINE_EX[j.src->CombineMode()](row.data(), d, n, m);
            else picture::BLEND_LINE[j.src->CombineMode()](row.data(), d, n);
        } else {
            for (int i = 0; i < n; ++i) Use(row[size_t(i)], d[i], *j.src, j.mode, j.cb);
        }
    }
}

// One axis of the linear enlargement: (position, weight) per clip position.
// An extent of 1 with end points mapped onto end points takes the centre pixel.
inline std::vector<Entry> LinearAxis(int dlo, int dhi, int clo, int chi, int slo, int shi, int limit, bool full) {
    std::vector<Entry> v;
    for (int x = clo; x < chi; ++x) {
        LD t;
        // With an integer division, a source from 0 to 10 gives 4.
        if (!full && dhi - dlo == 1) t = (slo + shi - 1) / 2;
        else if (full) t = LD(slo) - 0.5L + (LD(x - dlo) + 0.5L) * LD(Ratio(shi - slo, dhi - dlo));
        else t = LD(slo) + LD(x - dlo) * LD(Ratio(shi - slo - 1, dhi - dlo - 1));
        // The clamp is to the whole bitmap, not to the source rectangle.
        t = std::clamp<LD>(t, 0, limit - 1);
        // After the clamp t is not negative, so trunc equals floor. For t = 2.25, pos is 2 and the
        // weight of pos is 256 - 64 = 192.
        v.push_back({int32_t(std::floor(t)), int32_t(256 - Round((t - std::trunc(t)) * 256))});
    }
    // Trailing entries that sit on the last source pixel move back one with weight 0, so pos + 1
    // stays inside and gets everything: pos 9 at 256 with shi 10 becomes pos 8 at 0.
    for (int i = int(v.size()) - 1; i >= 0 && v[size_t(i)].pos + 1 == shi; --i) v[size_t(i)] = {v[size_t(i)].pos - 1, 0};
    return v;
}

// The two formulas of the bilinear mix: the plain one through CombineReg with
// weights capped at 255, the packed one per channel in exact integers.
inline TColor32 MixPlain(int wx, int wy, const TColor32* p1, const TColor32* p2) {
    // Weights are capped at 255 before CombineRegPlain, so a weight of 256 is passed as 255.
    const uint32_t cx = uint32_t(std::min(wx, 255)), cy = uint32_t(std::min(wy, 255));
    return picture::CombineRegPlain(picture::CombineRegPlain(p1[0], p1[1], cx),
                                    picture::CombineRegPlain(p2[0], p2[1], cx), cy);
}
inline TColor32 MixPacked(int wx, int wy, const TColor32* p1, const TColor32* p2) {
    TColor32 r = 0;
    for (int c = 0; c < 4; ++c) {
        // p[0] gets wx and p[1] gets 256 - wx, with a truncating shift; two equal pixels give
        // their value back exactly.
        const int up = (int(Ch(p1[0], c)) * wx + int(Ch(p1[1], c)) * (256 - wx)) >> 8;
        const int lo = (int(Ch(p2[0], c)) * wx + int(Ch(p2[1], c)) * (256 - wx)) >> 8;
        r |= TColor32((up * wy + lo * (256 - wy)) >> 8) << (8 * c);
    }
    return r;
}

// Each output reads pos and pos + 1 on both axes, so the source must be at least 2 pixels on each
// axis.
inline void Linear(const Job& j, bool packed) {
    const auto cols = LinearAxis(j.dr.Left, j.dr.Right, j.clip.Left, j.clip.Right, j.sr.Left, j.sr.Right, j.src->Width(), j.full);
    const auto rows = LinearAxis(j.dr.Top, j.dr.Bottom, j.clip.Top, j.clip.Bottom, j.sr.Top, j.sr.Bottom, j.src->Height(), j.full);
    for (int y = j.clip.Top; y < j.clip.Bottom; ++y) {
        const Entry ry = rows[size_t(y - j.clip.Top)];
        for (int x = j.clip.Left; x < j.clip.Right; ++x) {
            const Entry cx = cols[size_t(x - j.clip.Left)];
            const TColor32* p1 = j.src->PixelPtr(cx.pos, ry.pos);
            const TColor32* p2 = j.src->PixelPtr(cx.pos, ry.pos + 1);
            const TColor32 c = packed ? MixPacked(cx.w, ry.w, p1, p2) : MixPlain(cx.w, ry.w, p1, p2);
            Use(c, *j.dst->PixelPtr(x, y), *j.src, j.mode, j.cb);
        }
    }
}

inline TColor32 Average(const TBitmap32& s, int x, int y, int w, int h) {
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            for (int c = 0; c < 4; ++c) sum[c] += Ch(s.GetPixel(xx, yy), c);
    // The reciprocal is truncated, so a block of one value can come out one lower. For 23333
    // pixels of 0x10, n is 719 and (373328 * 719) >> 24 gives 15.
    const uint32_t n = (1u << 24) / uint32_t(w * h);
    TColor32 r = 0;
    for (int c = 0; c < 4; ++c) r |= ((sum[c] * n) >> 24) << (8 * c);
    return r;
}

// Draft shrinking; the caller sends enlargements to Linear or Filtered.
inline void Draft(const Job& j) {
    // Source pixels per destination pixel, stored as float.
    const float sx = Ratio(j.sr.Right - j.sr.Left, j.dr.Right - j.dr.Left);
    const float sy = Ratio(j.sr.Bottom - j.sr.Top, j.dr.Bottom - j.dr.Top);
    // The first block starts at the source pixel under the clip's first pixel, truncated.
    const int x0 = j.sr.Left + int(std::trunc(LD(j.clip.Left - j.dr.Left) * LD(sx)));
    const int y0 = j.sr.Top + int(std::trunc(LD(j.clip.Top - j.dr.Top) * LD(sy)));
    // Steps are in 16.16 fixed point. The 64-bit product matters: a step near 23333 * 65536 times
    // k = 3 exceeds 2^32.
    const int64_t stx = int64_t(LD(sx) * 65536), sty = int64_t(LD(sy) * 65536);
    auto edge = [](int64_t k, float r, int64_t step) -> int64_t { return k == 0 ? 0 : k == 1 ? int64_t(r) : (k * step) >> 16; };
    // Block k spans from edge(k - 1) to edge(k), so neighbouring blocks share an edge and tile the
    // source without gaps or overlap; edge(1) uses the float ratio truncated.
    for (int k = 1; k <= j.clip.Bottom - j.clip.Top; ++k) {
        const int yt = y0 + int(edge(k - 1, sy, sty)), yb = y0 + int(edge(k, sy, sty));
        for (int i = 1; i <= j.clip.Right - j.clip.Left; ++i) {
            const int xl = x0 + int(edge(i - 1, sx, stx)), xr = x0 + int(edge(i, sx, stx));
            Use(Average(*j.src, xl, yt, xr - xl, yb - yt), *j.dst->PixelPtr(j.clip.Left + i - 1, j.clip.Top + k - 1), *j.src,
                j.mode, j.cb);
        }
    }
}

}  // namespace stretch_ref
