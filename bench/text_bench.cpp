// Antialiased text: RenderText of the stamp caption at every level onto a
// 4000 x 3000 photo, measured against one memset of the 32-bit enlarged mask
// the level would need (the "memsets" counter), and the parts of the cost:
// the road through a 32-bit mask (clearing, rasterising, averaging) beside
// the block sums that replace it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/text/font.h"
#include "platform/text/text_coverage.h"
#include "text/text_effects.h"
#include "text/text_render.h"

namespace {

using picture::TBitmap32;

constexpr const char* kCaption = "Merry Christmas";

// The stamp command's font on a photo-sized bitmap.
void StampFont(TBitmap32& bmp) {
    bmp.Font()->SetName("Arial Black");
    bmp.Font()->SetSize(36);
    bmp.Font()->SetStyle(bmp.Font()->Style() | platform::fsBold);
}

TBitmap32& Photo() {
    static TBitmap32* photo = [] {
        auto* b = new TBitmap32;
        b->SetSize(4000, 3000);
        b->Clear(0xFFFFFFFF);
        StampFont(*b);
        return b;
    }();
    return *photo;
}

// The enlarged mask's size for a level, as RenderText works it out.
picture::TSize MaskSize(int level) {
    TBitmap32 probe;
    StampFont(probe);
    probe.Font()->SetSize(36 << level);
    const picture::TSize e = probe.TextExtent(std::string(kCaption) + " ");
    return {static_cast<int32_t>(((static_cast<uint32_t>(e.cx) >> level) + 1) << level),
            static_cast<int32_t>(((static_cast<uint32_t>(e.cy) >> level) + 1) << level)};
}

// Processor time of this thread, in seconds: steadier than wall time on a
// machine shared with other work.
double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds of one memset over `bytes` already mapped bytes.
double MemsetSeconds(size_t bytes) {
    std::vector<uint8_t> buffer(bytes, 1);
    uint8_t* data = buffer.data();
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < 10; ++i) {
            std::memset(data, i, bytes);
            benchmark::DoNotOptimize(data);
            benchmark::ClobberMemory();
        }
        best = std::min(best, (ThreadSeconds() - t0) / 10);
    }
    return best;
}

void BM_RenderText(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    TBitmap32& photo = Photo();
    const picture::TSize mask = MaskSize(level);
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        photo.RenderText(96, 32, kCaption, level, 0x80FF0000);
        benchmark::ClobberMemory();
        seconds += ThreadSeconds() - t0;
    }
    state.counters["mask_px"] = static_cast<double>(mask.cx) * (level == 0 ? 0 : mask.cy);
    state.counters["mask_w"] = mask.cx;
    state.counters["mask_h"] = mask.cy;
    // How many memsets of the 32-bit mask the whole call costs.
    if (level > 0) {
        const double memset = MemsetSeconds(static_cast<size_t>(mask.cx) * static_cast<size_t>(mask.cy) * 4);
        state.counters["memsets"] = seconds / static_cast<double>(state.iterations()) / memset;
    }
}
BENCHMARK(BM_RenderText)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The stamp caption beside a mixed caption of as many characters (Arabic,
// which is shaped and runs right to left, Latin and a colour emoji) at
// level 4: "vs_latin" is the mixed caption's time over the Latin one's,
// both measured here, in the same run.
constexpr const char* kMixedCaption = "Merry \u0639\u064A\u062F \u0645\u062C\u064A\u062F\U0001F384";

double CaptionSeconds(const char* caption, int iterations) {
    TBitmap32& photo = Photo();
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < iterations; ++i) photo.RenderText(96, 32, caption, 4, 0x80FF0000);
        best = std::min(best, (ThreadSeconds() - t0) / iterations);
    }
    return best;
}

