// TPicture: a holder of one graphic of any registered kind, with the picture
// loader that chooses the kind by the file name's extension.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pictures/graphics.h"

namespace platform {

class TBitmap;
class TIcon;

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    const char* ClassName() const override { return "TPicture"; }

    // The graphic held, or null.
    TGraphic* Graphic() const { return graphic_.get(); }
    // Holds a copy of value (null clears).
    void SetGraphic(TGraphic* value);
    // The held bitmap; any other graphic is first replaced by a new, empty one.
    TBitmap* Bitmap();
    int32_t Width() const;
    int32_t Height() const;

    // Loads by extension (case-insensitive, most recently registered kind
    // first). Raises EInvalidGraphic "Unknown picture file extension (.%s)"
    // for a kind nobody registered; on any failure the old graphic stays.
    void LoadFromFile(const std::string& file_name);
    // Saves the held graphic in its own form; nothing is written when empty.
    void SaveToFile(const std::string& file_name);

    // Null clears; a TPicture or a TGraphic is copied; anything else is asked
    // to assign itself (a clipboard does).
    void Assign(TPersistent* Source) override;

    // Registers a kind; later registrations are searched first.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory);
    // The description of a registered extension, empty when unknown.
    static std::string FileFormatDescription(const std::string& extension);

    TNotifyEvent OnChange;

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void Changed(TObject*) { if (OnChange) OnChange(this); }
    void Replace(std::unique_ptr<TGraphic> graphic);

    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace platform
