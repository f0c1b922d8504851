// Sub-pixel lines (plain, clipped, stippled), antialiased lines, their pen,
// and segment clipping: the Part's examples, and random lines against
// straightforward walks of the same steps at every blend binding level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/vector/vector_fixture.h"
#include "vector/clip_line.h"

namespace vector_test {
namespace {

using picture::TFixed;

// --- References ------------------------------------------------------------------

int64_t RoundHalfEven(long double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The splat chain read directly: Clipped uses SET_TS256 with arithmetic
// shifts, otherwise SET_T256 with the shifts taken unsigned (32 bits), which
// puts a negative coordinate far outside these small bitmaps.
void RefChain(TBitmap32& B, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor32 C, bool L, bool Clipped,
              bool Stippled) {
    int64_t dx = X2 - X1, dy = Y2 - Y1;
    X1 += 127, Y1 += 127, X2 += 127, Y2 += 127;
    int64_t n = RoundHalfEven(std::sqrt(static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy));
    if (L) n += 65536;
    if (n < 256) return;
    auto put = [&](int64_t X, int64_t Y, int shift, TColor32 c) {
        if (Clipped)
            B.SET_TS256(int32_t(X >> shift), int32_t(Y >> shift), c);
        else
            B.SET_T256(int32_t(uint32_t(X) >> shift), int32_t(uint32_t(Y) >> shift), c);
    };
    const int64_t k = n / 65536;
    if (k > 0) {
        if (Stippled) {
            dx = RoundHalfEven(static_cast<long double>(dx) / n * 65536);
            dy = RoundHalfEven(static_cast<long double>(dy) / n * 65536);
        } else {
            const float s = static_cast<float>(65536.0L / n);
            dx = RoundHalfEven(dx * static_cast<long double>(s));
            dy = RoundHalfEven(dy * static_cast<long double>(s));
        }
        for (int64_t i = 0; i < k; ++i) {
            put(X1, Y1, 8, Stippled ? B.GetStippleColor() : C);
            X1 += dx, Y1 += dy;
        }
    }
    const TColor32 c = Stippled ? B.GetStippleColor() : C;
    const uint32_t a = uint32_t((int64_t(c >> 24) * (n - k * 65536)) / 65536);
    put(X1 + X2 - dx, Y1 + Y2 - dy, 9, (c & 0xFFFFFF) | (a << 24));
}

// The clipped sub-pixel line, always through the clipped walk.
void RefLineXS(TBitmap32& B, TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 C, bool L, bool Stippled) {
    const TFixed ox1 = X1, oy1 = Y1, ox2 = X2, oy2 = Y2;
    const auto& r = B.FixedClipRect();
    auto len = [](long double ax, long double ay, long double bx, long double by) {
        return std::sqrt(((bx - ax) / 65536) * ((bx - ax) / 65536) + ((by - ay) / 65536) * ((by - ay) / 65536));
    };
    if (!picture::ClipLine(X1, Y1, X2, Y2, r.Left - 65536, r.Top - 65536, r.Right, r.Bottom)) {
        if (Stippled) B.AdvanceStippleCounter(float(len(X1, Y1, X2, Y2) - (L ? 1 : 0)));
        return;
    }
    const bool end_moved = X2 != ox2 || Y2 != oy2;
    if (end_moved) L = true;
    if (Stippled && (X1 != ox1 || Y1 != oy1)) B.AdvanceStippleCounter(float(len(ox1, oy1, X1, Y1)));
    RefChain(B, X1, Y1, X2, Y2, C, L, true, Stippled);
    if (Stippled && end_moved) B.AdvanceStippleCounter(float(len(X2, Y2, ox2, oy2) - 1));
}

// One blend of the antialiased walks, recorded as (x, y, weight); a weight
// of 256 stands for the full blend of the start pixel.
struct Hit {
    int64_t x, y;
    uint32_t w;
};

// LineA's walk on an unbounded plane, straight lines excluded.
std::vector<Hit> RefWu(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, bool L) {
    std::vector<Hit> out{{X1, Y1, 256}};
    const int64_t dx = std::llabs(X2 - X1), dy = std::llabs(Y2 - Y1);
    const int64_t sx = X2 > X1 ? 1 : -1, sy = Y2 > Y1 ? 1 : -1;
    const bool steep = dy > dx;
    const int64_t G = steep ? ((dx * 65536) / dy) % 65536 : ((dy * 65536) / dx) % 65536;
    const int64_t count = (steep ? dy : dx) - (L ? 0 : 1);
    int64_t e = 0, x = X1, y = Y1;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t old = e;
        e = (e + G) % 65536;
        const bool wrapped = G == 0 ? dx == dy : e <= old;
        if (steep) {
            if (wrapped) x += sx;
            y += sy;
            out.push_back({x, y, picture::GAMMA_TABLE[255 - (e >> 8)]});
            out.push_back({x + sx, y, picture::GAMMA_TABLE[e >> 8]});
        } else {
            if (wrapped) y += sy;
            x += sx;
            out.push_back({x, y, picture::GAMMA_TABLE[255 - (e >> 8)]});
            out.push_back({x, y + sy, picture::GAMMA_TABLE[e >> 8]});
        }
    }
    return out;
}

void Apply(TBitmap32& B, const std::vector<Hit>& hits, TColor32 C, const TRect& Within) {
    for (const auto& h : hits) {
        if (h.x < Within.Left || h.x >= Within.Right || h.y < Within.Top || h.y >= Within.Bottom) continue;
        TColor32& p = *B.PixelPtr(int32_t(h.x), int32_t(h.y));
        if (h.w == 256)
            picture::BLEND_MEM[B.CombineMode()](C, p);
        else
            picture::BLEND_MEM_EX[B.CombineMode()](C, p, h.w);
    }
}

// LineAS's walk without its arithmetic entry and exit: mirrored, shortened
// without L, every step drawn, and only the pixels inside the clip kept.
// Two cases follow the clipped walk's own rules: the steps on the last clip
// row whose partners lie below it stop one short of the right clip edge,
// and a line that enters through the left edge on the last clip row and
// ends there draws what LineA draws inside the clip.
std::vector<Hit> RefWuClipped(const TRect& Clip, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, bool L,
                              bool& AsLineA) {
    AsLineA = false;
    std::vector<Hit> out;
    int64_t cx1 = Clip.Left, cx2 = Clip.Right - 1, cy1 = Clip.Top, cy2 = Clip.Bottom - 1;
    int64_t dx = X2 - X1, dy = Y2 - Y1, sx = 1, sy = 1;
    // A line whose extent misses the clip on either axis draws nothing, not
    // even the partners that would fall inside with weight 0.
    if (std::max(X1, X2) < cx1 || std::min(X1, X2) > cx2 || std::max(Y1, Y2) < cy1 || std::min(Y1, Y2) > cy2)
        return {};
    if (dx < 0) sx = -1, X1 = -X1, X2 = -X2, dx = -dx, cx1 = -cx1, cx2 = -cx2, std::swap(cx1, cx2);
    if (dy < 0) sy = -1, Y1 = -Y1, Y2 = -Y2, dy = -dy, cy1 = -cy1, cy2 = -cy2, std::swap(cy1, cy2);
    if (!L) (dx > dy ? (--X2, --dx) : (--Y2, --dy));
    const bool ex = dx < dy;
    if (ex) std::swap(X1, Y1), std::swap(X2, Y2), std::swap(dx, dy), std::swap(cx1, cy1), std::swap(cx2, cy2),
        std::swap(sx, sy);
    const int64_t G = (dy * 65536) / dx;
    // The left-edge entry on the last row.
    if (X1 < cx1 && Y2 <= cy2) {
        const bool above = Y1 < cy1 && X1 + (((cy1 - Y1) * 65536 + G - 1) / G) >= cx1;
        if (!above && Y1 + ((cx1 - X1) * G >> 16) == cy2) {
            AsLineA = true;
            return {};
        }
    }
    int64_t e = 0, b = Y1;
    for (int64_t a = X1; a <= X2; ++a) {
        const bool on_last_row_cut = Y2 > cy2 && b == cy2 && a == cx2;
        if (a >= cx1 && a <= cx2) {
            if (b >= cy1 && b <= cy2 && !on_last_row_cut) out.push_back({a, b, picture::GAMMA_TABLE[255 - (e >> 8)]});
            if (b + 1 >= cy1 && b + 1 <= cy2) out.push_back({a, b + 1, picture::GAMMA_TABLE[e >> 8]});
        }
        const int64_t old = e;
        e = (e + G) % 65536;
        if (G != 0 && e <= old) ++b;
    }
    for (auto& h : out) {
        const int64_t a = h.x, bb = h.y;
        h.x = ex ? sy * bb : sx * a;
        h.y = ex ? sx * a : sy * bb;
    }
    return out;
}

std::vector<picture::TBlendLevel> Levels() { return AllLevels(); }

// The pixels where two bitmaps differ, for failure messages.
std::string Differences(const TBitmap32& A, const TBitmap32& B) {
    std::string out;
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x)
            if (A.GetPixel(x, y) != B.GetPixel(x, y))
                out += " (" + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(A.GetPixel(x, y)) +
                       " vs " + std::to_string(B.GetPixel(x, y)) + ")";
    return out;
}

// --- Segment clipping ------------------------------------------------------------

TEST(ClipLine, MovesTheEndsOntoTheRectangle) {
    struct Case {
        int32_t x1, y1, x2, y2;
        bool result;
        int32_t rx1, ry1, rx2, ry2;
    } cases[] = {
        {-10, 5, 10, 5, true, 0, 5, 10, 5},         // first end moved onto the left edge
        {-10, 5, 5, -10, false, -10, 5, -5, 0},     // second end moved to the top, still left of it
        {3, 4, 15, 16, true, 3, 4, 15, 16},         // inside: untouched
        {-5, -5, -1, 30, false, -5, -5, -1, 30},    // both left: untouched
        {-10, 10, 30, 10, true, 0, 10, 20, 10},     // through both side edges
        {10, -10, 10, 30, true, 10, 0, 10, 20},     // through top and bottom
        {-20, -10, 40, 20, true, 0, 0, 20, 10},     // rows first, then columns
        {0, 0, 3, 1, true, 0, 0, 3, 1},             // on the edge counts as inside
        {-1, 0, 2, 3, true, 0, 1, 2, 3},            // rounded multiply-divide: 1/3 of 3 = 1
    };
    for (const auto& c : cases) {
        int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        EXPECT_EQ(picture::ClipLine(x1, y1, x2, y2, 0, 0, 20, 20), c.result) << c.x1 << "," << c.y1;
        EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{c.rx1, c.ry1, c.rx2, c.ry2}))
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // Ends 2^32 apart: the differences do not wrap; the ends land on the
    // edges at the true crossing points.
    int32_t x1 = INT32_MIN, y1 = 0, x2 = INT32_MAX, y2 = 0;
    EXPECT_TRUE(picture::ClipLine(x1, y1, x2, y2, -100, -100, 100, 100));
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{-100, 0, 100, 0}));
    x1 = INT32_MIN, y1 = INT32_MIN, x2 = INT32_MAX, y2 = INT32_MAX;
    EXPECT_TRUE(picture::ClipLine(x1, y1, x2, y2, -100, -100, 100, 100));
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{-100, -100, 100, 100}));
}

