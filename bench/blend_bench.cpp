// Blend row routines and the block transfer against memcpy of the same pixels
// and pixman's OVER with a solid mask (master alpha 80), on two scenes:
//   cache: a 300 x 130 source onto a 640 x 480 destination at (150, 162)
//   4096:  a 4096 x 4096 source onto a 4096 x 4096 destination
// After the runs a table gives nanoseconds per pixel and the ratios to pixman
// (its time over ours: how many times its throughput) and to memcpy (our time
// over its time). Times are processor time of the benchmark thread, which
// other work on a shared machine disturbs less than wall-clock time.
// --benchmark_out=FILE --benchmark_out_format=json writes Google Benchmark's
// JSON as usual; --benchmark_repetitions=N makes the summary use medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "compose/transfer.h"
#include "engine/startup.h"

#ifdef PHOTOSTAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace picture;

namespace {

// The one weight used in every comparison: the Ex routines get it as their weight argument,
// TransferBlock as the source's master alpha, and pixman as the alpha of its solid mask.
constexpr uint32_t kMaster = 80;

// A source bitmap placed whole at (x, y) on a destination. ForRows does no clipping of its own, so
// the source must fit: for "cache", 150 + 300 = 450 ≤ 640 and 162 + 130 = 292 ≤ 480.
struct Scene {
    const char* name;
    std::unique_ptr<TBitmap32> src, dst;
    int32_t x = 0, y = 0;  // where the source lands
    // Only source pixels count, since only those are touched per pass: 300 × 130 = 39,000 for
    // "cache", 16,777,216 for "4096".
    int64_t Pixels() const { return int64_t{src->Width()} * src->Height(); }
};

// The registered lambdas hold Scene references, so the scenes sit behind unique_ptr (growing the
// vector moves only pointers) and must live until the runs end.
std::vector<std::unique_ptr<Scene>> g_scenes;
// Filled at registration under the same name the reporter later sees. PrintSummary uses it as the
// divisor for ns per pixel and as the list of names that belong in its table.
std::map<std::string, int64_t> g_pixels_per_iteration;

void FillRandom(TBitmap32& bmp, uint32_t seed) {
    // Fixed seeds, 1 for the source and 2 for the destination, so every run blends the same
    // pixels.
    std::mt19937 rng(seed);
    const int64_t n = int64_t{bmp.Width()} * bmp.Height();
    for (int64_t i = 0; i < n; ++i) bmp.Bits()[i] = rng();  // every alpha value, no shortcut runs
}

std::unique_ptr<Scene> MakeScene(const char* name, int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t x,
                                 int32_t y) {
    auto s = std::make_unique<Scene>();
    s->name = name;
    s->src = std::make_unique<TBitmap32>();
    s->dst = std::make_unique<TBitmap32>();
    s->src->SetSize(sw, sh);
    s->dst->SetSize(dw, dh);
    FillRandom(*s->src, 1);
    FillRandom(*s->dst, 2);
    s->x = x;
    s->y = y;
    return s;
}

template <typename RowFn>
void ForRows(Scene& s, RowFn&& row) {
    const int32_t w = s.src->Width();
    // Calls row once per source row with the source scanline, the destination pixel at (x, y + r)
    // and the row width.
    for (int32_t r = 0; r < s.src->Height(); ++r) row(s.src->ScanLine(r), s.dst->PixelPtr(s.x, s.y + r), w);
}

void Finish(benchmark::State& state, const Scene& s) {
    state.SetItemsProcessed(state.iterations() * s.Pixels());
    // The value pixels × 1e-9, made a rate per iteration and then inverted, gives nanoseconds per
    // pixel. Example: 39,000 px in 10 µs gives 3.9 px/ns, shown as 0.256.
    state.counters["ns/px"] = benchmark::Counter(static_cast<double>(s.Pixels()) * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// A row routine at one binding level. The level is bound for the run and the
// start-up binding restored after it.
void RegisterRowBench(Scene& s, const char* routine, TBlendLevel level) {
    // Names run "scene/routine/level". Any level other than Plain, SSE2 and AVX2 is labelled
    // avx512.
    const std::string name = std::string(s.name) + "/" + routine + "/" +
                             (level == TBlendLevel::Plain  ? "plain"
                              : level == TBlendLevel::SSE2 ? "sse2"
                              : level == TBlendLevel::AVX2 ? "avx2"
                                                           : "avx512");
    g_pixels_per_iteration[name] = s.Pixels();
    const std::string r = routine;
    benchmark::RegisterBenchmark(name.c_str(), [&s, r, level](benchmark::State& state) {
        // The binding is global, so it is put back at the end; otherwise later benchmarks, the
        // TransferBlock ones among them, would run at whatever level came last.
        const TBlendLevel saved = BoundBlendLevel();
        BindBlendRoutinesForTesting(level);
        // The routine is chosen by comparing the name, and each of the four registered names
        // selects exactly one of the two pointers.
        const TPixelLineOp line = r == "BlendLine" ? BlendLine : r == "MergeLine" ? MergeLine : nullptr;
        const TPixelLineWeightOp line_ex = r == "BlendLineEx" ? BlendLineEx : r == "MergeLineEx" ? MergeLineEx : nullptr;
        // Each pass blends onto what the previous pass left in the destination.
        for (auto _ : state) {
            if (line)
                ForRows(s, [line](const TColor32* a, TColor32* b, int32_t n) { line(a, b, n); });
            else
                ForRows(s, [line_ex](const TColor32* a, TColor32* b, int32_t n) { line_ex(a, b, n, kMaster); });
            EMMS();
            // Keeps the compiler from dropping or merging the destination writes across
            // iterations.
            benchmark::ClobberMemory();
        }
        BindBlendRoutinesForTesting(saved);
        Finish(state, s);
    });
}

void RegisterTransferBench(Scene& s, TDrawMode mode) {
    const std::string name = std::string(s.name) + "/TransferBlock/" + (mode == dmOpaque ? "dmOpaque" : "dmBlend");
    g_pixels_per_iteration[name] = s.Pixels();
    benchmark::RegisterBenchmark(name.c_str(), [&s, mode](benchmark::State& state) {
        // Set inside the run because the source bitmap is shared with the other benchmarks of the
        // scene.
        s.src->SetMasterAlpha(kMaster);
        // A source-sized rectangle at the scene's offset: (150, 162, 450, 292) for "cache".
        const TRect d{s.x, s.y, s.x + s.src->Width(), s.y + s.src->Height()};
        for (auto _ : state) {
            TransferBlock(s.dst.get(), d, s.src.get(), 0, 0, mode, nullptr);
            EMMS();
            benchmark::ClobberMemory();
        }
        Finish(state, s);
    });
}

void RegisterMemcpyBench(Scene& s) {
    const std::string name = std::string(s.name) + "/memcpy";
    g_pixels_per_iteration[name] = s.Pixels();
    benchmark::RegisterBenchmark(name.c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            // TColor32 is four bytes, so this copies exactly the rows the blend routines touch.
            ForRows(s, [](const TColor32* a, TColor32* b, int32_t n) { std::memcpy(b, a, size_t(n) * 4); });
            benchmark::ClobberMemory();
        }
        Finish(state, s);
    });
}

#ifdef PHOTOSTAMP_HAVE_PIXMAN
void RegisterPixmanBench(Scene& s) {
    const std::string name = std::string(s.name) + "/pixman_over_mask80";
    g_pixels_per_iteration[name] = s.Pixels();
    benchmark::RegisterBenchmark(name.c_str(), [&s](benchmark::State& state) {
        // The pixman images point at the bitmaps' own memory, with rows of Width() × 4 bytes one
        // after another, the same layout FillRandom writes through Bits().
        auto wrap = [](TBitmap32& b) {
            return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(),
                                            reinterpret_cast<uint32_t*>(b.Bits()), b.Width() * 4);
        };
        pixman_image_t* src = wrap(*s.src);
        pixman_image_t* dst = wrap(*s.dst);
        // pixman colours are 16-bit, so 80 × 257 = 20,560 out of 65,535 is the same fraction as 80
        // out of 255.
        const pixman_color_t mask_color{0, 0, 0, static_cast<uint16_t>(kMaster * 257)};
        pixman_image_t* mask = pixman_image_create_solid_fill(&mask_color);
        for (auto _ : state) {
            pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, s.x, s.y, s.src->Width(),
                                     s.src->Height());
            benchmark::ClobberMemory();
        }
        // Unreffing the images leaves the pixel memory with the bitmaps.
        pixman_image_unref(mask);
        pixman_image_unref(dst);
        pixman_image_unref(src);
        Finish(state, s);
    });
}
#endif

