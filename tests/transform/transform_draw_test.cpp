// Transform: the Part's bands on a small identity case, the empty and
// degenerate cases, and every path against a straightforward per-pixel
// reference over random mappings, at every blend binding level.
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
// virtual forms.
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
                TColor32 want;
                if (x == 9 || y == 9)
                    want = before[y * 10 + x];  // untouched
                else if (x >= 1 && x <= 7 && y >= 1 && y <= 7)
                    want = src->GET_T256(x * 256, y * 256);
                else  // the band: linear weights 255 over the 2 x 2 block
                    want = picture::CombineReg(
                        picture::CombineReg(src->GetPixel(x, y), src->GetPixel(x + 1, y), 255),
                        picture::CombineReg(src->GetPixel(x, y + 1), src->GetPixel(x + 1, y + 1), 255), 255);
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

// Random mappings, source rectangles, clip rectangles, filters and draw
// modes; every case through Transform and through the reference.
TEST(Transform, MatchesTheReferenceOverRandomMappings) {
    std::mt19937 rng(20261214);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (auto level : AllLevels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 400; ++n) {
            SCOPED_TRACE(LevelName(level) + " case " + std::to_string(n));
            auto src = MakeBitmap(pick(1, 40), pick(1, 40), n);
            const int dw = pick(1, 64), dh = pick(1, 64);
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

}  // namespace
