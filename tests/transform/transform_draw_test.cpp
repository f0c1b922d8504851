// Transform: expectations worked out by hand (quarter turns, mirrors and
// integer scales as rearrangements of the source's pixels, half-pixel shifts
// as written-out mixes, bounds from the corners), the empty and degenerate
// cases, and a consistency check of every fast path against the per-pixel
// rule over random mappings, at every blend binding level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "blend/level_guard.h"
#include "transform/transformation.h"

namespace {

using picture::TAffineTransformation;
using picture::TBitmap32;
using picture::TColor32;
using picture::TFloatRect;
using picture::TProjectiveTransformation;
using picture::TRect;
using picture::TTransformation;

TColor32 PatternPixel(int32_t x, int32_t y, uint32_t seed) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

std::unique_ptr<TBitmap32> MakeBitmap(int32_t w, int32_t h, uint32_t seed) {
    auto bmp = std::make_unique<TBitmap32>();
    bmp->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bmp->SetPixel(x, y, PatternPixel(x, y, seed));
    return bmp;
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
    return {b.Bits(), b.Bits() + size_t(b.Width()) * size_t(b.Height())};
}

std::vector<picture::TBlendLevel> AllLevels() {
    std::vector<picture::TBlendLevel> levels{picture::TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    return levels;
}

// The drawing rule written out pixel by pixel, asking the mapping through its
// virtual forms. It repeats the engine's sampling rule and asks the mapping
// for its sample points, so it shows that the incremental walks and kernels
// agree with the per-pixel rule, not that the rule is right: the tests with
// hand-worked expectations below pin the rule itself.
void ReferenceTransform(TBitmap32& D, TBitmap32& S, TTransformation& T) {
    if (!T.TransformValid()) T.PrepareTransform();
    auto mode = S.DrawMode();
    if (mode == picture::dmCustom && !S.OnPixelCombine) mode = picture::dmOpaque;
    const auto blend = picture::BLEND_MEM_EX[S.CombineMode()];
    const int64_t rl = std::max(picture::RoundSingle(T.SrcRect().Left), 0);
    const int64_t rt = std::max(picture::RoundSingle(T.SrcRect().Top), 0);
    const int64_t rr = std::min(picture::RoundSingle(T.SrcRect().Right), S.Width() - 1);
    const int64_t rb = std::min(picture::RoundSingle(T.SrcRect().Bottom), S.Height() - 1);
    const TRect b = T.GetTransformedBounds();
    const TRect& c = D.ClipRect();
    const int32_t l = std::max(b.Left, c.Left), t = std::max(b.Top, c.Top);
    const int32_t r = std::min(b.Right, c.Right - 1), bt = std::min(b.Bottom, c.Bottom - 1);
    if (r < l || bt < t) return;
    for (int32_t y = t; y <= bt; ++y)
        for (int32_t x = l; x <= r; ++x) {
            TColor32 s;
            if (S.StretchFilter() != picture::sfNearest) {
                int32_t X = INT32_MIN, Y = INT32_MIN;
                T.ReverseTransform256(x, y, X, Y);
                const int64_t sx = X >> 8, sy = Y >> 8;
                if (rl < sx && sx < rr - 1 && rt < sy && sy < rb - 1) {
                    s = S.GET_T256(X, Y);
                } else if (sx < rl - 1 || sy < rt - 1 || sx >= rr || sy >= rb) {
                    continue;
                } else {
                    const auto x0 = int32_t(sx), y0 = int32_t(sy);
                    const uint32_t wx = 255 - (X & 255), wy = 255 - (Y & 255);
                    s = picture::CombineReg(picture::CombineReg(S.GetPixelS(x0, y0), S.GetPixelS(x0 + 1, y0), wx),
                                            picture::CombineReg(S.GetPixelS(x0, y0 + 1), S.GetPixelS(x0 + 1, y0 + 1), wx),
                                            wy);
                }
            } else {
                int32_t sx = INT32_MIN, sy = INT32_MIN;
                T.ReverseTransformInt(x, y, sx, sy);
                if (sx < rl || sx > rr || sy < rt || sy > rb) continue;
                s = S.GetPixel(sx, sy);
            }
            TColor32& d = *D.PixelPtr(x, y);
            if (mode == picture::dmOpaque)
                d = s;
            else if (mode == picture::dmBlend)
                blend(s, d, S.MasterAlpha());
            else
                S.OnPixelCombine(s, d, S.MasterAlpha());
        }
    picture::EMMS();
    D.Changed();
}

// An affine mapping seen only through the virtual forms: Transform walks it
// pixel by pixel.
class WrappedTransformation : public TTransformation {
public:
    explicit WrappedTransformation(TAffineTransformation& Inner) : inner_(Inner) { SrcRect_ = Inner.SrcRect(); }
    void ReverseTransform256(int32_t a, int32_t b, int32_t& x, int32_t& y) override { inner_.ReverseTransform256(a, b, x, y); }
    void ReverseTransformInt(int32_t a, int32_t b, int32_t& x, int32_t& y) override { inner_.ReverseTransformInt(a, b, x, y); }
    void ReverseTransformFloat(float a, float b, float& x, float& y) override { inner_.ReverseTransformFloat(a, b, x, y); }
    void ReverseTransformFixed(picture::TFixed a, picture::TFixed b, picture::TFixed& x, picture::TFixed& y) override {
        inner_.ReverseTransformFixed(a, b, x, y);
    }
    void TransformInt(int32_t a, int32_t b, int32_t& x, int32_t& y) override { inner_.TransformInt(a, b, x, y); }
    void TransformFloat(float a, float b, float& x, float& y) override { inner_.TransformFloat(a, b, x, y); }
    void TransformFixed(picture::TFixed a, picture::TFixed b, picture::TFixed& x, picture::TFixed& y) override {
        inner_.TransformFixed(a, b, x, y);
    }
    void PrepareTransform() override {
        inner_.PrepareTransform();
        TransformValid_ = true;
    }
    TRect GetTransformedBounds() override { return inner_.GetTransformedBounds(); }

private:
    TAffineTransformation& inner_;
};

// Counts a bitmap's change notifications while it lives.
struct ChangeCount {
    explicit ChangeCount(TBitmap32& B) : bmp(B) { B.OnChange = [this](picture::TObject*) { ++count; }; }
    ~ChangeCount() { bmp.OnChange = nullptr; }
    ChangeCount(const ChangeCount&) = delete;
    ChangeCount& operator=(const ChangeCount&) = delete;
    TBitmap32& bmp;
    int count = 0;
};

// The engine's two colour mixes, written out channel by channel (alpha
// included) from their definitions, to work out expected samples by hand.
// The plain combine: weight 0 or 255 selects one pixel exactly, otherwise
// (f*w + 128) >> 8 plus (b*(255 - w) + 128) >> 8. The packed combine (bound
// at every packed level): (f*w + b*(256 - w) + 128) >> 8, with no shortcut.
// The packed bilinear kernel: (f*w + b*(256 - w)) >> 8, without the bias.
TColor32 PerChannel(TColor32 f, TColor32 b, uint32_t (*Op)(uint32_t, uint32_t, uint32_t), uint32_t w) {
    TColor32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= Op((f >> shift) & 255, (b >> shift) & 255, w) << shift;
    return out;
}
uint32_t PlainCombine(uint32_t f, uint32_t b, uint32_t w) {
    return w == 0 ? b : w == 255 ? f : ((f * w + 128) >> 8) + ((b * (255 - w) + 128) >> 8);
}
uint32_t PackedCombine(uint32_t f, uint32_t b, uint32_t w) { return (f * w + b * (256 - w) + 128) >> 8; }
uint32_t PackedKernel(uint32_t f, uint32_t b, uint32_t w) { return (f * w + b * (256 - w)) >> 8; }

// The sample of the 2 x 2 block p00 p10 / p01 p11 with weights wx (left
// column) and wy (upper row): inside the source through the bilinear kernel,
// in the edge band through the combine.
TColor32 ExpectedSample(picture::TBlendLevel level, bool inside, TColor32 p00, TColor32 p10, TColor32 p01,
                        TColor32 p11, uint32_t wx, uint32_t wy) {
    const bool packed = level != picture::TBlendLevel::Plain;
    auto op = !packed ? PlainCombine : inside ? PackedKernel : PackedCombine;
    return PerChannel(PerChannel(p00, p10, op, wx), PerChannel(p01, p11, op, wx), op, wy);
}

TEST(Transform, IdentityBandsOfATenByTenBitmap) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        auto src = MakeBitmap(10, 10, 3);
        TAffineTransformation t;
        t.SetSrcRect(TFloatRect{0, 0, 10, 10});

        auto dst = MakeBitmap(10, 10, 4);
        src->SetStretchFilter(picture::sfNearest);
        picture::Transform(dst.get(), src.get(), &t);
        EXPECT_EQ(Pixels(*dst), Pixels(*src)) << LevelName(level);

        dst = MakeBitmap(10, 10, 4);
        const auto before = Pixels(*dst);
        src->SetStretchFilter(picture::sfLinear);
        ChangeCount changes(*dst);
        picture::Transform(dst.get(), src.get(), &t);
        EXPECT_EQ(changes.count, 1);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const TColor32 got = dst->GetPixel(x, y);
                // Every sample falls on a whole pixel: weights 255. The plain
                // forms give the source's pixel exactly, the packed ones mix in
                // 1/256 of the neighbours; the last column and row sample
                // beyond the band and stay as they were.
                TColor32 want = before[y * 10 + x];
                if (x < 9 && y < 9) {
                    const bool inside = x >= 1 && x <= 7 && y >= 1 && y <= 7;
                    want = ExpectedSample(level, inside, PatternPixel(x, y, 3), PatternPixel(x + 1, y, 3),
                                          PatternPixel(x, y + 1, 3), PatternPixel(x + 1, y + 1, 3), 255, 255);
                    if (level == picture::TBlendLevel::Plain) ASSERT_EQ(want, PatternPixel(x, y, 3));
                }
                EXPECT_EQ(got, want) << LevelName(level) << " " << x << "," << y;
            }
    }
}