void BM_MixedCaption(benchmark::State& state) {
    const char* caption = state.range(0) == 0 ? kCaption : kMixedCaption;
    TBitmap32& photo = Photo();
    for (auto _ : state) {
        photo.RenderText(96, 32, caption, 4, 0x80FF0000);
        benchmark::ClobberMemory();
    }
    if (state.range(0) != 0) state.counters["vs_latin"] = CaptionSeconds(kMixedCaption, 20) / CaptionSeconds(kCaption, 20);
    state.SetLabel(state.range(0) == 0 ? "Latin stamp caption" : "Arabic/Latin/emoji, 15 characters");
}
BENCHMARK(BM_MixedCaption)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The floor: one memset over the enlarged mask's bytes, in a buffer that is
// already mapped, and in one that is freshly allocated each time (as each
// RenderText call's mask is).
void BM_MaskMemset(benchmark::State& state) {
    const picture::TSize mask = MaskSize(static_cast<int>(state.range(0)));
    const size_t bytes = static_cast<size_t>(mask.cx) * static_cast<size_t>(mask.cy) * 4;
    std::vector<uint8_t> buffer(bytes, 1);
    uint8_t* data = buffer.data();
    benchmark::DoNotOptimize(data);
    for (auto _ : state) {
        std::memset(data, 0, bytes);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MaskMemset)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_MaskMemsetFresh(benchmark::State& state) {
    const picture::TSize mask = MaskSize(static_cast<int>(state.range(0)));
    const size_t bytes = static_cast<size_t>(mask.cx) * static_cast<size_t>(mask.cy) * 4;
    for (auto _ : state) {
        void* p = std::aligned_alloc(64, (bytes + 63) & ~size_t{63});
        benchmark::DoNotOptimize(p);
        std::memset(p, 0, bytes);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        std::free(p);
    }
}
BENCHMARK(BM_MaskMemsetFresh)->Arg(4)->Unit(benchmark::kMillisecond);

// The parts of the road through a 32-bit mask at level 4 (sizing and
// clearing the mask, drawing the caption into it, averaging it down), and the
// block sums that take its place.
void BM_Level4Parts(benchmark::State& state) {
    const int part = static_cast<int>(state.range(0));
    const picture::TSize size = MaskSize(4);
    TBitmap32 mask;
    mask.SetSize(size.cx, size.cy);
    StampFont(mask);
    mask.Font()->SetSize(36 << 4);
    mask.Font()->SetColor(0xFFFFFF);
    mask.Clear(0);
    mask.Textout(0, 0, kCaption);
    TBitmap32 text;
    text.SetSize(size.cx >> 4, size.cy >> 4);
    for (auto _ : state) {
        switch (part) {
            case 0: {  // a fresh mask, cleared
                TBitmap32 fresh;
                fresh.SetSize(size.cx, size.cy);
                fresh.Clear(0);
                break;
            }
            case 1:  // the caption rasterised into the mask
                mask.Textout(0, 0, kCaption);
                break;
            case 2:  // the block average
                picture::TextScaleDown(&text, &mask, 4, 0x00FF0000);
                break;
            case 3:  // the block sums, straight from the rasteriser
                platform::TextBlockSumsA(mask.Font()->Handle(), kCaption, static_cast<int32_t>(std::strlen(kCaption)),
                                         size.cx, size.cy, 4, text.Bits(), text.Width());
                break;
        }
        benchmark::ClobberMemory();
    }
    static const char* const kLabels[] = {"32-bit: alloc+clear", "32-bit: rasterise", "32-bit: scale down",
                                          "block sums"};
    state.SetLabel(kLabels[part]);
}
BENCHMARK(BM_Level4Parts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The stamp caption with an outline and a shadow (and, for 2, a box too)
// at level 4 beside the plain one: "vs_plain" is its time over the plain
// caption's, both measured here, in the same run.
picture::TTextEffects Effects(int which) {
    picture::TTextEffects effects;
    effects.OutlineWidth = 3;
    effects.Shadow = true;
    effects.ShadowX = effects.ShadowY = 4;
    effects.ShadowBlur = 3;
    effects.Box = which == 2;
    return effects;
}

double EffectsSeconds(int which, int iterations) {
    TBitmap32& photo = Photo();
    const picture::TTextEffects effects = Effects(which);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < iterations; ++i) picture::RenderTextWithEffects(&photo, 96, 32, kCaption, 4, 0x80FF0000, effects);
        best = std::min(best, (ThreadSeconds() - t0) / iterations);
    }
    return best;
}

void BM_CaptionEffects(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    TBitmap32& photo = Photo();
    const picture::TTextEffects effects = Effects(which);
    for (auto _ : state) {
        picture::RenderTextWithEffects(&photo, 96, 32, kCaption, 4, 0x80FF0000, which == 0 ? picture::TTextEffects{} : effects);
        benchmark::ClobberMemory();
    }
    if (which != 0) state.counters["vs_plain"] = EffectsSeconds(which, 20) / CaptionSeconds(kCaption, 20);
    state.SetLabel(which == 0 ? "plain" : which == 1 ? "outline 3 px + shadow 4,4 blur 3" : "outline + shadow + box");
}
BENCHMARK(BM_CaptionEffects)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A caption of 10,000 distinct CJK characters on a 640 x 480 photo, most of
// it beyond the photo's edge, beside the stamp caption on the same photo:
// "vs_stamp" is its time over the stamp caption's, same run.
std::string LongCjk() {
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 10000; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

TBitmap32& SmallPhoto() {
    static TBitmap32* photo = [] {
        auto* b = new TBitmap32;
        b->SetSize(640, 480);
        b->Clear(0xFFFFFFFF);
        StampFont(*b);
        return b;
    }();
    return *photo;
}

void BM_LongCjkCaption(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    static const std::string cjk = LongCjk();
    TBitmap32& photo = SmallPhoto();
    auto seconds = [&](const std::string& text) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double t0 = ThreadSeconds();
            for (int i = 0; i < 5; ++i) photo.RenderText(96, 32, text, level, 0x80FF0000);
            best = std::min(best, (ThreadSeconds() - t0) / 5);
        }
        return best;
    };
    for (auto _ : state) {
        photo.RenderText(96, 32, cjk, level, 0x80FF0000);
        benchmark::ClobberMemory();
    }
    state.counters["vs_stamp"] = seconds(cjk) / seconds(kCaption);
}
BENCHMARK(BM_LongCjkCaption)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    picture::InitializeEngine();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    picture::FinalizeEngine();
    return 0;
}
