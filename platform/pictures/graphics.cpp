#include "platform/pictures/graphics.h"

#include <atomic>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"

namespace platform {

namespace {
std::atomic<uint64_t> max_image_pixels{kDefaultMaxImagePixels};
}  // namespace

void SetMaxImagePixels(uint64_t limit) { max_image_pixels.store(limit); }
uint64_t MaxImagePixels() { return max_image_pixels.load(); }

void CheckImagePixels(int64_t width, int64_t height) {
    const uint64_t limit = MaxImagePixels();
    if (limit == 0 || width <= 0 || height <= 0) return;
    // Divide instead of multiplying: any pair of sides is safe.
    if (static_cast<uint64_t>(width) > limit / static_cast<uint64_t>(height))
        throw EInvalidGraphic(Format("Image is too large (%lld x %lld pixels; the limit is %llu)",
                                     static_cast<long long>(width), static_cast<long long>(height),
                                     static_cast<unsigned long long>(limit)));
}

namespace {
std::atomic<uint64_t> max_image_memory{kDefaultMaxImageMemory};
std::atomic<uint32_t> max_jpeg_scans{kDefaultMaxJpegScans};
}  // namespace

void SetMaxImageMemory(uint64_t bytes) { max_image_memory.store(bytes); }
uint64_t MaxImageMemory() { return max_image_memory.load(); }
void SetMaxJpegScans(uint32_t count) { max_jpeg_scans.store(count); }
uint32_t MaxJpegScans() { return max_jpeg_scans.load(); }

void CheckImageMemory(uint64_t bytes) {
    const uint64_t limit = MaxImageMemory();
    if (limit == 0 || bytes <= limit) return;
    constexpr uint64_t kMB = 1 << 20;
    throw EInvalidGraphic(Format("Image needs too much memory (%llu MB to decode; the limit is %llu MB)",
                                 static_cast<unsigned long long>((bytes + kMB - 1) / kMB),
                                 static_cast<unsigned long long>(limit / kMB)));
}

// Drawing a graphic changes the pixels under the canvas: its change event
// tells the owner (a TBitmap32 repaints its views from it).
void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    graphic->Draw(this, TRect{x, y, x + graphic->Width(), y + graphic->Height()});
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr) return;
    graphic->Draw(this, rect);
    Changed();
}

}  // namespace platform

namespace platform {

void TGraphic::LoadFromFile(const std::string& file_name) {
    // Decoded from the file itself: each reader reads and checks its header
    // first and then reads only what the picture needs, so a file padded to
    // gigabytes is never held whole. A file that shrinks meanwhile shows as
    // "Stream read error".
    TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TGraphic::SaveToFile(const std::string& file_name) {
    // The bytes go beside the file and replace it only once all are written.
    TSafeFileWriter file(file_name);
    SaveToStream(&file);
    file.Commit();
}

}  // namespace platform
