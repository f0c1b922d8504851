#include "app/cli/band_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/common/photo_metadata.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_band.h"
#include "platform/pictures/picture.h"

namespace app {

using picture::TBitmap32;
using picture::TColor32;

namespace {

constexpr uint64_t kMB = uint64_t{1} << 20;
// A band holds about this many bytes of pixels (at least 16 rows).
constexpr uint64_t kBandBytes = kMB;
// A band that meets a caption reaches to the caption's last row, so the
// caption is drawn once, while that band holds at most this many bytes;
// a taller caption is drawn into each band it meets instead.
constexpr uint64_t kCaptionBandBytes = 8 * kMB;

bool IsStep(const CliStep& step, TForm1::Handler handler) { return step.handler == handler; }

// The message an error of reading the photo shows, naming the file as the
// load command's does.
std::string NamingFile(const std::string& file, const std::string& message) {
    const std::string shown = platform::ExpandFileName(file);
    if (message.find(shown) != std::string::npos) return message;
    return shown + ": " + message;
}

void ShowCurrentError(TUserInterface& ui, const std::string* file) {
    const auto text = ErrorDisplayText(std::current_exception());
    if (!text) return;  // the silent abort
    ui.ShowError(file != nullptr ? NamingFile(*file, *text) : *text);
}

// The whole-picture load reads the file as a JPEG when its extension says
// so; the pipeline takes the file when its first bytes agree.
bool ReadAsJpeg(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    if (platform::TPicture::FileFormatDescription(path.substr(dot + 1)) != "JPEG Image File") return false;
    try {
        platform::TFileStream file(path, platform::fmOpenRead | platform::fmShareDenyWrite);
        uint8_t start[2] = {0, 0};
        return file.Read(start, 2) == 2 && start[0] == 0xFF && start[1] == 0xD8;
    } catch (...) {
        return false;  // the load gives its own message
    }
}

struct RowSpan {
    int32_t first = 0, last = 0;  // photo rows [first, last)
    bool Empty() const { return last <= first; }
    bool Meets(int32_t top, int32_t bottom) const { return !Empty() && first < bottom && last > top; }
};

int64_t CodePoints(const std::string& text) {
    int64_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The photo rows the caption changes. It is drawn, by the command's own
// code, into a probe of the photo's part from its corner on, once over
// opaque black and once over opaque white: a pixel the caption blends into
// changes over one of the two (its colour is at least half the range away
// from one of them). A probe whose last row or column is changed grows
// until the caption fits or the photo ends. The caption is rendered at least
// once here, so a caption that cannot be drawn fails as the command does.
RowSpan CaptionRows(const TStampSettings& stamp, int32_t width, int32_t height) {
    const int32_t x0 = std::clamp(stamp.TextX, 0, width), y0 = std::clamp(stamp.TextY, 0, height);
    if (x0 >= width || y0 >= height) {
        // Off the photo: nothing to draw, but drawn once as the command does.
        TBitmap32 probe;
        probe.SetSize(1, 1);
        StampCaption(&probe, stamp, TPhotoWindow{width, height, width, height});
        return {};
    }
    const int64_t lines = 1 + std::count(stamp.Text.begin(), stamp.Text.end(), '\n');
    // A first guess of the caption's size; the probe grows when it is short.
    int64_t pw = std::clamp<int64_t>(CodePoints(stamp.Text) * stamp.FontSize * 3 / 2 + 64, 1, width - x0);
    int64_t ph = std::clamp<int64_t>(lines * stamp.FontSize * 2 + 32, 1, height - y0);
    for (;;) {
        std::vector<uint8_t> changed_rows(static_cast<size_t>(ph), 0);
        bool right = false, bottom = false;
        TBitmap32 probe;
        probe.SetSize(static_cast<int32_t>(pw), static_cast<int32_t>(ph));
        for (const TColor32 background : {0xFF000000u, 0xFFFFFFFFu}) {
            probe.Clear(background);
            StampCaption(&probe, stamp, TPhotoWindow{x0, y0, width, height});
            for (int64_t y = 0; y < ph; ++y) {
                const TColor32* row = probe.ScanLine(static_cast<int32_t>(y));
                for (int64_t x = 0; x < pw; ++x) {
                    if (row[x] == background) continue;
                    changed_rows[static_cast<size_t>(y)] = 1;
                    right |= x == pw - 1;
                    bottom |= y == ph - 1;
                }
            }
        }
        const bool grow_w = right && x0 + pw < width, grow_h = bottom && y0 + ph < height;
        if (!grow_w && !grow_h) {
            const auto first = std::find(changed_rows.begin(), changed_rows.end(), 1);
            if (first == changed_rows.end()) return {};
            const auto last = std::find(changed_rows.rbegin(), changed_rows.rend(), 1);
            return {y0 + static_cast<int32_t>(first - changed_rows.begin()),
                    y0 + static_cast<int32_t>(changed_rows.rend() - last)};
        }
        if (grow_w) pw = std::min<int64_t>(pw * 2, width - x0);
        if (grow_h) ph = std::min<int64_t>(ph * 2, height - y0);
    }
}

}  // namespace

bool StreamableSteps(const std::vector<CliStep>& steps) {
    if (steps.size() < 2 || !IsStep(steps.front(), &TForm1::BtnLoadClick) || !IsStep(steps.back(), &TForm1::BtnSaveClick))
        return false;
    for (size_t i = 1; i + 1 < steps.size(); ++i)
        if (!IsStep(steps[i], &TForm1::BtnWriteClick) && !IsStep(steps[i], &TForm1::BtnImageMergeClick) &&
            !IsStep(steps[i], &TForm1::BtnTransferClick))
            return false;
    return true;
}

std::string NameLimitOption(const std::string& message, const CliOptions& options) {
    if (message.find("--max-") != std::string::npos) return message;
    const char* option = nullptr;
    if (message.find("Image is too large (") != std::string::npos && !options.max_pixels_given)
        option = "--max-pixels";
    else if (message.find("Image needs too much memory (") != std::string::npos && !options.max_memory_given)
        option = "--max-memory";
    if (option == nullptr) return message;
    const bool stop = !message.empty() && message.back() == '.';
    return message.substr(0, message.size() - (stop ? 1 : 0)) + "; a larger " + option + " (0: no limit) admits it" +
           (stop ? "." : "");
}

uint64_t StreamPixelLimit(uint64_t file_bytes) {
    return std::max(kStreamPixelFloor, file_bytes > UINT64_MAX / kStreamPixelsPerByte ? UINT64_MAX
                                                                                       : file_bytes * kStreamPixelsPerByte);
}

StreamOutcome RunStreamed(TForm1& form, const std::vector<CliStep>& steps, const std::string& in_path,
                          const std::string& out_path, TUserInterface& ui, bool max_pixels_given,
                          std::string* why_not, const std::function<void()>& loaded) {
    const TStampSettings& stamp = form.Stamp;
    auto not_streamed = [&](const char* why) {
        if (why_not != nullptr) *why_not = why;
        return StreamOutcome::kNotStreamed;
    };
    if (!StreamableSteps(steps)) return not_streamed("the steps are not load, then write, merge or keyed, then save");
    // The stamp as the window's fixed corners draw it, onto a JPEG copy; the
    // placement options, the caption's effects and templates and the other
    // copy formats run on the whole picture.
    if (stamp.Layout.TextActive() || stamp.Layout.OverlayActive() || stamp.Layout.Template)
        return not_streamed("the stamp is placed or sized for the photo (anchors, sizes, templates, angles, tiles)");
    if (stamp.TextEffects.Any()) return not_streamed("the caption has an outline, a shadow or a box");
    if (stamp.SaveFormat != "jpg") return not_streamed("the copy is not a JPEG (--format)");
    // A pipe can be read once: its first bytes are not looked at here.
    if (struct stat info {}; ::stat(in_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return not_streamed("the photo is not a regular file");
    if (!ReadAsJpeg(in_path)) return not_streamed("the photo is not a JPEG file that can be opened");
    // A copy going to a pipe or device is written as it comes and cannot be
    // taken back: a photo found damaged at its end would leave part of a
    // copy there, where the whole picture writes nothing.
    if (struct stat info {}; ::stat(out_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return not_streamed("the copy goes to a pipe or device, where a failed photo could not be taken back");
    // A save that follows links never replaces the photo read.
    platform::ProtectFromSaves(in_path);
    std::unique_ptr<platform::TJPEGBandReader> reader;
    try {
        reader = std::make_unique<platform::TJPEGBandReader>(in_path, stamp.KeepMetadata || stamp.AutoOrient);
    } catch (...) {
        // A header that does not read: the load says why, as it always has.
        return not_streamed("the photo's JPEG header does not read");
    }
    // A photo to be turned upright needs the whole picture.
    if (stamp.AutoOrient && StoredOrientation(reader->Markers()) > 1)
        return not_streamed("--auto-orient turns the photo, which needs the whole picture");

    const int32_t width = reader->Width(), height = reader->Height();
    const uint64_t row_bytes = uint64_t{static_cast<uint32_t>(width)} * 4;
    const int32_t base_rows =
        static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(kBandBytes / row_bytes, 16), static_cast<uint64_t>(height)));
    int32_t caption_rows = base_rows;

    // --- Limits: what this path holds --------------------------------------------
    try {
        const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
        const uint64_t pixel_limit = max_pixels_given ? platform::MaxImagePixels() : StreamPixelLimit(reader->FileSize());
        if (pixel_limit != 0 && pixels > pixel_limit) {
            if (max_pixels_given)
                throw platform::EInvalidGraphic(platform::Format(
                    "Image is too large (%d x %d pixels; the limit is %llu); a larger --max-pixels (0: no limit) "
                    "admits it", width, height, static_cast<unsigned long long>(pixel_limit)));
            throw platform::EInvalidGraphic(platform::Format(
                "Image is too large for its file (%d x %d pixels from %llu bytes; the limit is %llu pixels, %llu for "
                "each byte of the file and at least %llu); --max-pixels %llu (or 0: no limit) admits it",
                width, height, static_cast<unsigned long long>(reader->FileSize()),
                static_cast<unsigned long long>(pixel_limit), static_cast<unsigned long long>(kStreamPixelsPerByte),
                static_cast<unsigned long long>(kStreamPixelFloor), static_cast<unsigned long long>(pixels)));
        }
        // A band, the codec's own rows on both sides and, for a file of
        // several scans, its buffer of the whole image's coefficients.
        const uint64_t band_bytes = uint64_t{static_cast<uint32_t>(base_rows)} * row_bytes;
        const uint64_t held = band_bytes + 2 * reader->RowBufferBytes() + reader->CoefficientBytes();
        const uint64_t memory_limit = platform::MaxImageMemory();
        if (memory_limit != 0 && held > memory_limit)
            throw platform::EInvalidGraphic(platform::Format(
                "Image needs too much memory (%llu MB to stream%s; the limit is %llu MB); --max-memory %llu "
                "(or 0: no limit) admits it",
                static_cast<unsigned long long>((held + kMB - 1) / kMB),
                reader->MultiScan() ? ", its scans held whole" : "", static_cast<unsigned long long>(memory_limit / kMB),
                static_cast<unsigned long long>((held + kMB - 1) / kMB)));
        // A band reaching over a caption takes what the budget leaves.
        const uint64_t room = memory_limit == 0 ? kCaptionBandBytes : std::min(kCaptionBandBytes, memory_limit - held + band_bytes);
        caption_rows = static_cast<int32_t>(std::clamp<uint64_t>(room / row_bytes, static_cast<uint64_t>(base_rows),
                                                                 static_cast<uint64_t>(height)));
        reader->Start();
    } catch (...) {
        ShowCurrentError(ui, &in_path);
        return StreamOutcome::kFailed;
    }

    // --- What the steps draw, in their order --------------------------------------
    platform::TJPEGMarkers markers;
    std::unique_ptr<TBitmap32> keyed;  // the overlay once keyed has keyed it out
    std::vector<RowSpan> captions(steps.size());
    std::vector<TBitmap32*> overlays(steps.size(), nullptr);
    std::vector<char> keyed_while_drawn(steps.size(), 0);  // the shared overlay keyed as it is drawn
    try {
        markers = StreamedCopyMarkers(reader->Markers(), in_path, stamp.AutoOrient, stamp.KeepMetadata,
                                      reader->MarkersLeftOut(), ui);
        if (loaded) loaded();
        // A batch's overlay is shared between its jobs, keyed once for all.
        TBitmap32* shared_plain = form.SharedOverlay();
        TBitmap32* shared_keyed = form.SharedKeyedOverlay();
        const bool key_while_drawing = form.SharedOverlayKeyedWhileDrawing();
        bool shared_is_keyed = false;
        for (size_t i = 1; i + 1 < steps.size(); ++i) {
            if (IsStep(steps[i], &TForm1::BtnWriteClick)) {
                captions[i] = CaptionRows(stamp, width, height);
                form.WarnStampOffPhoto(true, false, width, height);
            } else if (shared_plain != nullptr) {
                if (IsStep(steps[i], &TForm1::BtnTransferClick)) {
                    ui.ShowNotice(kMsgReloadAfterMerge);
                    if (shared_keyed != nullptr || key_while_drawing) shared_is_keyed = true;
                }
                overlays[i] = shared_is_keyed && shared_keyed != nullptr ? shared_keyed : shared_plain;
                keyed_while_drawn[i] = shared_is_keyed && shared_keyed == nullptr;
                form.WarnStampOffPhoto(false, true, width, height);
            } else if (IsStep(steps[i], &TForm1::BtnTransferClick)) {
                ui.ShowNotice(kMsgReloadAfterMerge);
                if (!keyed) {
                    const TBitmap32* own = form.Overlay();
                    keyed = std::make_unique<TBitmap32>();
                    keyed->SetSize(own->Width(), own->Height());
                    if (!keyed->Empty())
                        picture::MoveLongword(own->Bits(), keyed->Bits(), own->Width() * own->Height());
                    MakeColorTransparent(keyed.get(), stamp.KeyColor);
                }
                overlays[i] = keyed.get();
                form.WarnStampOffPhoto(false, true, width, height);
            } else {
                overlays[i] = keyed ? keyed.get() : form.Overlay();
                form.WarnStampOffPhoto(false, true, width, height);
            }
        }
    } catch (...) {
        ShowCurrentError(ui, nullptr);
        return StreamOutcome::kFailed;
    }

    // --- The bands ---------------------------------------------------------------
    // Errors of reading name the photo as the load's do; the others are the
    // steps' and the save's own. The copy replaces the old one only once
    // every byte is written.
    bool reading = false;
    try {
        platform::TSafeFileWriter file(out_path);
        platform::TJPEGBandWriter writer(&file, width, height, stamp.Quality, markers);
        TBitmap32 band;
        std::vector<uint32_t*> rows;
        for (int32_t top = 0; top < height;) {
            int32_t bottom = std::min(height, top + base_rows);
            for (bool grew = true; grew;) {
                grew = false;
                for (const RowSpan& caption : captions)
                    if (caption.Meets(top, bottom) && caption.last > bottom && caption.last - top <= caption_rows) {
                        bottom = std::min(height, caption.last);
                        grew = true;
                    }
            }
            const int32_t count = bottom - top;
            if (count > band.Height()) {
                band.SetSize(width, count);
                rows.resize(static_cast<size_t>(count));
                for (int32_t y = 0; y < count; ++y) rows[static_cast<size_t>(y)] = band.ScanLine(y);
            }
            reading = true;
            for (int32_t got = 0; got < count;) {
                const int32_t n = reader->ReadRows(rows.data() + got, count - got);
                if (n <= 0) throw platform::EJPEG("JPEG image ended before its last row");
                got += n;
            }
            reading = false;
            const TPhotoWindow window{0, top, width, height};
            for (size_t i = 1; i + 1 < steps.size(); ++i) {
                if (overlays[i] != nullptr && keyed_while_drawn[i])
                    DrawKeyedOverlay(&band, *overlays[i], stamp.KeyColor, stamp.OverlayX - window.Left,
                                     stamp.OverlayY - window.Top, stamp.Opacity);
                else if (overlays[i] != nullptr) BlendOverlay(&band, overlays[i], stamp, window);
                else if (captions[i].Meets(top, bottom)) StampCaption(&band, stamp, window);
            }
            writer.WriteRows(rows.data(), count);
            top = bottom;
        }
        reading = true;
        reader->Finish();
        reading = false;
        writer.Finish();
        file.Commit();
    } catch (...) {
        ShowCurrentError(ui, reading ? &in_path : nullptr);
        return StreamOutcome::kFailed;
    }
    return StreamOutcome::kDone;
}

}  // namespace app