TEST(ClipLine, BoundsInReverseOrderLeaveNothing) {
    // An empty rectangle: no end is inside, and nothing is divided by the
    // zero-length side a crossing would need.
    struct Case {
        int32_t x1, y1, x2, y2, minx, miny, maxx, maxy;
    } cases[] = {
        {5, 5, 5, 15, 0, 20, 20, 0},        // MinY > MaxY, vertical segment
        {-5, 30, 25, -30, 0, 20, 20, 0},    // MinY > MaxY, crossing both
        {5, 5, 15, 5, 20, 0, 0, 20},        // MinX > MaxX, horizontal segment
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        EXPECT_FALSE(picture::ClipLine(x1, y1, x2, y2, c.minx, c.miny, c.maxx, c.maxy)) << c.x1 << "," << c.y1;
    }
}

// Bitmaps wider or taller than the 16.16 clip edges reach (32767 pixels):
// the clipped sub-pixel lines draw where they should and never trap.
TEST(LineFS, DrawOnBitmapsBeyondTheFixedPointRange) {
    const TColor32 C = 0xFFFF0000;
    for (const bool wide : {true, false}) {
        TBitmap32 B;
        B.SetSize(wide ? 40000 : 10, wide ? 10 : 40000);
        B.Clear(0xFF000000);
        auto at = [&](int32_t along, int32_t across) { return wide ? B.GetPixel(along, across) : B.GetPixel(across, along); };
        auto line = [&](float a1, float a2, bool stippled) {
            if (stippled) {
                B.SetStipple({C, C});
                if (wide) B.LineFSP(a1, 5, a2, 5);
                else B.LineFSP(5, a1, 5, a2);
            } else if (wide) {
                B.LineFS(a1, 5, a2, 5, C);
            } else {
                B.LineFS(5, a1, 5, a2, C);
            }
        };
        for (const bool stippled : {false, true}) {
            // Drawn: the red channel is (nearly) full where the line passes.
            auto red = [&](int32_t along) { return (at(along, 5) >> 16 & 0xFF) >= 0xF0; };
            line(100, 200, stippled);
            EXPECT_TRUE(red(150)) << wide << stippled;
            line(-30000, -1, stippled);   // wholly left of (above) the bitmap
            line(-32768, 32767, stippled);
            EXPECT_TRUE(red(32000)) << wide << stippled;
            line(-1e9f, 1e9f, stippled);  // beyond the 16.16 range: refused, no trap
            EXPECT_EQ(at(5, 2), 0xFF000000u) << wide << stippled;
            EXPECT_EQ(at(33000, 5), 0xFF000000u) << wide << stippled;
        }
    }
    // A clip rectangle that starts beyond the 16.16 range: nothing a 16.16
    // coordinate can name lies inside it.
    TBitmap32 B;
    B.SetSize(40000, 4);
    B.Clear(0xFF000000);
    B.SetClipRect(TRect{33000, 0, 40000, 4});
    B.LineFS(100, 2, 32767, 2, C);
    B.LineFS(-32768, 2, 32767.9f, 2, C);
    EXPECT_EQ(B.GetPixel(100, 2), 0xFF000000u);
    EXPECT_EQ(B.GetPixel(32767, 2), 0xFF000000u);
}

