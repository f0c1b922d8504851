// Whole-area drawing on a 4000 x 3000 bitmap against memcpy and memset of the
// same pixels and pixman doing the same work, and free lines on a 1024 x 1024
// bitmap in nanoseconds per pixel drawn:
//   FillRect          against memset and pixman_fill
//   FillRectT         (alpha 128) against memcpy and pixman OVER of a solid colour
//   FlipHorz, FlipVert, Rotate180, Rotate90, Rotate270 (into a destination and
//                     in place) against memcpy; the quarter turns also against
//                     pixman's 90-degree transform with nearest filtering
//   LineS, LineTS     100,000 lines between random end points
// Rows marked /plain run with the plain blend binding (and so the plain move
// kernels); the others with the start-up binding. Times are processor time of
// the benchmark thread; with --benchmark_repetitions=N the summary uses medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "engine/startup.h"

#ifdef PHOTOSTAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace picture;

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;
constexpr int32_t kLineSide = 1024, kLines = 100000;

std::unique_ptr<TBitmap32> g_src, g_dst, g_turned, g_spare, g_canvas;
std::vector<TPoint> g_ends;
int64_t g_line_pixels = 0;
// Units of work per iteration of each benchmark: pixels of the bitmap, or
// pixels drawn by the lines.
std::map<std::string, int64_t> g_work;

void FillRandom(TBitmap32& bmp, uint32_t seed) {
    std::mt19937 rng(seed);
    const int64_t n = int64_t{bmp.Width()} * bmp.Height();
    for (int64_t i = 0; i < n; ++i) bmp.Bits()[i] = rng();
}

void Register(const std::string& name, int64_t work, std::function<void()> body, bool plain = false) {
    g_work[name] = work;
    benchmark::RegisterBenchmark(name.c_str(), [body, plain, work](benchmark::State& state) {
        const TBlendLevel saved = BoundBlendLevel();
        if (plain) BindBlendRoutinesForTesting(TBlendLevel::Plain);
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        if (plain) BindBlendRoutinesForTesting(saved);
        state.counters["ns/unit"] = benchmark::Counter(static_cast<double>(work) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    })->Unit(benchmark::kMillisecond);
}

#ifdef PHOTOSTAMP_HAVE_PIXMAN
pixman_image_t* Wrap(TBitmap32& b) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(), reinterpret_cast<uint32_t*>(b.Bits()),
                                    b.Width() * 4);
}

// A quarter turn of the source into the destination through pixman's
// transform: destination pixel centres mapped to source pixel centres,
//   clockwise:     x = j, y = H - i    anticlockwise: x = W - j, y = i
void PixmanTurn(pixman_image_t* src, pixman_image_t* dst, bool clockwise) {
    const pixman_fixed_t one = pixman_int_to_fixed(1);
    pixman_transform_t t{};
    if (clockwise)
        t = {{{0, one, 0}, {-one, 0, pixman_int_to_fixed(kHeight)}, {0, 0, one}}};
    else
        t = {{{0, -one, pixman_int_to_fixed(kWidth)}, {one, 0, 0}, {0, 0, one}}};
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kHeight, kWidth);
}
void RegisterPixman() {
    const int64_t n = int64_t{kWidth} * kHeight;
    Register("pixman_fill", n, [] {
        pixman_fill(reinterpret_cast<uint32_t*>(g_dst->Bits()), kWidth, 32, 0, 0, kWidth, kHeight, 0xFF336699);
    });
    Register("pixman_over_solid128", n, [] {
        static pixman_image_t* dst = Wrap(*g_dst);
        static const pixman_color_t color{0x9999, 0x6666, 0x3333, 0x8080};
        static pixman_image_t* solid = pixman_image_create_solid_fill(&color);
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    });
    for (bool clockwise : {true, false}) {
        Register(clockwise ? "pixman_rotate90" : "pixman_rotate270", n, [clockwise] {
            static pixman_image_t* src = Wrap(*g_src);
            static pixman_image_t* dst = Wrap(*g_turned);
            PixmanTurn(src, dst, clockwise);
        });
    }
}
#endif

