#include "platform/graphics.h"

#include "platform/canvas.h"
#include "platform/errors.h"

namespace platform {

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
    if (graphic == nullptr || graphic->Empty()) return;
    graphic->Draw(this, TRect{x, y, x + graphic->Width(), y + graphic->Height()});
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
    if (graphic == nullptr) return;
    graphic->Draw(this, rect);
}

}  // namespace platform

namespace platform {

// Placeholders until streams land.
void TGraphic::LoadFromFile(const std::string&) { throw EInvalidGraphic("Picture files are not supported yet"); }
void TGraphic::SaveToFile(const std::string&) { throw EInvalidGraphic("Picture files are not supported yet"); }

}  // namespace platform
