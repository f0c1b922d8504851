// TClipboard: an in-process clipboard holding one bitmap picture. The window
// program may later hand its content to the desktop's clipboard through
// OnChange and fill it from there with Assign.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/object.h"

namespace platform {

class TBitmap;

constexpr uint16_t CF_BITMAP = 2;

class TClipboard : public TPersistent {
public:
    TClipboard();
    ~TClipboard() override;
    const char* ClassName() const override { return "TClipboard"; }

    // Takes a copy of a TBitmap, of a TPicture's graphic or of any other
    // TGraphic (drawn into a bitmap); null empties the clipboard.
    void Assign(TPersistent* Source) override;
    bool HasFormat(uint16_t format) const;
    void Clear();
    // The bitmap on the clipboard, or null.
    const TBitmap* Bitmap() const { return bitmap_.get(); }

    TNotifyEvent OnChange;

protected:
    // Fills a TPicture or a TBitmap with the clipboard's bitmap (an empty
    // clipboard gives an empty picture or bitmap).
    void AssignTo(TPersistent* Dest) override;

private:
    std::unique_ptr<TBitmap> bitmap_;
};

// The process's clipboard.
TClipboard* Clipboard();

}  // namespace platform
