#include "platform/graphics.h"

#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"

namespace platform {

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