TEST(Transform, EmptyAreasAndUnusableMappingsDrawNothing) {
    auto src = MakeBitmap(8, 8, 5);
    auto dst = MakeBitmap(12, 12, 6);
    const auto before = Pixels(*dst);
    ChangeCount changes(*dst);
    struct Case {
        const char* name;
        float sx, sy, dx, dy;
    } cases[] = {
        {"off the right", 1, 1, 100, 0},
        {"off the top", 1, 1, 0, -50},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 1, 0, 0},
        {"infinite", std::numeric_limits<float>::infinity(), 1, 0, 0},
        {"infinite shift", 1, 1, -std::numeric_limits<float>::infinity(), 0},
    };
    for (auto filter : {picture::sfNearest, picture::sfLinear})
        for (const auto& c : cases) {
            src->SetStretchFilter(filter);
            TAffineTransformation t;
            t.SetSrcRect(TFloatRect{0, 0, 8, 8});
            t.Scale(c.sx, c.sy);
            t.Translate(c.dx, c.dy);
            picture::Transform(dst.get(), src.get(), &t);
            EXPECT_EQ(Pixels(*dst), before) << c.name;
            EXPECT_EQ(changes.count, 0) << c.name;
        }
    // A clip rectangle that misses the bounds: nothing.
    dst->SetClipRect(TRect{10, 10, 12, 12});
    changes.count = 0;
    TAffineTransformation t;
    t.SetSrcRect(TFloatRect{0, 0, 8, 8});
    picture::Transform(dst.get(), src.get(), &t);
    EXPECT_EQ(changes.count, 0);
    // A projective mapping with a NaN corner: nothing.
    dst->ResetClipRect();
    TProjectiveTransformation p;
    p.SetSrcRect(TFloatRect{0, 0, 8, 8});
    p.SetX1(8), p.SetX2(std::numeric_limits<float>::quiet_NaN()), p.SetY2(8), p.SetY3(8);
    picture::Transform(dst.get(), src.get(), &p);
    EXPECT_EQ(Pixels(*dst), before);
    EXPECT_EQ(changes.count, 0);
}