// The median time per pixel of a benchmark; 0 when it did not run.
double NsPerPixel(const bench::MedianReporter& r, const std::string& name) {
    const auto it = g_pixels_per_iteration.find(name);
    return it == g_pixels_per_iteration.end() ? 0.0 : r.Ns(name) / static_cast<double>(it->second);
}

void PrintSummary(const bench::MedianReporter& r) {
    std::printf("\n%-34s %10s %14s %12s\n", "benchmark", "ns/pixel", "x pixman", "memcpys");
    for (const auto& name : r.Order()) {
        // Names the reporter saw that were not registered here are left out of the table.
        if (g_pixels_per_iteration.count(name) == 0) continue;
        // The scene is the text before the first '/': "cache/BlendLine/sse2" compares against
        // "cache/pixman_over_mask80" and "cache/memcpy".
        const std::string scene = name.substr(0, name.find('/'));
        const double ns = NsPerPixel(r, name);
        const double pixman = NsPerPixel(r, scene + "/pixman_over_mask80");
        const double memcpy_ns = NsPerPixel(r, scene + "/memcpy");
        char vs_pixman[32] = "-", vs_memcpy[32] = "-";
        // Example: pixman at 1.2 ns/px against ours at 0.4 prints 3.00; memcpy at 0.1 against ours
        // at 0.4 prints 4.00. A missing reference, such as pixman not built in, leaves "-".
        if (pixman > 0) std::snprintf(vs_pixman, sizeof vs_pixman, "%.2f", pixman / ns);
        if (memcpy_ns > 0) std::snprintf(vs_memcpy, sizeof vs_memcpy, "%.2f", ns / memcpy_ns);
        std::printf("%-34s %10.3f %14s %12s\n", name.c_str(), ns, vs_pixman, vs_memcpy);
    }
    std::printf("x pixman: pixman's time over ours (its throughput multiple); memcpys: our time over memcpy's.\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; anything left over ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    InitializeEngine();

    g_scenes.push_back(MakeScene("cache", 300, 130, 640, 480, 150, 162));
    g_scenes.push_back(MakeScene("4096", 4096, 4096, 4096, 4096, 0, 0));
    std::vector<TBlendLevel> levels{TBlendLevel::Plain, TBlendLevel::SSE2};
    // Plain and SSE2 are always measured; the wider levels only when the processor reports them,
    // relying on the levels being ordered.
    if (ProcessorBlendLevel() >= TBlendLevel::AVX2) levels.push_back(TBlendLevel::AVX2);
    if (ProcessorBlendLevel() >= TBlendLevel::AVX512) levels.push_back(TBlendLevel::AVX512);
    // Per scene, memcpy and pixman go first, then the row routines and the block transfer. The
    // summary lists names in the order they first ran.
    for (auto& s : g_scenes) {
        RegisterMemcpyBench(*s);
#ifdef PHOTOSTAMP_HAVE_PIXMAN
        RegisterPixmanBench(*s);
#endif
        for (const char* routine : {"BlendLine", "BlendLineEx", "MergeLine", "MergeLineEx"})
            for (TBlendLevel level : levels) RegisterRowBench(*s, routine, level);
        RegisterTransferBench(*s, dmOpaque);
        RegisterTransferBench(*s, dmBlend);
    }

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    // Scenes are freed while the engine is still up, before FinalizeEngine.
    g_scenes.clear();
    FinalizeEngine();
    benchmark::Shutdown();
    return 0;
}
