// Transform against pixman and memcpy, in one run:
//   a 2000 x 1500 photo rotated by 30 degrees about its centre onto a
//   2600 x 2400 bitmap, bilinear and nearest, dmOpaque, at each blend level;
//   pixman doing the same rotation (PIXMAN_OP_SRC with the same inverse
//   matrix, BILINEAR and NEAREST) over the same destination rectangle;
//   a projective warp of the photo onto a trapezoid;
//   a memcpy of the destination's pixels;
//   100,000 LineAS and LineXS calls (and LineTS beside them) with random ends
//   on a 1024 x 1024 bitmap, in nanoseconds per pixel of line length (major
//   axis steps for the integer lines, whole-pixel splats for LineXS).
// The summary gives milliseconds per call and the ratios: pixman's time over
// ours (our throughput in multiples of pixman's) and our time over memcpy's.
// Times are processor time of the benchmark thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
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
#include "engine/startup.h"
#include "platform/pictures/jpeg_image.h"
#include "transform/transformation.h"

#ifdef PHOTOSTAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace picture;

namespace {

// Times Transform of one photo onto a larger bitmap, under an affine rotation and a projective
// trapezoid warp, at each blend level the processor offers. Beside it run pixman's composite of
// the same rotation, a memcpy of the destination and three line-drawing routines. main fills the
// global photo and destination, registers each benchmark through Register, which records its name
// in g_order, and runs them all with a median reporter. PrintSummary then walks g_order to divide
// each time by pixman's and memcpy's, and reports the lines keyed in g_line_pixels per pixel of
// length instead. The globals must exist before any registered closure runs.
constexpr int32_t kPhotoW = 2000, kPhotoH = 1500, kDstW = 2600, kDstH = 2400;

// g_dst is shared by every transform benchmark and by pixman, which writes straight into its
// pixels; g_order keeps registration order because the reporter's results are looked up by name.
std::unique_ptr<TBitmap32> g_photo, g_dst;
std::vector<std::string> g_order;

// A 2000 x 1500 crop of the large test photo; random pixels when it cannot
// be read.
void LoadPhoto() {
    // The crop starts at x 500, y 1200 of the 3120 x 4208 photo and ends at 2500, 2700, inside the
    // source.
    g_photo = std::make_unique<TBitmap32>();
    g_photo->SetSize(kPhotoW, kPhotoH);
    try {
        TBitmap32 full;
        full.LoadFromFile(std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg");
        g_photo->Draw(0, 0, TRect{500, 1200, 500 + kPhotoW, 1200 + kPhotoH}, &full);
        return;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "photo not loaded (%s): random pixels instead\n", e.what());
    }
    // The fixed seed 1 gives the same fallback pixels on every run; OR-ing in 0xFF000000 makes
    // each pixel opaque.
    std::mt19937 rng(1);
    for (int64_t i = 0; i < int64_t{kPhotoW} * kPhotoH; ++i) g_photo->Bits()[i] = rng() | 0xFF000000u;
}

void Rotation(TAffineTransformation& t) {
    t.SetSrcRect(TFloatRect{0, 0, kPhotoW, kPhotoH});
    // Rotating about the centre (1000, 750) and then shifting by (300, 450) centres the photo in
    // the destination; rotated by 30 degrees, 2000 x 1500 spans about 2482 x 2299, which fits in
    // 2600 x 2400.
    t.Rotate(kPhotoW / 2.0f, kPhotoH / 2.0f, 30);
    t.Translate((kDstW - kPhotoW) / 2.0f, (kDstH - kPhotoH) / 2.0f);
    t.PrepareTransform();
}

void Trapezoid(TProjectiveTransformation& t) {
    t.SetSrcRect(TFloatRect{0, 0, kPhotoW, kPhotoH});
    // Top edge 500..2100 at y 200 and bottom edge 100..2500 at y 2200, all inside the 2600 x 2400
    // destination.
    t.SetX0(500), t.SetY0(200);
    t.SetX1(2100), t.SetY1(200);
    t.SetX2(2500), t.SetY2(2200);
    t.SetX3(100), t.SetY3(2200);
    t.PrepareTransform();
}

std::string LevelText(TBlendLevel l) {
    switch (l) {
        case TBlendLevel::Plain: return "plain";
        case TBlendLevel::SSE2: return "sse2";
        case TBlendLevel::AVX2: return "avx2";
        case TBlendLevel::AVX512: return "avx512";
        case TBlendLevel::AVX512VNNI: return "avx512vnni";
    }
    return "?";
}

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    g_order.push_back(name);
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond);
}

