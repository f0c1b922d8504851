// Picture objects of the window library. TGraphic is the base of every
// picture kind; the concrete kinds (TBitmap, TIcon, TMetafile, TJPEGImage),
// TPicture with its file-extension registry, and the clipboard live in their
// own headers.
#pragma once

#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/types.h"

namespace platform {

class TCanvas;
class TStream;

class TGraphic : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphic"; }
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    // Draws the picture into rect of the canvas's device context.
    virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) = 0;
    // The file is read whole into memory, then decoded from there. Saving
    // writes beside the file and renames over it once every byte is written.
    virtual void LoadFromFile(const std::string& file_name);
    virtual void SaveToFile(const std::string& file_name);
    // A new, empty graphic of the same kind (what TPicture copies into); null
    // for a kind that cannot be copied that way.
    virtual std::unique_ptr<TGraphic> NewSameKind() const { return nullptr; }
    TNotifyEvent OnChange;

protected:
    void Changed() { if (OnChange) OnChange(this); }
};

}  // namespace platform