// --- Sub-pixel lines -------------------------------------------------------------

TEST(LineX, SplatsOfTheListedLengths) {
    const TColor32 C = 0xFF3080C0;
    struct Case {
        TFixed dx;
        bool L;
        std::vector<TFixed> at;  // offsets of the full splats from the start, 16.16
        TFixed last;             // offset of the last splat
        uint32_t last_alpha;
    } cases[] = {
        {0x8000, false, {}, 0, 127},
        {0x30000, false, {0, 0x10000, 0x20000}, 0x28000, 0},
        {0x30000, true, {0, 0xC000, 0x18000, 0x24000}, 0x2A000, 0},
    };
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        for (const auto& c : cases) {
            auto got = MakeBitmap(12, 6, 2);
            auto want = MakeBitmap(12, 6, 2);
            const TFixed x0 = 0x14000, y0 = 0x23000;
            ChangeCounter changes(*got);
            got->LineX(x0, y0, x0 + c.dx, y0, C, c.L);
            EXPECT_EQ(changes.count, 1);
            auto to256 = [](TFixed v) { return (v + 127) >> 8; };
            for (TFixed o : c.at) want->SET_T256(to256(x0 + o), to256(y0), C);
            want->SET_T256(to256(x0 + c.last), to256(y0), (C & 0xFFFFFF) | (c.last_alpha << 24));
            EXPECT_EQ(Pixels(*got), Pixels(*want)) << LevelName(level) << " dx " << c.dx << " L " << c.L;
        }
    }
    // Shorter than 1/256 pixel: nothing drawn, still signalled.
    auto b = MakeBitmap(4, 4);
    const auto before = Pixels(*b);
    ChangeCounter changes(*b);
    b->LineX(0x10000, 0x10000, 0x10000 + 200, 0x10000, C);
    EXPECT_EQ(Pixels(*b), before);
    EXPECT_EQ(changes.count, 1);
}