void RegisterOurs(const std::string& name, TStretchFilter filter, bool projective, TBlendLevel level) {
    Register(name, [=](benchmark::State& state) {
        // The level is bound inside the closure and restored to the processor's level afterwards,
        // so the next benchmark does not inherit it; filter and draw mode are set on each run
        // because g_photo is shared by benchmarks with different filters.
        BindBlendRoutinesForTesting(level);
        g_photo->SetStretchFilter(filter);
        g_photo->SetDrawMode(dmOpaque);
        TAffineTransformation a;
        TProjectiveTransformation p;
        Rotation(a);
        Trapezoid(p);
        // Both transformations are prepared on every run, and t picks the one this benchmark draws
        // with.
        TTransformation* t = projective ? static_cast<TTransformation*>(&p) : &a;
        for (auto _ : state) {
            Transform(g_dst.get(), g_photo.get(), t);
            benchmark::ClobberMemory();
        }
        BindBlendRoutinesForTesting(ProcessorBlendLevel());
    });
}

#ifdef PHOTOSTAMP_HAVE_PIXMAN
void RegisterPixman(const std::string& name, pixman_filter_t filter) {
    Register(name, [=](benchmark::State& state) {
        TAffineTransformation a;
        Rotation(a);
        const TFloatMatrix& inv = a.InverseMatrix();
        // pixman maps destination to source with column vectors.
        pixman_transform_t m;
        // m is the transpose of inv's first two columns, with its last row forced to 0 0 1 because
        // the rotation is affine.
        for (int c = 0; c < 3; ++c) {
            m.matrix[0][c] = pixman_double_to_fixed(inv[c][0]);
            m.matrix[1][c] = pixman_double_to_fixed(inv[c][1]);
            m.matrix[2][c] = pixman_double_to_fixed(c == 2 ? 1.0 : 0.0);
        }
        // Both images take g_photo's and g_dst's pixel memory as their bits, with strides of width
        // times 4 bytes.
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPhotoW, kPhotoH,
                                                       reinterpret_cast<uint32_t*>(g_photo->Bits()), kPhotoW * 4);
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH,
                                                       reinterpret_cast<uint32_t*>(g_dst->Bits()), kDstW * 4);
        pixman_image_set_transform(src, &m);
        pixman_image_set_filter(src, filter, nullptr, 0);
        // The same destination rectangle as ours: the transformed bounds.
        const TRect b = a.GetTransformedBounds();
        for (auto _ : state) {
            // Source and destination origins are both the bounds' corner; width and height add 1
            // because Right and Bottom are used as inclusive edges.
            pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, b.Left, b.Top, 0, 0, b.Left, b.Top,
                                     b.Right - b.Left + 1, b.Bottom - b.Top + 1);
            benchmark::ClobberMemory();
        }
        pixman_image_unref(dst);
        pixman_image_unref(src);
    });
}
#endif

void RegisterMemcpy() {
    Register("memcpy_dst", [](benchmark::State& state) {
        // The copy is sized to the whole destination, and its time is the divisor of the summary's
        // memcpys column.
        std::vector<TColor32> copy(size_t(kDstW) * kDstH);
        for (auto _ : state) {
            std::memcpy(copy.data(), g_dst->Bits(), copy.size() * sizeof(TColor32));
            benchmark::ClobberMemory();
        }
    });
}

// --- Lines ---------------------------------------------------------------------------

constexpr int kLines = 100000;
std::map<std::string, double> g_line_pixels;  // pixels of line length per call

void RegisterLines() {
    // ends is static because the drawing closures refer to it after RegisterLines returns; it
    // holds x0, y0, x1, y1 for each line, each in 0..1023, from the fixed seed 7.
    static std::vector<int32_t> ends;
    std::mt19937 rng(7);
    ends.resize(4 * kLines);
    for (auto& v : ends) v = static_cast<int32_t>(rng() % 1024);
    double steps = 0, splats = 0;
    for (int i = 0; i < kLines; ++i) {
        // For ends (0,0) to (3,4), steps adds max(3,4) = 4 and splats adds floor(5) + 1 = 6.
        const int64_t dx = std::abs(ends[4 * i + 2] - ends[4 * i]), dy = std::abs(ends[4 * i + 3] - ends[4 * i + 1]);
        steps += double(std::max(dx, dy));
        splats += std::floor(std::hypot(double(dx), double(dy))) + 1;
    }
    auto reg = [](const std::string& name, double pixels, void (*draw)(TBitmap32&, const int32_t*)) {
        g_line_pixels[name] = pixels;
        Register(name, [draw](benchmark::State& state) {
            TBitmap32 bmp;
            bmp.SetSize(1024, 1024);
            bmp.Clear(0xFF204060);
            for (auto _ : state) {
                for (int i = 0; i < kLines; ++i) draw(bmp, &ends[4 * i]);
                benchmark::ClobberMemory();
            }
        });
    };
    reg("lines_LineAS", steps, [](TBitmap32& b, const int32_t* e) { b.LineAS(e[0], e[1], e[2], e[3], 0xC0FFE080, true); });
    reg("lines_LineXS", splats, [](TBitmap32& b, const int32_t* e) {
        // LineXS is given the integer ends shifted into 16.16 fixed point.
        b.LineXS(e[0] << 16, e[1] << 16, e[2] << 16, e[3] << 16, 0xC0FFE080, true);
    });
    reg("lines_LineTS", steps, [](TBitmap32& b, const int32_t* e) { b.LineTS(e[0], e[1], e[2], e[3], 0xC0FFE080, true); });
}