TEST(Transform, DegenerateMappingsFollowTheIdentityAndZeroRules) {
    auto src = MakeBitmap(8, 8, 7);
    src->SetStretchFilter(picture::sfNearest);
    // Scale(0, 0): the bounds shrink to pixel (0, 0), the inverse is the
    // identity, so that one pixel is copied.
    auto dst = MakeBitmap(12, 12, 8);
    auto want = Pixels(*dst);
    want[0] = src->GetPixel(0, 0);
    TAffineTransformation t;
    t.SetSrcRect(TFloatRect{0, 0, 8, 8});
    t.Scale(0, 0);
    picture::Transform(dst.get(), src.get(), &t);
    EXPECT_EQ(Pixels(*dst), want);
    // A degenerate quadrilateral: the inverse is the identity, the bounds
    // come from the corners.
    dst = MakeBitmap(12, 12, 8);
    TProjectiveTransformation p;
    p.SetSrcRect(TFloatRect{0, 0, 8, 8});
    p.SetX1(2), p.SetX2(4), p.SetX3(3);
    p.SetY1(2), p.SetY2(4), p.SetY3(3);
    auto ref = MakeBitmap(12, 12, 8);
    ReferenceTransform(*ref, *src, p);
    picture::Transform(dst.get(), src.get(), &p);
    EXPECT_EQ(Pixels(*dst), Pixels(*ref));
}