// Random segments in and around a bitmap with a random clip; each form
// against the reference. The unclipped forms run on ends whose splats may
// fall outside: what lies inside must match, nothing outside is touched
// (the sanitizer build checks the memory).
TEST(SubPixelLines, MatchTheReferenceOverRandomSegments) {
    std::mt19937 rng(1512);
    auto coord = [&](int32_t size) {
        return std::uniform_int_distribution<int32_t>(-4 * 65536, (size + 4) * 65536)(rng);
    };
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 600; ++n) {
            SCOPED_TRACE(LevelName(level) + " case " + std::to_string(n));
            const int w = 1 + int(rng() % 30), h = 1 + int(rng() % 30);
            auto got = MakeBitmap(w, h, n);
            auto want = MakeBitmap(w, h, n);
            if (rng() % 2) {
                const int l = int(rng() % w), t = int(rng() % h);
                const TRect clip{l, t, l + 1 + int(rng() % (w - l)), t + 1 + int(rng() % (h - t))};
                got->SetClipRect(clip);
                want->SetClipRect(clip);
            }
            got->SetCombineMode(static_cast<picture::TCombineMode>(rng() % 2));
            want->SetCombineMode(got->CombineMode());
            const TFixed x1 = coord(w), y1 = coord(h);
            TFixed x2 = coord(w), y2 = coord(h);
            if (rng() % 8 == 0) x2 = x1 + int32_t(rng() % 0x30000), y2 = y1;  // short and straight
            const bool L = rng() % 2;
            const TColor32 C = rng();
            const std::vector<TColor32> pattern{TColor32(rng()), TColor32(rng()), TColor32(rng())};
            got->SetStipple(pattern), want->SetStipple(pattern);
            got->StippleStep = want->StippleStep = 0.25f + float(rng() % 8) / 4;
            switch (n % 4) {
                case 0:
                    got->LineX(x1, y1, x2, y2, C, L);
                    RefChain(*want, x1, y1, x2, y2, C, L, false, false);
                    break;
                case 1:
                    got->LineXS(x1, y1, x2, y2, C, L);
                    RefLineXS(*want, x1, y1, x2, y2, C, L, false);
                    break;
                case 2:
                    got->LineXP(x1, y1, x2, y2, L);
                    RefChain(*want, x1, y1, x2, y2, 0, L, false, true);
                    break;
                default:
                    got->LineXSP(x1, y1, x2, y2, L);
                    RefLineXS(*want, x1, y1, x2, y2, 0, L, true);
                    break;
            }
            ASSERT_EQ(Pixels(*got), Pixels(*want));
            ASSERT_EQ(got->StippleCounter, want->StippleCounter);
        }
    }
}