void PrintSummary(const bench::MedianReporter& r) {
    auto ms = [&r](const std::string& n) { return r.Ns(n) * 1e-6; };  // median milliseconds per call
    std::printf("\n%-34s %10s %10s %10s\n", "benchmark", "ms/call", "x pixman", "memcpys");
    for (const auto& name : g_order) {
        const double t = ms(name);
        // A time of zero means the benchmark was filtered out of the run; line benchmarks are left
        // for the second table.
        if (t == 0 || g_line_pixels.count(name)) continue;
        std::string pixman_name;
        if (name.find("affine_bilinear") != std::string::npos) pixman_name = "pixman_affine_bilinear";
        if (name.find("affine_nearest") != std::string::npos) pixman_name = "pixman_affine_nearest";
        // pixman's own rows get no ratio; for example affine_bilinear/avx2 at 20 ms beside
        // pixman's 50 ms prints 2.50.
        const double p = pixman_name.empty() || name == pixman_name ? 0.0 : ms(pixman_name);
        const double m = ms("memcpy_dst");
        char vp[32] = "-", vm[32] = "-";
        if (p > 0) std::snprintf(vp, sizeof vp, "%.2f", p / t);
        if (m > 0) std::snprintf(vm, sizeof vm, "%.2f", t / m);
        std::printf("%-34s %10.3f %10s %10s\n", name.c_str(), t, vp, vm);
    }
    std::printf("x pixman: pixman's time over ours; memcpys: our time over a memcpy of the %d x %d destination.\n",
                kDstW, kDstH);
    std::printf("\n%-34s %10s %14s\n", "lines (100,000 calls)", "ms/call", "ns/pixel");
    for (const auto& [name, pixels] : g_line_pixels) {
        const double t = ms(name);
        // Milliseconds times 1e6 give nanoseconds; 30 ms over 30,000,000 pixels of length prints
        // 1.000.
        if (t > 0) std::printf("%-34s %10.3f %14.3f\n", name.c_str(), t, t * 1e6 / pixels);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are checked before the photo is loaded, so a bad flag ends the program without
    // that work.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    InitializeEngine();
    platform::RegisterJPEGImage();
    LoadPhoto();
    g_dst = std::make_unique<TBitmap32>();
    g_dst->SetSize(kDstW, kDstH);

    // Plain and SSE2 are always registered; AVX2 and AVX512 are added only when the processor
    // reports them, and AVX512VNNI never is.
    std::vector<TBlendLevel> levels{TBlendLevel::Plain, TBlendLevel::SSE2};
    if (ProcessorBlendLevel() >= TBlendLevel::AVX2) levels.push_back(TBlendLevel::AVX2);
    if (ProcessorBlendLevel() >= TBlendLevel::AVX512) levels.push_back(TBlendLevel::AVX512);
    RegisterMemcpy();
#ifdef PHOTOSTAMP_HAVE_PIXMAN
    RegisterPixman("pixman_affine_bilinear", PIXMAN_FILTER_BILINEAR);
    RegisterPixman("pixman_affine_nearest", PIXMAN_FILTER_NEAREST);
#endif
    for (TBlendLevel l : levels) RegisterOurs("affine_bilinear/" + LevelText(l), sfLinear, false, l);
    // Nearest sampling is timed only at the processor's own level.
    RegisterOurs("affine_nearest", sfNearest, false, ProcessorBlendLevel());
    for (TBlendLevel l : levels) RegisterOurs("projective_bilinear/" + LevelText(l), sfLinear, true, l);
    RegisterOurs("projective_nearest", sfNearest, true, ProcessorBlendLevel());
    RegisterLines();

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    // The bitmaps are released before FinalizeEngine, after the summary has been printed.
    g_photo.reset();
    g_dst.reset();
    FinalizeEngine();
    benchmark::Shutdown();
    return 0;
}