// A consistency check, not a proof of the rule: random mappings, source
// rectangles, clip rectangles, filters and draw modes, every case through
// Transform's fast paths and through the per-pixel rule.
TEST(TransformConsistency, FastPathsEqualThePerPixelRuleOverRandomMappings) {
    std::mt19937 rng(20261214);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 400; ++n) {
            SCOPED_TRACE(LevelName(level) + " case " + std::to_string(n));
            // Larger pictures take opaque rotations through more than one
            // column strip.
            const bool large = pick(0, 3) == 0;
            auto src = MakeBitmap(pick(1, large ? 120 : 40), pick(1, 40), n);
            const int dw = pick(1, large ? 200 : 64), dh = pick(1, 64);
            auto dst = MakeBitmap(dw, dh, n + 1000);
            auto ref = MakeBitmap(dw, dh, n + 1000);
            if (pick(0, 2) == 0) {
                const int l = pick(-5, dw), t = pick(-5, dh);
                const TRect clip{l, t, pick(l, dw + 5), pick(t, dh + 5)};
                dst->SetClipRect(clip);
                ref->SetClipRect(clip);
            }
            src->SetStretchFilter(pick(0, 1) ? picture::sfLinear : picture::sfNearest);
            src->SetDrawMode(static_cast<picture::TDrawMode>(pick(0, 2)));
            src->SetCombineMode(static_cast<picture::TCombineMode>(pick(0, 1)));
            src->SetMasterAlpha(pick(0, 1) ? 255 : pick(0, 255));
            if (src->DrawMode() == picture::dmCustom && pick(0, 3) != 0)
                src->OnPixelCombine = [](TColor32 F, TColor32& B, TColor32 M) { B = (F ^ (B >> 1)) + M; };
            if (pick(0, 9) == 0) src->SetClipRect(TRect{1, 1, src->Width() - 1, src->Height() - 1});
            const TFloatRect sr = pick(0, 1) ? TFloatRect{0, 0, float(src->Width()), float(src->Height())}
                                             : TFloatRect{uni(-3, 10), uni(-3, 10), uni(5, 45), uni(5, 45)};

            const int kind = pick(0, 3);
            TAffineTransformation a;
            a.SetSrcRect(sr);
            TProjectiveTransformation p;
            p.SetSrcRect(sr);
            TTransformation* t = &a;
            if (kind == 3) {
                const float x0 = uni(-10, 30), y0 = uni(-10, 30);
                p.SetX0(x0), p.SetY0(y0);
                p.SetX1(x0 + uni(5, 50)), p.SetY1(y0 + uni(-10, 10));
                p.SetX2(x0 + uni(5, 50)), p.SetY2(y0 + uni(5, 50));
                p.SetX3(x0 + uni(-10, 10)), p.SetY3(y0 + uni(5, 50));
                t = &p;
            } else {
                switch (pick(0, 3)) {
                    case 0: a.Rotate(uni(0, 20), uni(0, 20), uni(-180, 180)); break;
                    case 1: a.Scale(uni(0.2f, 3), uni(0.2f, 3)); break;
                    case 2: a.Skew(uni(-1, 1), uni(-1, 1)); break;
                    default: a.Scale(pick(0, 1) ? -1 : 1, pick(0, 1) ? -1 : 1); break;
                }
                if (pick(0, 1)) a.Rotate(uni(-5, 40), uni(-5, 40), uni(-180, 180));
                a.Translate(uni(-20, 40), uni(-20, 40));
            }
            ReferenceTransform(*ref, *src, *t);
            ChangeCount changes(*dst);
            if (kind == 2) {
                // The same affine mapping through the per-pixel walk.
                WrappedTransformation w(a);
                picture::Transform(dst.get(), src.get(), &w);
            } else {
                picture::Transform(dst.get(), src.get(), t);
            }
            ASSERT_EQ(Pixels(*dst), Pixels(*ref));
            EXPECT_LE(changes.count, 1);
        }
    }
}