TEST(LineXS, OutsideDrawsNothingAndACutEndIsDrawnWithItsLastSplat) {
    auto b = MakeBitmap(20, 20);
    b->SetClipRect(TRect{5, 5, 15, 15});
    const auto before = Pixels(*b);
    ChangeCounter changes(*b);
    // Wholly outside the clip widened by one pixel to the left and top.
    b->LineXS(0, 0, 0x30000, 0x38000, 0xFFFFFFFF);
    EXPECT_EQ(Pixels(*b), before);
    EXPECT_EQ(changes.count, 0);
    // Cut at the right edge: L becomes true, so the line reaches the edge.
    auto want = MakeBitmap(20, 20);
    want->SetClipRect(TRect{5, 5, 15, 15});
    b->LineXS(0x80000, 0x88000, 0x190000, 0x88000, 0xFFFFFFFF, false);
    EXPECT_EQ(changes.count, 1);
    RefChain(*want, 0x80000, 0x88000, 15 << 16, 0x88000, 0xFFFFFFFF, true, true, false);
    EXPECT_EQ(Pixels(*b), Pixels(*want));
}

TEST(LineXSP, OutsideAdvancesTheStippleByItsLength) {
    auto b = MakeBitmap(20, 20);
    b->SetClipRect(TRect{5, 5, 15, 15});
    b->SetStipple({0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000, 0xFF00FFFF, 0xFFFFFF00});
    ChangeCounter changes(*b);
    const auto before = Pixels(*b);
    b->LineXSP(0, 0, 0x30000, 0x40000, false);  // 5 pixels long
    EXPECT_FLOAT_EQ(b->StippleCounter, 5);
    b->LineXSP(0, 0, 0x30000, 0x40000, true);  // 5 less 1
    EXPECT_FLOAT_EQ(b->StippleCounter, 2);     // 9 wraps past 7 colours
    EXPECT_EQ(Pixels(*b), before);
    EXPECT_EQ(changes.count, 0);
}

