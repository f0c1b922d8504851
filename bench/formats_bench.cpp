// Reading a 13 MP photo as HEIC and as WebP through our picture objects, each
// beside its codec library alone decoding the same file into memory (file
// read included in both); and a JPEG through the picture loader (first bytes
// read, kind chosen) beside the JPEG picture read directly, so the cost of
// choosing by content shows. The HEIC and the WebP are made once at start
// from the shared test photo with heif-enc and cwebp.
#include <benchmark/benchmark.h>

#include <libheif/heif.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/pictures/jpeg_image.h"
#include "platform/pictures/picture_formats.h"

namespace {

const std::string kPhoto = std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg";

// The process id in the name keeps runs that happen at the same time from sharing files.
std::string Scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/bench_formats_" + std::to_string(::getpid()) + name;
}
// Only the names are made here, before main. The files themselves are written by main.
const std::string kHeic = Scratch(".heic"), kWebP = Scratch(".webp"), kPng = Scratch(".png");

std::vector<uint8_t> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_Heic_Ours(benchmark::State& state) {
    for (auto _ : state) {
        // The bitmap is made inside the loop, so each iteration also pays for new pixel memory.
        picture::TBitmap32 photo;
        photo.LoadFromFile(kHeic);
        benchmark::DoNotOptimize(photo.Bits());
    }
}

void BM_Heic_LibheifAlone(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<uint8_t> data = ReadAll(kHeic);
        heif_context* context = heif_context_alloc();
        // The context reads straight from data without copying it. data is declared first, so it
        // outlives the context freed below.
        heif_context_read_from_memory_without_copy(context, data.data(), data.size(), nullptr);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image* image = nullptr;
        // Decodes to three-byte interleaved RGB.
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
        int stride = 0;
        benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

void BM_WebP_Ours(benchmark::State& state) {
    for (auto _ : state) {
        picture::TBitmap32 photo;
        photo.LoadFromFile(kWebP);
        benchmark::DoNotOptimize(photo.Bits());
    }
}

void BM_WebP_LibwebpAlone(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<uint8_t> data = ReadAll(kWebP);
        int width = 0, height = 0;
        // The library allocates the output, and it is handed back with WebPFree.
        uint8_t* pixels = WebPDecodeBGRA(data.data(), data.size(), &width, &height);
        benchmark::DoNotOptimize(pixels);
        WebPFree(pixels);
    }
}

void BM_Jpeg_ThroughTheLoader(benchmark::State& state) {
    for (auto _ : state) {
        picture::TBitmap32 photo;
        photo.LoadFromFile(kPhoto);
        benchmark::DoNotOptimize(photo.Bits());
    }
}

void BM_Jpeg_PictureDirectly(benchmark::State& state) {
    for (auto _ : state) {
        platform::TJPEGImage jpeg;
        jpeg.LoadFromFile(kPhoto);
        picture::TBitmap32 photo;
        // Turns the decoded JPEG picture into the bitmap, the step the loader's path also ends in.
        photo.Assign(&jpeg);
        benchmark::DoNotOptimize(photo.Bits());
    }
}

// All times are shown in milliseconds; HEIC gets a longer minimum time (3 s) than the others (2
// s).
BENCHMARK(BM_Heic_Ours)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Heic_LibheifAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WebP_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WebP_LibwebpAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Jpeg_ThroughTheLoader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Jpeg_PictureDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    picture::InitializeEngine();
    // The formats are registered before the PNG below is made, so LoadFromFile and SaveToFile can
    // pick a picture by file.
    platform::RegisterPictureFormats();
    {
        picture::TBitmap32 photo;
        photo.LoadFromFile(kPhoto);
        photo.SaveToFile(kPng);
    }
    // Both encoders read the PNG made above. Because of ||, cwebp runs only after heif-enc
    // succeeds, and either failing ends the program with status 1 before any benchmark runs.
    if (std::system(("heif-enc -q 80 " + kPng + " -o " + kHeic + " >/dev/null 2>&1").c_str()) != 0 ||
        std::system(("cwebp -quiet -q 80 " + kPng + " -o " + kWebP).c_str()) != 0) {
        std::fprintf(stderr, "bench_formats: heif-enc and cwebp are needed (scripts/install-deps.sh --test)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The three scratch files are deleted after the runs.
    std::remove(kHeic.c_str());
    std::remove(kWebP.c_str());
    std::remove(kPng.c_str());
    picture::FinalizeEngine();
    return 0;
}