// The vector kernels keep a widened copy of the gamma table; a new gamma
// between two calls reaches the second.
TEST(Transform, BilinearFollowsAChangedGamma) {
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (float gamma : {0.7f, 1.0f, 2.2f}) {
            picture::SetGamma(gamma);
            auto src = MakeBitmap(90, 60, 3);
            src->SetStretchFilter(picture::sfLinear);
            auto dst = MakeBitmap(120, 110, 4);
            auto ref = MakeBitmap(120, 110, 4);
            TAffineTransformation t;
            t.SetSrcRect(TFloatRect{0, 0, 90, 60});
            t.Rotate(45, 30, 33);
            t.Translate(15, 25);
            ReferenceTransform(*ref, *src, t);
            picture::Transform(dst.get(), src.get(), &t);
            EXPECT_EQ(Pixels(*dst), Pixels(*ref)) << LevelName(level) << " gamma " << gamma;
        }
    }
    picture::SetGamma(0.7f);
}

// Transforming a bitmap onto itself keeps the per-pixel order.
TEST(Transform, OntoItselfKeepsThePixelOrder) {
    for (auto filter : {picture::sfNearest, picture::sfLinear}) {
        auto bmp = MakeBitmap(30, 20, 9);
        auto copy = MakeBitmap(30, 20, 9);
        bmp->SetStretchFilter(filter);
        copy->SetStretchFilter(filter);
        TAffineTransformation t;
        t.SetSrcRect(TFloatRect{0, 0, 30, 20});
        t.Rotate(15, 10, 20);
        t.Translate(2.5f, 1);
        ReferenceTransform(*copy, *copy, t);
        picture::Transform(bmp.get(), bmp.get(), &t);
        EXPECT_EQ(Pixels(*bmp), Pixels(*copy));
    }
}

