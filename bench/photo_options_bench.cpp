// The photo options on the 12 MP test photo, each beside its reference in
// the same run, taken in turns so both see the same machine:
//   - turning upright (EXIF Orientation 6: a quarter turn): load with the
//     orientation read and applied, minus the plain load, in memcpys of the
//     photo's pixels;
//   - keeping the metadata: saving with the photo's markers against saving
//     without them;
//   - reading a 12 MP PNG through the engine's LoadFromFile against libpng
//     alone reading the same file into memory (the same conversion to 32-bit
//     blue-green-red-alpha rows).
// Processor time of this thread; the summary counters are the ratios.
#include <benchmark/benchmark.h>
#include <png.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/jpeg_metadata.h"
#include "platform/pictures/picture.h"
#include "platform/pictures/png_image.h"

namespace {

const std::string kPhoto = std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg";

std::string Scratch(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/bench_photo_options_" + std::to_string(::getpid()) + suffix;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<char> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The 12 MP photo with an EXIF APP1 saying Orientation 6 put first.
const std::string& SidewaysPhoto() {
    static const std::string file = [] {
        const std::string name = Scratch("-sideways.jpg");
        const std::vector<char> jpeg = ReadAll(kPhoto);
        // "Exif\0\0", little-endian TIFF, IFD0 with one entry: Orientation SHORT 6.
        const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                      0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream out(name, std::ios::binary);
        out.write(jpeg.data(), 2);
        const unsigned char header[4] = {0xFF, 0xE1, 0, static_cast<unsigned char>(sizeof exif + 2)};
        out.write(reinterpret_cast<const char*>(header), 4);
        out.write(reinterpret_cast<const char*>(exif), sizeof exif);
        out.write(jpeg.data() + 2, static_cast<std::streamsize>(jpeg.size() - 2));
        return name;
    }();
    return file;
}

// The load step's road with --auto-orient (app/photo_metadata.cpp): the
// picture kept for its markers, the orientation read through libexif, the
// photo decoded as stored and turned straight into the photo.
void LoadUpright(picture::TBitmap32& photo, const std::string& file) {
    platform::TPicture loaded;
    loaded.LoadFromFile(file);
    const auto* jpeg = static_cast<platform::TJPEGImage*>(loaded.Graphic());
    for (const platform::TJPEGMarker& m : jpeg->Markers())
        if (platform::IsExifMarker(m)) {
            if (platform::ReadExifOrientation(m.data.data(), m.data.size()).value == 6) {
                picture::TBitmap32 stored;
                stored.Assign(&loaded);
                stored.Rotate90(&photo);
                return;
            }
            break;
        }
    photo.Assign(&loaded);
}

void BM_AutoOrient_ExtraInMemcpys(benchmark::State& state) {
    const std::string file = SidewaysPhoto();
    double plain = 0, upright = 0, copy = 0;
    std::vector<uint32_t> from(size_t{3120} * 4208, 1), to(from.size());
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        {
            picture::TBitmap32 photo;
            photo.LoadFromFile(file);
            benchmark::DoNotOptimize(photo.Bits());
        }
        plain += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        {
            picture::TBitmap32 photo;
            LoadUpright(photo, file);
            benchmark::DoNotOptimize(photo.Bits());
        }
        upright += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        copy += ThreadSeconds() - t0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = plain / n * 1e3;
    state.counters["load_upright_ms"] = upright / n * 1e3;
    state.counters["memcpy_ms"] = copy / n * 1e3;
    state.counters["extra_in_memcpys"] = (upright - plain) / copy;
}

// The quarter turn alone, into a bitmap of the turned size, in memcpys.
void BM_QuarterTurn_InMemcpys(benchmark::State& state) {
    picture::TBitmap32 stored, turned;
    stored.LoadFromFile(kPhoto);
    stored.Rotate90(&turned);
    std::vector<uint32_t> from(size_t(stored.Width()) * stored.Height(), 1), to(from.size());
    double turn = 0, copy = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        stored.Rotate90(&turned);
        benchmark::DoNotOptimize(turned.Bits());
        turn += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        copy += ThreadSeconds() - t0;
    }
    state.counters["turn_ms"] = turn / static_cast<double>(state.iterations()) * 1e3;
    state.counters["turn_in_memcpys"] = turn / copy;
}

void BM_KeepMetadata_SaveWithOverWithout(benchmark::State& state) {
    picture::TBitmap32 photo;
    platform::TPicture loaded;
    loaded.LoadFromFile(kPhoto);
    photo.Assign(&loaded);
    const platform::TJPEGMarkers markers = static_cast<platform::TJPEGImage*>(loaded.Graphic())->Markers();
    const std::string out = Scratch("-saved.jpg");
    double with = 0, without = 0;
    for (auto _ : state) {
        for (const bool keep : {false, true}) {
            const double t0 = ThreadSeconds();
            platform::TJPEGImage jpeg;
            jpeg.SetCompressionQuality(80);
            if (keep) jpeg.SetExtraMarkers(markers);
            jpeg.CompressPixels(photo.Bits(), photo.Width(), photo.Height(), photo.Width());
            jpeg.SaveToFile(out);
            (keep ? with : without) += ThreadSeconds() - t0;
        }
    }
    std::remove(out.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["without_ms"] = without / n * 1e3;
    state.counters["with_ms"] = with / n * 1e3;
    state.counters["ratio"] = with / without;
}

const std::string& PngPhoto() {
    static const std::string file = [] {
        const std::string name = Scratch(".png");
        picture::TBitmap32 photo;
        photo.LoadFromFile(kPhoto);
        photo.SaveToFile(name);
        return name;
    }();
    return file;
}

// libpng alone: the file read into memory and decoded into 32-bit rows of
// one buffer allocated and touched outside the timing.
void ReadPngRaw(const std::string& file, std::vector<uint8_t>& pixels) {
    FILE* f = std::fopen(file.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pixels.resize(size_t{w} * h * 4);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + size_t{y} * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
}

void BM_PngRead_OursOverLibpng(benchmark::State& state) {
    const std::string file = PngPhoto();
    std::vector<uint8_t> pixels;
    ReadPngRaw(file, pixels);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        {
            picture::TBitmap32 photo;
            photo.LoadFromFile(file);
            benchmark::DoNotOptimize(photo.Bits());
        }
        ours += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        ReadPngRaw(file, pixels);
        benchmark::DoNotOptimize(pixels.data());
        raw += ThreadSeconds() - t0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["libpng_ms"] = raw / n * 1e3;
    state.counters["ratio"] = ours / raw;
}

}  // namespace

BENCHMARK(BM_AutoOrient_ExtraInMemcpys)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_QuarterTurn_InMemcpys)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KeepMetadata_SaveWithOverWithout)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PngRead_OursOverLibpng)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv) {
    picture::InitializeEngine();
    platform::RegisterJPEGImage();
    platform::RegisterPNGImage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(SidewaysPhoto().c_str());
    std::remove(PngPhoto().c_str());
    picture::FinalizeEngine();
    return 0;
}