TEST(FloatLines, ConvertTheEndsAndRefuseWhatDoesNotFit) {
    auto got = MakeBitmap(16, 16);
    auto want = MakeBitmap(16, 16);
    got->LineF(1.25f, 2.5f, 12.75f, 9.0f, 0xFF112233, true);
    want->LineX(picture::Fixed(1.25f), picture::Fixed(2.5f), picture::Fixed(12.75f), picture::Fixed(9.0f), 0xFF112233,
                true);
    got->LineFS(-3.5f, 4.0f, 20.0f, 6.5f, 0xFF445566);
    want->LineXS(picture::Fixed(-3.5f), picture::Fixed(4.0f), picture::Fixed(20.0f), picture::Fixed(6.5f), 0xFF445566);
    EXPECT_EQ(Pixels(*got), Pixels(*want));

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto before = Pixels(*got);
    ChangeCounter changes(*got);
    got->SetStipple({0xFF000000, 0xFFFFFFFF});
    got->LineF(nan, 0, 5, 5, 0xFFFFFFFF);
    got->LineFS(0, 0, inf, 5, 0xFFFFFFFF);
    got->LineFP(0, 0, 5, -inf);
    got->LineFSP(0, 0, 1e6f, 5);  // beyond 16.16
    got->LineToFS(nan, 1);
    EXPECT_EQ(Pixels(*got), before);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(got->StippleCounter, 0);
}

TEST(SubPixelPen, LinesJoinEndToEnd) {
    auto got = MakeBitmap(16, 16);
    auto want = MakeBitmap(16, 16);
    got->PenColor = 0xC0FF8040;
    got->MoveToF(1.5f, 2.25f);
    EXPECT_EQ(got->FixedPenPos, (picture::TFixedPoint{0x18000, 0x24000}));
    got->LineToFS(10, 3);
    got->LineToXS(0x50000, 0xC0000);
    EXPECT_EQ(got->FixedPenPos, (picture::TFixedPoint{0x50000, 0xC0000}));
    want->LineXS(0x18000, 0x24000, 0xA0000, 0x30000, 0xC0FF8040, false);
    want->LineXS(0xA0000, 0x30000, 0x50000, 0xC0000, 0xC0FF8040, false);
    EXPECT_EQ(Pixels(*got), Pixels(*want));

    got->SetStipple({0xFF000000, 0xFFFFFFFF});
    want->SetStipple({0xFF000000, 0xFFFFFFFF});
    got->MoveToX(0x20000, 0x20000);
    got->LineToXSP(0xE0000, 0x80000);
    got->LineToFSP(2, 14);
    want->LineXSP(0x20000, 0x20000, 0xE0000, 0x80000, false);
    want->LineXSP(0xE0000, 0x80000, 0x20000, 0xE0000, false);
    EXPECT_EQ(Pixels(*got), Pixels(*want));
    EXPECT_EQ(got->StippleCounter, want->StippleCounter);
}

// --- Antialiased lines -----------------------------------------------------------

TEST(LineA, BlendsTheListedPairs) {
    const TColor32 C = 0xFF20A0E0;
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        for (bool L : {true, false}) {
            auto got = MakeBitmap(8, 8, 3);
            auto want = MakeBitmap(8, 8, 3);
            ChangeCounter changes(*got);
            got->LineA(0, 0, 4, 2, C, L);
            EXPECT_EQ(changes.count, 1);
            EXPECT_EQ(picture::GAMMA_TABLE[127], 157);
            std::vector<Hit> hits{{0, 0, 256}, {1, 0, 157}, {1, 1, 157}, {2, 1, 255}, {2, 2, 0}, {3, 1, 157}, {3, 2, 157}};
            if (L) hits.insert(hits.end(), {{4, 2, 255}, {4, 3, 0}});
            Apply(*want, hits, C, want->BoundsRect());
            EXPECT_EQ(Pixels(*got), Pixels(*want)) << LevelName(level) << " L " << L;
        }
    }
}

