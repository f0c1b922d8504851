#include "platform/graphics.h"

#include <atomic>

#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"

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
    // Read the whole file first: the graphic decodes from memory, and a file
    // that shrinks meanwhile shows as "Stream read error".
    TMemoryStream data;
    data.LoadFromFile(file_name);
    LoadFromStream(&data);
}

void TGraphic::SaveToFile(const std::string& file_name) {
    // The bytes go beside the file and replace it only once all are written.
    TSafeFileWriter file(file_name);
    SaveToStream(&file);
    file.Commit();
}

}  // namespace platform
