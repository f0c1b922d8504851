// Loading and saving a large real photo through our picture objects, each
// beside a direct libjpeg run with the same settings (floating-point DCT,
// smoothing on, blue-green-red rows of 4 bytes; quality 80 baseline for
// saving), both reading and writing real files.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_image.h"

namespace {

const std::string kPhoto = std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg";

std::string ScratchFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr ? dir : "/tmp") + "/bench_pictures_" + std::to_string(::getpid()) + ".jpg";
    }();
    return path;
}

void BM_LoadFromFile_Ours(benchmark::State& state) {
    for (auto _ : state) {
        picture::TBitmap32 photo;
        photo.LoadFromFile(kPhoto);
        benchmark::DoNotOptimize(photo.Bits());
    }
}

// The codec alone: its output memory is allocated and touched once, outside
// the timed loop, so this is the lower bound of any load path.
void BM_LoadFromFile_RawLibjpeg(benchmark::State& state) {
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        FILE* file = std::fopen(kPhoto.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_block_smoothing = TRUE;
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        pixels.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The codec into new pixel memory each time, taken from the same section
// allocator as our bitmaps: what any load that keeps its pixels pays.
void BM_LoadFromFile_RawLibjpegFreshSection(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = std::fopen(kPhoto.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_block_smoothing = TRUE;
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        platform::BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = static_cast<int32_t>(cinfo.output_width);
        info.bmiHeader.biHeight = -static_cast<int32_t>(cinfo.output_height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const platform::HBITMAP section = platform::CreateDIBSection(0, &info, platform::DIB_RGB_COLORS, &bits, 0, 0);
        auto* pixels = static_cast<uint8_t*>(bits);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels);
        platform::DeleteObject(section);
    }
}

picture::TBitmap32& Photo() {
    static picture::TBitmap32* photo = [] {
        auto* bitmap = new picture::TBitmap32;
        bitmap->LoadFromFile(kPhoto);
        return bitmap;
    }();
    return *photo;
}

// The save command's road: the JPEG picture encodes the photo's rows where
// they lie, then writes the file beside the target and renames it over it.
void SaveOurs(picture::TBitmap32& photo) {
    platform::TJPEGImage jpeg;
    jpeg.SetCompressionQuality(80);
    jpeg.CompressPixels(photo.Bits(), photo.Width(), photo.Height(), photo.Width());
    jpeg.SaveToFile(ScratchFile());
}

// The same through two copies: a platform bitmap, then the picture's own.
void SaveCopied(picture::TBitmap32& photo) {
    platform::TJPEGImage jpeg;
    platform::TBitmap bitmap;
    bitmap.Assign(&photo);
    jpeg.Assign(&bitmap);
    jpeg.SetCompressionQuality(80);
    jpeg.Compress();
    jpeg.SaveToFile(ScratchFile());
}

// libjpeg alone on the same pixels, written to the same file.
void SaveRaw(picture::TBitmap32& photo) {
    {
        FILE* file = std::fopen(ScratchFile().c_str(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = static_cast<JDIMENSION>(photo.Width());
        cinfo.image_height = static_cast<JDIMENSION>(photo.Height());
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRA;
        jpeg_set_defaults(&cinfo);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_set_quality(&cinfo, 80, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(photo.ScanLine(static_cast<int32_t>(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
    }
}

void BM_Save_Ours(benchmark::State& state) {
    for (auto _ : state) SaveOurs(Photo());
    std::remove(ScratchFile().c_str());
}

void BM_Save_Copied(benchmark::State& state) {
    for (auto _ : state) SaveCopied(Photo());
    std::remove(ScratchFile().c_str());
}

void BM_Save_RawLibjpeg(benchmark::State& state) {
    for (auto _ : state) SaveRaw(Photo());
    std::remove(ScratchFile().c_str());
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Our save road and raw libjpeg taken in turns, so that both see the same
// machine: processor time of each per save and their ratio.
void BM_Save_OursOverRaw(benchmark::State& state) {
    double ours = 0, raw = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        SaveOurs(Photo());
        ours += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        SaveRaw(Photo());
        raw += ThreadSeconds() - t0;
    }
    std::remove(ScratchFile().c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}

BENCHMARK(BM_LoadFromFile_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadFromFile_RawLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadFromFile_RawLibjpegFreshSection)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Copied)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_RawLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_OursOverRaw)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
    picture::InitializeEngine();
    platform::RegisterJPEGImage();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    picture::FinalizeEngine();
    return 0;
}
