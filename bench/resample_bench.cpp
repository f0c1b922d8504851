// Stretched drawing on the 12 MP photo, one thread, dmOpaque: shrinking to a
// quarter per axis (3120 x 4208 -> 780 x 1052) and enlarging the 780 x 1052
// result back, with the Lanczos, spline, linear and draft filters; beside them
// on the same pixels a memcpy of the source and, when built with libvips,
// vips_resize with the Lanczos-3 kernel on one thread. bench/resample.sh runs
// this together with Pillow's timing and prints the ratios.
//
// --dump-source=FILE writes the decoded source pixels (blue, green, red, alpha
// per pixel, top row first) so that another program can time the same pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef PHOTOSTAMP_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "bitmap/bitmap32.h"
#include "blend/blend.h"
#include "compose/transfer.h"
#include "engine/startup.h"
#include "platform/pictures/jpeg_image.h"

namespace {

using picture::TBitmap32;

const std::string kPhoto = std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg";
constexpr int kSmallW = 780, kSmallH = 1052;

TBitmap32& Source() {
    static TBitmap32* photo = [] {
        auto* b = new TBitmap32;
        b->LoadFromFile(kPhoto);
        return b;
    }();
    return *photo;
}

// The 780 x 1052 picture the enlargements start from: the Lanczos shrink of the photo.
TBitmap32& Small() {
    static TBitmap32* small = [] {
        auto* b = new TBitmap32;
        b->SetSize(kSmallW, kSmallH);
        picture::StretchTransfer(b, b->BoundsRect(), b->BoundsRect(), &Source(), Source().BoundsRect(),
                                 picture::sfLanczos, picture::dmOpaque, {});
        return b;
    }();
    return *small;
}

void Resample(benchmark::State& state, TBitmap32& src, int dst_w, int dst_h, picture::TStretchFilter filter) {
    TBitmap32 dst;
    dst.SetSize(dst_w, dst_h);
    for (auto _ : state) {
        picture::StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &src, src.BoundsRect(), filter,
                                 picture::dmOpaque, {});
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
    state.counters["src_MP"] = double(src.Width()) * src.Height() / 1e6;
}

void BM_Shrink(benchmark::State& state, picture::TStretchFilter filter) {
    Resample(state, Source(), kSmallW, kSmallH, filter);
}
void BM_Enlarge(benchmark::State& state, picture::TStretchFilter filter) {
    Resample(state, Small(), Source().Width(), Source().Height(), filter);
}
void BM_DraftHalving(benchmark::State& state) {
    Resample(state, Source(), Source().Width() / 2, Source().Height() / 2, picture::sfDraft);
}

// The Lanczos shrink with the routines bound at each level (0 plain .. 3 AVX-512, 4 AVX-512 VNNI).
void BM_ShrinkLanczosAtLevel(benchmark::State& state) {
    const auto level = static_cast<picture::TBlendLevel>(state.range(0));
    if (level > picture::ProcessorBlendLevel()) {
        state.SkipWithError("level not available");
        return;
    }
    const auto saved = picture::BoundBlendLevel();
    picture::BindBlendRoutinesForTesting(level);
    Resample(state, Source(), kSmallW, kSmallH, picture::sfLanczos);
    picture::BindBlendRoutinesForTesting(saved);
}

void BM_MemcpySource(benchmark::State& state) {
    const size_t bytes = size_t(Source().Width()) * Source().Height() * 4;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memset(copy.get(), 1, bytes);
    for (auto _ : state) {
        std::memcpy(copy.get(), Source().Bits(), bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
}

#ifdef PHOTOSTAMP_HAVE_VIPS
// vips_resize with the Lanczos-3 kernel, on one thread, the result written to
// memory so that the whole pipeline runs; no operation cache. With its default
// gap a shrink first reduces by a whole factor with a box filter and runs the
// kernel only on the rest; with gap 0 the Lanczos-3 kernel does the whole
// shrink, the work our filtered resampler does.
void Vips(benchmark::State& state, TBitmap32& src, double scale, bool kernel_only = false) {
    const size_t bytes = size_t(src.Width()) * src.Height() * 4;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.Bits(), bytes, src.Width(), src.Height(), 4, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        const int failed = in == nullptr ? -1
                         : kernel_only ? vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr)
                                       : vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        if (failed != 0) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(out);
        g_object_unref(in);
    }
}
void BM_VipsShrinkLanczos3(benchmark::State& state) { Vips(state, Source(), 0.25); }
void BM_VipsShrinkLanczos3Gap0(benchmark::State& state) { Vips(state, Source(), 0.25, true); }
void BM_VipsEnlargeLanczos3(benchmark::State& state) { Vips(state, Small(), 4.0); }
#endif

void Register() {
    const std::pair<const char*, picture::TStretchFilter> filters[] = {
        {"lanczos", picture::sfLanczos}, {"spline", picture::sfSpline}, {"linear", picture::sfLinear},
        {"draft", picture::sfDraft}};
    benchmark::RegisterBenchmark("memcpy_source", BM_MemcpySource)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    for (auto& [name, f] : filters)
        benchmark::RegisterBenchmark((std::string("shrink/") + name).c_str(), BM_Shrink, f)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    for (auto& [name, f] : filters)
        benchmark::RegisterBenchmark((std::string("enlarge/") + name).c_str(), BM_Enlarge, f)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("halve/draft", BM_DraftHalving)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("shrink_lanczos_level", BM_ShrinkLanczosAtLevel)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#ifdef PHOTOSTAMP_HAVE_VIPS
    benchmark::RegisterBenchmark("vips/shrink/lanczos3", BM_VipsShrinkLanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("vips/shrink/lanczos3_gap0", BM_VipsShrinkLanczos3Gap0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("vips/enlarge/lanczos3", BM_VipsEnlargeLanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif
}

bool DumpSource(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const size_t bytes = size_t(Source().Width()) * Source().Height() * 4;
    const bool ok = std::fwrite(Source().Bits(), 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    picture::InitializeEngine();
    platform::RegisterJPEGImage();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dump-source=", 14) == 0) {
            const bool ok = DumpSource(argv[i] + 14);
            std::printf("%d %d\n", Source().Width(), Source().Height());
            return ok ? 0 : 1;
        }
    }
#ifdef PHOTOSTAMP_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0) return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
#endif
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    picture::FinalizeEngine();
    return 0;
}