// Nearest sampling reads the source at the destination pixel's corner mapped
// back and rounded half down, so quarter turns, mirrors and integer scales are
// rearrangements of the source's pixels, written out here as index maps. A
// turn about the origin lands one pixel further along than a centre-sampled
// turn would. Both the incremental affine walk and the per-pixel walk are
// checked.
TEST(Transform, NearestTurnsMirrorsAndScalesRearrangeThePixels) {
    constexpr int W = 7, H = 4;
    struct Case {
        const char* name;
        float angle, sx, sy, dx, dy;
        // The source pixel drawn at destination (x, y); false: untouched.
        bool (*From)(int x, int y, int& u, int& v);
    };
    const Case cases[] = {
        {"quarter turn", 90, 1, 1, 0, W,
         [](int x, int y, int& u, int& v) { u = W - y, v = x; return y >= 1 && y <= W && x < H; }},
        {"half turn", 180, 1, 1, W, H,
         [](int x, int y, int& u, int& v) { u = W - x, v = H - y; return x >= 1 && x <= W && y >= 1 && y <= H; }},
        {"three quarter turn", 270, 1, 1, H, 0,
         [](int x, int y, int& u, int& v) { u = y, v = H - x; return x >= 1 && x <= H && y < W; }},
        {"quarter turn back", -90, 1, 1, H, 0,
         [](int x, int y, int& u, int& v) { u = y, v = H - x; return x >= 1 && x <= H && y < W; }},
        {"left-right mirror", 0, -1, 1, W, 0,
         [](int x, int y, int& u, int& v) { u = W - x, v = y; return x >= 1 && x <= W && y < H; }},
        {"upside down", 0, 1, -1, 0, H,
         [](int x, int y, int& u, int& v) { u = x, v = H - y; return x < W && y >= 1 && y <= H; }},
        {"twice the size", 0, 2, 2, 0, 0,
         [](int x, int y, int& u, int& v) { u = x / 2, v = y / 2; return x < 2 * W && y < 2 * H; }},
        // x / 3 rounded half down: columns 0 and 1 read 0, then three each.
        {"three times as wide", 0, 3, 1, 0, 0,
         [](int x, int y, int& u, int& v) { u = (x + 1) / 3, v = y; return u < W && y < H; }},
        {"shifted by whole pixels", 0, 1, 1, 5, 3,
         [](int x, int y, int& u, int& v) { u = x - 5, v = y - 3; return u >= 0 && u < W && v >= 0 && v < H; }},
    };
    auto src = MakeBitmap(W, H, 11);
    src->SetStretchFilter(picture::sfNearest);
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (const Case& c : cases)
            for (bool per_pixel : {false, true}) {
                SCOPED_TRACE(LevelName(level) + " " + c.name + (per_pixel ? " per pixel" : ""));
                TAffineTransformation t;
                t.SetSrcRect(TFloatRect{0, 0, float(W), float(H)});
                if (c.angle != 0) t.Rotate(0, 0, c.angle);
                t.Scale(c.sx, c.sy);
                t.Translate(c.dx, c.dy);
                auto dst = MakeBitmap(24, 16, 12);
                auto want = Pixels(*dst);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 24; ++x) {
                        int u, v;
                        if (c.From(x, y, u, v)) want[y * 24 + x] = PatternPixel(u, v, 11);
                    }
                if (per_pixel) {
                    WrappedTransformation w(t);
                    picture::Transform(dst.get(), src.get(), &w);
                } else {
                    picture::Transform(dst.get(), src.get(), &t);
                }
                EXPECT_EQ(Pixels(*dst), want);
            }
    }
}

