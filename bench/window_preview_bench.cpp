// The window's preview after a setting changes, on the 13 MP portrait test
// photo (3120 x 4208) with write and merge run since the load, beside the
// full-size redraw the window does once the setting rests (the loaded photo
// and overlay copied back, then the caption and the overlay drawn again), in
// the same run and taking turns so both see the same machine. The preview is
// drawn at the size the view shows the photo zoomed out to 1/8 (390 x 526,
// what fits the window's photo box), the way a dragged slider meets it: each
// iteration moves the caption by one pixel. Two captions: the original stamp
// (36 pt) and one at 4 % of the photo's height (126 pt).
// Processor time of this thread; the counters give milliseconds and the ratio
// full / preview.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>
#include <vector>

#include "app/common/error_display.h"
#include "app/common/stamp_preview.h"
#include "app/common/startup.h"
#include "app/common/unit1.h"

namespace {

const std::string kPhoto = std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-3120x4208.jpg";

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Silent : public app::TUserInterface {
public:
    void ShowNotice(const std::string&) override {}
    void ShowError(const std::string& text) override { error = text; }
    std::string error;
};

void CopyBitmap(picture::TBitmap32& from, picture::TBitmap32* to) {
    to->SetSize(from.Width(), from.Height());
    picture::MoveLongword(from.Bits(), to->Bits(), from.Width() * from.Height());
    to->Changed();
}

void BM_PreviewAfterASettingChanges(benchmark::State& state) {
    Silent ui;
    app::TForm1 form(ui);
    form.LoadPath = kPhoto;
    if (!form.Click(&app::TForm1::BtnLoadClick)) {
        state.SkipWithError(("cannot load " + kPhoto + ": " + ui.error).c_str());
        return;
    }
    picture::TBitmap32 loaded, overlay;
    CopyBitmap(*form.Photo(), &loaded);
    CopyBitmap(*form.Overlay(), &overlay);
    form.Stamp.FontSize = static_cast<int32_t>(state.range(0));
    form.Stamp.TextY = 4208 - 400;
    const std::vector<app::TForm1::Handler> steps = {&app::TForm1::BtnWriteClick, &app::TForm1::BtnImageMergeClick};
    app::TStampPreview preview;
    constexpr float kScale = 0.125f;
    preview.Draw(loaded, overlay, 1, kScale, form.Stamp, steps);  // the shrink, once a load
    double preview_s = 0, full_s = 0;
    int32_t x = 96;
    for (auto _ : state) {
        form.Stamp.TextX = ++x;
        double t = ThreadSeconds();
        benchmark::DoNotOptimize(preview.Draw(loaded, overlay, 1, kScale, form.Stamp, steps)->Bits());
        preview_s += ThreadSeconds() - t;
        t = ThreadSeconds();
        CopyBitmap(overlay, form.Overlay());
        CopyBitmap(loaded, form.Photo());
        for (const auto step : steps) form.Click(step);
        benchmark::DoNotOptimize(form.Photo()->Bits());
        full_s += ThreadSeconds() - t;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["preview_ms"] = preview_s / n * 1e3;
    state.counters["full_ms"] = full_s / n * 1e3;
    state.counters["full_per_preview"] = full_s / preview_s;
}
BENCHMARK(BM_PreviewAfterASettingChanges)->Arg(36)->Arg(126)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    app::StartUp();
    benchmark::RunSpecifiedBenchmarks();
    app::ShutDown();
    return 0;
}
