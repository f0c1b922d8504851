/*
 * Holds the in-process clipboard's single bitmap. Assign converts a bitmap, a picture's graphic or
 * any other graphic into an owned bitmap copy, and AssignTo hands that copy to a picture or
 * bitmap. Assign and Clear raise OnChange after the stored bitmap changes.
 */
#include "platform/gdi/clipboard.h"

#include "platform/base/errors.h"
#include "platform/gdi/canvas.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/picture.h"

namespace platform {

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

void TClipboard::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    TGraphic* graphic = dynamic_cast<TGraphic*>(Source);
    // A picture is unwrapped to its graphic; a picture holding no graphic falls through to the
    // base Assign.
    if (auto* picture = dynamic_cast<TPicture*>(Source)) graphic = picture->Graphic();
    if (graphic == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    auto copy = std::make_unique<TBitmap>();
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
        copy->Assign(bitmap);
    } else if (!graphic->Empty()) {
        copy->SetPixelFormat(pf24bit);
        copy->SetSize(graphic->Width(), graphic->Height());
        copy->Canvas()->StretchDraw(TRect{0, 0, graphic->Width(), graphic->Height()}, graphic);
    }
    // Swapped in only after the copy is complete, so an exception while copying keeps the old
    // content.
    bitmap_ = std::move(copy);
    if (OnChange) OnChange(this);
}

bool TClipboard::HasFormat(uint16_t format) const {
    return format == CF_BITMAP && bitmap_ != nullptr && !bitmap_->Empty();
}

void TClipboard::Clear() {
    bitmap_.reset();
    if (OnChange) OnChange(this);
}

void TClipboard::AssignTo(TPersistent* Dest) {
    if (auto* picture = dynamic_cast<TPicture*>(Dest)) {
        if (bitmap_) picture->SetGraphic(bitmap_.get());
        else picture->SetGraphic(nullptr);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        if (bitmap_) bitmap->Assign(bitmap_.get());
        else bitmap->SetSize(0, 0);
        return;
    }
    TPersistent::AssignTo(Dest);
}

TClipboard* Clipboard() {
    // Created once and never deleted, so it outlives static destruction.
    static TClipboard* clipboard = new TClipboard;
    return clipboard;
}

}  // namespace platform