TEST(LineAS, BlendsTheListedPairsAndSignalsOnce) {
    const TColor32 C = 0xFF20A0E0;
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        auto got = MakeBitmap(10, 10, 3);
        auto want = MakeBitmap(10, 10, 3);
        ChangeCounter changes(*got);
        got->LineAS(0, 0, 4, 2, C, true);
        EXPECT_EQ(changes.count, 1);
        Apply(*want,
              {{0, 0, 255}, {0, 1, 0}, {1, 0, 157}, {1, 1, 157}, {2, 1, 255}, {2, 2, 0}, {3, 1, 157}, {3, 2, 157},
               {4, 2, 255}, {4, 3, 0}},
              C, want->BoundsRect());
        EXPECT_EQ(Pixels(*got), Pixels(*want)) << LevelName(level);
    }
}

TEST(LineAS, DiagonalsAreTheBlendedIntegerLine) {
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        struct Case {
            int32_t x1, y1, x2, y2;
            bool L;
        } cases[] = {{1, 1, 7, 7, true}, {8, 1, 2, 7, true}, {-3, 10, 9, -2, true}, {1, 2, 8, 8, false}};
        for (const auto& c : cases) {
            auto got = MakeBitmap(10, 10, 4);
            auto want = MakeBitmap(10, 10, 4);
            got->SetClipRect(TRect{0, 1, 9, 10});
            want->SetClipRect(TRect{0, 1, 9, 10});
            got->LineAS(c.x1, c.y1, c.x2, c.y2, 0x80FF0000, c.L);
            if (c.L) {
                want->LineTS(c.x1, c.y1, c.x2, c.y2, 0x80FF0000, true);
            } else {
                // Without L the major axis is shortened first: 7 x 6 becomes
                // the diagonal 6 x 6, drawn by LineTS without its last point.
                want->LineTS(1, 2, 7, 8, 0x80FF0000, false);
            }
            EXPECT_EQ(Pixels(*got), Pixels(*want)) << LevelName(level) << " " << c.x1 << "," << c.y1;
        }
    }
}

// Random lines against the plain walk, on the plane for LineA and inside a
// random clip for LineAS; ends reach well outside the bitmap.
TEST(AntialiasedLines, MatchTheReferenceOverRandomLines) {
    std::mt19937 rng(42);
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        for (int n = 0; n < 4000; ++n) {
            SCOPED_TRACE(LevelName(level) + " case " + std::to_string(n));
            const int w = 1 + int(rng() % 24), h = 1 + int(rng() % 24);
            auto got = MakeBitmap(w, h, n);
            auto want = MakeBitmap(w, h, n);
            const int l = int(rng() % w), t = int(rng() % h);
            const TRect clip = rng() % 4 == 0 ? TRect{0, 0, w, h}
                                              : TRect{l, t, l + 1 + int(rng() % (w - l)), t + 1 + int(rng() % (h - t))};
            got->SetClipRect(clip);
            got->SetCombineMode(static_cast<picture::TCombineMode>(rng() % 2));
            want->SetCombineMode(got->CombineMode());
            auto c = [&](int size) { return int32_t(rng() % (size + 16)) - 8; };
            const int32_t x1 = c(w), y1 = c(h), x2 = c(w), y2 = c(h);
            const bool L = rng() % 2;
            const TColor32 C = rng();
            if (n % 2 == 0) {
                if (x1 == x2 || y1 == y2) continue;
                got->LineA(x1, y1, x2, y2, C, L);
                Apply(*want, RefWu(x1, y1, x2, y2, L), C, want->BoundsRect());
            } else {
                const int64_t dx = std::llabs(int64_t{x2} - x1), dy = std::llabs(int64_t{y2} - y1);
                // Straight lines and the diagonal after shortening go through
                // the integer lines; they have their own tests.
                if (dx == 0 || dy == 0) continue;
                const int64_t sdx = !L && dx > dy ? dx - 1 : dx, sdy = !L && dx <= dy ? dy - 1 : dy;
                if (sdx == sdy || sdx == 0 || sdy == 0) continue;
                got->LineAS(x1, y1, x2, y2, C, L);
                bool as_line_a = false;
                auto hits = RefWuClipped(clip, x1, y1, x2, y2, L, as_line_a);
                if (as_line_a) {
                    // The left-edge entry on the last row: LineA inside the clip.
                    Apply(*want, RefWu(x1, y1, x2, y2, L), C, clip);
                } else {
                    Apply(*want, hits, C, clip);
                }
            }
            ASSERT_TRUE(Pixels(*got) == Pixels(*want)) << Differences(*got, *want) << " " << x1 << "," << y1 << " -> " << x2 << "," << y2 << " L " << L
                                                   << " C " << C << " mode " << int(got->CombineMode()) << " clip " << clip.Left << "," << clip.Top << "," << clip.Right
                                                   << "," << clip.Bottom;
        }
    }
}