void RegisterAll() {
    const int64_t n = int64_t{kWidth} * kHeight;
    const size_t bytes = size_t(n) * 4;
    Register("memcpy", n, [bytes] { std::memcpy(g_dst->Bits(), g_src->Bits(), bytes); });
    Register("memset", n, [bytes] { std::memset(g_dst->Bits(), 0x5A, bytes); });
    // The cached-store fill FillRect would use below its streaming size.
    Register("FillLongword", n, [] { FillLongword(g_dst->Bits(), kWidth * kHeight, 0xFF336699); });
    Register("FillRect", n, [] { g_dst->FillRect(0, 0, kWidth, kHeight, 0xFF336699); });
    Register("FillRect/inset", n, [] { g_dst->FillRect(1, 1, kWidth - 1, kHeight - 1, 0xFF336699); });
    for (bool plain : {false, true}) {
        const std::string suffix = plain ? "/plain" : "";
        Register("FillRectT128" + suffix, n, [] { g_dst->FillRectT(0, 0, kWidth, kHeight, 0x80336699); }, plain);
        Register("FillRectT128/merge" + suffix, n,
                 [] {
                     g_dst->SetCombineMode(cmMerge);
                     g_dst->FillRectT(0, 0, kWidth, kHeight, 0x80336699);
                     g_dst->SetCombineMode(cmBlend);
                 },
                 plain);
        Register("FlipHorz" + suffix, n, [] { g_src->FlipHorz(g_dst.get()); }, plain);
        Register("FlipHorz/in_place" + suffix, n, [] { g_dst->FlipHorz(); }, plain);
        Register("FlipVert" + suffix, n, [] { g_src->FlipVert(g_dst.get()); }, plain);
        Register("FlipVert/in_place" + suffix, n, [] { g_dst->FlipVert(); }, plain);
        Register("Rotate180" + suffix, n, [] { g_src->Rotate180(g_dst.get()); }, plain);
        Register("Rotate180/in_place" + suffix, n, [] { g_dst->Rotate180(); }, plain);
        Register("Rotate90" + suffix, n, [] { g_src->Rotate90(g_turned.get()); }, plain);
        Register("Rotate270" + suffix, n, [] { g_src->Rotate270(g_turned.get()); }, plain);
    }
    Register("Rotate90/in_place", n, [] { g_spare->Rotate90(); });
#ifdef PHOTOSTAMP_HAVE_PIXMAN
    RegisterPixman();
#endif
    Register("LineS/100k", g_line_pixels, [] {
        for (size_t i = 0; i + 1 < g_ends.size(); i += 2)
            g_canvas->LineS(g_ends[i].X, g_ends[i].Y, g_ends[i + 1].X, g_ends[i + 1].Y, 0xFF336699);
    });
    Register("LineTS/100k", g_line_pixels, [] {
        for (size_t i = 0; i + 1 < g_ends.size(); i += 2)
            g_canvas->LineTS(g_ends[i].X, g_ends[i].Y, g_ends[i + 1].X, g_ends[i + 1].Y, 0x80336699);
    });
    Register("LineTS/100k/plain", g_line_pixels, [] {
        for (size_t i = 0; i + 1 < g_ends.size(); i += 2)
            g_canvas->LineTS(g_ends[i].X, g_ends[i].Y, g_ends[i + 1].X, g_ends[i + 1].Y, 0x80336699);
    }, true);
}

// The median time per unit of work of a benchmark; 0 when it did not run.
double NsPerUnit(const bench::MedianReporter& r, const std::string& name) {
    const auto it = g_work.find(name);
    return it == g_work.end() ? 0.0 : r.Ns(name) / static_cast<double>(it->second);
}