// A linear shift by half a pixel samples halfway between two source pixels:
// weight 127 on the first. Inside the source the weight goes through the
// gamma curve (0.7): 255 * (127/255)^0.7 = 156.54, so 157; in the one-pixel
// band along the edges it stays linear (127), with the outer colour beyond
// the edge; the last row or column samples beyond the band and is not drawn.
TEST(Transform, LinearHalfPixelShiftsMixNeighboursWithHandWorkedWeights) {
    // Two colours in alternate columns (or rows): every sample mixes a with b
    // (or b with a), the other direction mixing equal pixels.
    const TColor32 a = 0xFFC86400, b = 0x80204060;
    // Worked out for alpha: plain (0xFF*157 + 128) >> 8 = 0x9C plus
    // (0x80*98 + 128) >> 8 = 0x31; packed kernel (0xFF*157 + 0x80*99) >> 8 = 0xCD.
    EXPECT_EQ(PerChannel(a, b, PlainCombine, 157), 0xCD875625u);
    EXPECT_EQ(PerChannel(a, b, PlainCombine, 127), 0xBF735230u);
    EXPECT_EQ(PerChannel(a, b, PackedKernel, 157), 0xCD875625u);
    EXPECT_EQ(PerChannel(a, b, PackedCombine, 127), 0xBF735230u);
    constexpr int N = 10;
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (bool vertical : {false, true}) {
            SCOPED_TRACE(LevelName(level) + (vertical ? " down" : " right"));
            TBitmap32 src;
            src.SetSize(N, N);
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) src.SetPixel(x, y, ((vertical ? y : x) % 2) ? b : a);
            src.SetStretchFilter(picture::sfLinear);
            src.OuterColor = 0;
            TAffineTransformation t;
            t.SetSrcRect(TFloatRect{0, 0, float(N), float(N)});
            t.Translate(vertical ? 0 : 0.5f, vertical ? 0.5f : 0);
            auto dst = MakeBitmap(N + 2, N + 2, 13);
            const auto before = Pixels(*dst);
            picture::Transform(dst.get(), &src, &t);
            for (int y = 0; y < N + 2; ++y)
                for (int x = 0; x < N + 2; ++x) {
                    // Along the shift the pixel mixes source k - 1 and k.
                    const int k = vertical ? y : x, across = vertical ? x : y;
                    const TColor32 first = k == 0 ? 0 : ((k - 1) % 2 ? b : a), second = k % 2 ? b : a;
                    TColor32 want = before[y * (N + 2) + x];  // beyond the band
                    if (k <= N - 1 && across <= N - 2) {
                        const bool inside = k >= 2 && k <= N - 2 && across >= 1 && across <= N - 3;
                        const uint32_t w = inside ? 157 : 127;  // the gamma weight inside, linear in the band
                        want = vertical ? ExpectedSample(level, inside, first, first, second, second, 255, w)
                                        : ExpectedSample(level, inside, first, second, first, second, w, 255);
                    }
                    EXPECT_EQ(dst->GetPixel(x, y), want) << x << "," << y;
                }
        }
    }
}

// Bounds from the mapped corners of the source rectangle, worked out by hand:
// Left = Round(smallest x - 0.5), Right = Round(largest x + 0.5), likewise
// Top and Bottom.
TEST(Transform, BoundsComeFromTheMappedCorners) {
    // Rotate(0, 0, 30) maps (x, y) to (x cos 30 + y sin 30, y cos 30 - x sin 30):
    // the corners of 10 x 6 go to (0, 0), (8.660, -5), (3, 5.196), (11.660, 0.196);
    // moved by (2.25, 7.25): x from 2.25 to 13.910, y from 2.25 to 12.446.
    TAffineTransformation turned;
    turned.SetSrcRect(TFloatRect{0, 0, 10, 6});
    turned.Rotate(0, 0, 30);
    turned.Translate(2.25f, 7.25f);
    const TRect a = turned.GetTransformedBounds();
    EXPECT_EQ(a.Left, 2);
    EXPECT_EQ(a.Top, 2);
    EXPECT_EQ(a.Right, 14);
    EXPECT_EQ(a.Bottom, 13);
    // An 8 x 8 square turned 45 degrees about its centre reaches 4 +- 5.657
    // on both axes.
    TAffineTransformation diamond;
    diamond.SetSrcRect(TFloatRect{0, 0, 8, 8});
    diamond.Rotate(4, 4, 45);
    const TRect d = diamond.GetTransformedBounds();
    EXPECT_EQ(d.Left, -2);
    EXPECT_EQ(d.Top, -2);
    EXPECT_EQ(d.Right, 10);
    EXPECT_EQ(d.Bottom, 10);
    // A quadrilateral: straight from its corners.
    TProjectiveTransformation p;
    p.SetSrcRect(TFloatRect{0, 0, 8, 8});
    p.SetX0(1.2f), p.SetY0(0.7f), p.SetX1(9.9f), p.SetY1(2.1f);
    p.SetX2(8.4f), p.SetY2(7.7f), p.SetX3(0.3f), p.SetY3(6.2f);
    const TRect q = p.GetTransformedBounds();
    EXPECT_EQ(q.Left, 0);
    EXPECT_EQ(q.Top, 0);
    EXPECT_EQ(q.Right, 10);
    EXPECT_EQ(q.Bottom, 8);
}

}  // namespace
