// TPicture: a holder of one graphic of any registered kind, with the picture
// loader that chooses the kind by the file's first bytes (each kind declares
// its signature) and falls back on the file name's extension only where no
// signature decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pictures/graphics.h"

namespace platform {

class TBitmap;
class TIcon;

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;
// Tells whether a file's first bytes (up to kSignatureBytes of them; fewer
// when the file is shorter) are those of a kind.
using TSignatureTest = std::function<bool(const uint8_t* head, size_t size)>;

// What a file holds, judged from its type and its first bytes before any
// reader runs.
struct TPictureFileKind {
    enum Verdict {
        kReadable,     // a registered kind reads it: `extension` names the kind
        kUnreadable,   // not a picture any registered kind reads: `message` says why
        kCannotOpen,   // the file cannot be examined (missing, no permission): the
                       // reader's own open gives the error
    };
    Verdict verdict = kCannotOpen;
    // The registered extension of the kind that reads it ("jpg", "png",
    // "webp", "tif", "heic", ...), lower case.
    std::string extension;
    // For kUnreadable, what the file is: "a folder, not a picture", "an
    // empty file", "a GIF picture, which photostamp does not read", ...
    std::string reason;
    // The same after the file's full path and a colon.
    std::string message;
    // For kUnreadable: the first bytes tell a kind of picture or camera file
    // that photostamp does not read (a RAW file, a GIF, ...), not just any file.
    bool picture_like = false;
};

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

    // Loads the kind IdentifyFile finds. Raises EInvalidGraphic with its
    // message for a file that is not a readable picture (a folder, a device,
    // an empty file, a GIF, a camera RAW file, ...); on any failure the old
    // graphic stays.
    void LoadFromFile(const std::string& file_name);
    // Saves the held graphic in its own form; nothing is written when empty.
    void SaveToFile(const std::string& file_name);

    // Null clears; a TPicture or a TGraphic is copied; anything else is asked
    // to assign itself (a clipboard does).
    void Assign(TPersistent* Source) override;

    // Registers a kind; later registrations are searched first. A kind with
    // a signature is chosen by the file's first bytes whatever its name; one
    // without (or a file whose bytes match no signature) by the extension.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory, TSignatureTest signature = nullptr);
    // How many first bytes the signature tests see at most.
    static constexpr size_t kSignatureBytes = 64;
    // Which kind reads the file: the first registered kind whose signature
    // matches its first bytes; else, when the bytes are those of a format no
    // kind reads (GIF, PSD, PDF, a camera RAW file, JPEG 2000, a video, ...),
    // unreadable, naming it; else the kind registered for the file name's
    // extension (case-insensitive), whose reader then judges the bytes (a
    // zero-byte .jpg is an empty JPEG picture); else unreadable. A
    // TIFF-structured file named as a camera's RAW file (.nef, .dng, .arw,
    // ...) is a RAW file. A folder, a device or pipe and an empty file of no
    // picture's name are unreadable with their own message. Reads at most
    // kSignatureBytes bytes, and nothing from what is not a regular file.
    static TPictureFileKind IdentifyFile(const std::string& file_name);
    // The same judgement on first bytes already read (`file_name` for the
    // extension and the messages).
    static TPictureFileKind IdentifyBytes(const std::string& file_name, const uint8_t* head, size_t size);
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