// Entering through the left clip edge on the last clip row and ending
// there: the walk's corner rule would skip the line; the pixels of the
// unclipped line inside the clip are drawn instead.
TEST(LineAS, EntryAtTheCornerOfTheLastRowStillDraws) {
    for (auto level : Levels()) {
        BlendLevelGuard guard(level);
        auto got = MakeBitmap(12, 4, 5);
        auto want = MakeBitmap(12, 4, 5);
        const TRect clip{8, 0, 12, 2};
        got->SetClipRect(clip);
        ChangeCounter changes(*got);
        got->LineAS(0, 0, 8, 1, 0xFF00FF00, true);
        EXPECT_EQ(changes.count, 1);
        Apply(*want, RefWu(0, 0, 8, 1, true), 0xFF00FF00, clip);
        EXPECT_NE(Pixels(*want), Pixels(*MakeBitmap(12, 4, 5)));  // (8, 1) is on the line
        EXPECT_EQ(Pixels(*got), Pixels(*want)) << LevelName(level) << Differences(*got, *want);
    }
}

TEST(LineAS, StraightLinesEmptyClipsAndHugeEnds) {
    auto got = MakeBitmap(10, 10);
    auto want = MakeBitmap(10, 10);
    ChangeCounter changes(*got);
    got->LineAS(2, 3, 8, 3, 0x80FFFFFF, true);
    want->HorzLineTS(2, 3, 7, 0x80FFFFFF);
    want->SetPixelTS(8, 3, 0x80FFFFFF);
    got->LineAS(5, 9, 5, 1, 0x80FFFFFF, false);
    want->VertLineTS(5, 2, 9, 0x80FFFFFF);
    EXPECT_EQ(Pixels(*got), Pixels(*want));
    EXPECT_EQ(changes.count, 2);
    // Rejected: wholly outside.
    got->LineAS(-5, -5, -1, 20, 0xFFFFFFFF);
    EXPECT_EQ(changes.count, 2);
    // No clip at all.
    got->SetClipRect(TRect{4, 4, 4, 8});
    got->LineAS(0, 0, 9, 7, 0xFFFFFFFF);
    EXPECT_EQ(changes.count, 2);
    // Ends 2^32 apart finish at once and touch only the clip.
    got->ResetClipRect();
    got->LineAS(INT32_MIN, INT32_MIN + 7, INT32_MAX, INT32_MAX - 3, 0xFFFFFFFF, true);
    got->LineA(INT32_MIN, 5, INT32_MAX, 6, 0xFFFFFFFF, true);
    got->LineAS(3, INT32_MIN, 4, INT32_MAX, 0xFFFFFFFF, true);
    SUCCEED();
}

TEST(AntialiasedPen, LineToASUsesThePenAndNoLastPoint) {
    auto got = MakeBitmap(12, 12);
    auto want = MakeBitmap(12, 12);
    got->PenColor = 0xA0102030;
    got->MoveTo(1, 1);
    got->LineToAS(9, 4);
    got->LineToAS(2, 10);
    EXPECT_EQ(got->PenPos, (TPoint{2, 10}));
    want->LineAS(1, 1, 9, 4, 0xA0102030, false);
    want->LineAS(9, 4, 2, 10, 0xA0102030, false);
    EXPECT_EQ(Pixels(*got), Pixels(*want));
}

}  // namespace
}  // namespace vector_test