void PrintSummary(const bench::MedianReporter& r) {
    const double memcpy_ns = NsPerUnit(r, "memcpy"), memset_ns = NsPerUnit(r, "memset");
    auto pixman_for = [](const std::string& name) -> std::string {
        if (name.rfind("FillRectT128", 0) == 0 && name.find("merge") == std::string::npos) return "pixman_over_solid128";
        if (name.rfind("FillRect", 0) == 0 && name.rfind("FillRectT", 0) != 0) return "pixman_fill";
        if (name.rfind("Rotate90", 0) == 0) return "pixman_rotate90";
        if (name.rfind("Rotate270", 0) == 0) return "pixman_rotate270";
        return "";
    };
    std::printf("\n%-26s %10s %9s %9s %9s\n", "benchmark", "ns/unit", "memcpys", "memsets", "x pixman");
    for (const auto& name : r.Order()) {
        if (g_work.count(name) == 0) continue;
        const double ns = NsPerUnit(r, name);
        char c[32] = "-", s[32] = "-", p[32] = "-";
        const bool lines = name.rfind("Line", 0) == 0;
        if (!lines && memcpy_ns > 0) std::snprintf(c, sizeof c, "%.2f", ns / memcpy_ns);
        if (!lines && memset_ns > 0) std::snprintf(s, sizeof s, "%.2f", ns / memset_ns);
        const std::string ref = pixman_for(name);
        if (!ref.empty() && NsPerUnit(r, ref) > 0) std::snprintf(p, sizeof p, "%.2f", NsPerUnit(r, ref) / ns);
        std::printf("%-26s %10.3f %9s %9s %9s\n", name.c_str(), ns, c, s, p);
    }
    std::printf(
        "ns/unit: per pixel of the 4000 x 3000 bitmap, or per pixel drawn for the lines.\n"
        "memcpys, memsets: our time over theirs; x pixman: pixman's time over ours.\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    InitializeEngine();

    g_src = std::make_unique<TBitmap32>();
    g_dst = std::make_unique<TBitmap32>();
    g_turned = std::make_unique<TBitmap32>();
    g_canvas = std::make_unique<TBitmap32>();
    g_spare = std::make_unique<TBitmap32>();
    g_spare->SetSize(kWidth, kHeight);
    g_src->SetSize(kWidth, kHeight);
    g_dst->SetSize(kWidth, kHeight);
    g_turned->SetSize(kHeight, kWidth);
    g_canvas->SetSize(kLineSide, kLineSide);
    FillRandom(*g_src, 1);
    FillRandom(*g_dst, 2);
    FillRandom(*g_canvas, 3);

    // End points anywhere on the canvas; each line draws max(|dx|, |dy|)
    // pixels (the last point left out).
    std::mt19937 rng(4);
    for (int i = 0; i < 2 * kLines; ++i)
        g_ends.push_back(TPoint{int32_t(rng() % kLineSide), int32_t(rng() % kLineSide)});
    for (size_t i = 0; i + 1 < g_ends.size(); i += 2)
        g_line_pixels += std::max(std::abs(g_ends[i + 1].X - g_ends[i].X), std::abs(g_ends[i + 1].Y - g_ends[i].Y));

#ifdef PHOTOSTAMP_HAVE_PIXMAN
    // The pixman transform must do the same work: compare one turn each way.
    for (bool clockwise : {true, false}) {
        TBitmap32 ours;
        if (clockwise)
            g_src->Rotate90(&ours);
        else
            g_src->Rotate270(&ours);
        pixman_image_t* src = Wrap(*g_src);
        pixman_image_t* dst = Wrap(*g_turned);
        PixmanTurn(src, dst, clockwise);
        pixman_image_unref(dst);
        pixman_image_unref(src);
        if (std::memcmp(ours.Bits(), g_turned->Bits(), size_t(kWidth) * kHeight * 4) != 0)
            std::fprintf(stderr, "warning: pixman's %s turn differs from ours\n", clockwise ? "clockwise" : "anticlockwise");
    }
#endif
    RegisterAll();
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    g_src.reset();
    g_dst.reset();
    g_turned.reset();
    g_spare.reset();
    g_canvas.reset();
    FinalizeEngine();
    benchmark::Shutdown();
    return 0;
}
