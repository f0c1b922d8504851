// Picture objects of the window library. TGraphic is the base of every
// picture kind; the concrete kinds (TBitmap, TIcon, TMetafile, TJPEGImage),
// TPicture with its file-extension registry, and the clipboard live in their
// own headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/object.h"
#include "platform/base/types.h"

namespace platform {

class TCanvas;
class TStream;

// The largest picture, in pixels, that the picture readers (JPEG, BMP and
// the images in icons) accept. A larger one is refused from its header with
// EInvalidGraphic "Image is too large (W x H pixels; the limit is N)", before
// pixel memory is taken or a pixel decoded: a few hundred bytes of JPEG can
// otherwise claim a picture that costs seconds and gigabytes to decode.
// 0 means no limit. Programs may set it at any time; it holds for the whole
// process.
constexpr uint64_t kDefaultMaxImagePixels = 178956970;
void SetMaxImagePixels(uint64_t limit);
uint64_t MaxImagePixels();
// Raises the error above when width x height is over the limit.
void CheckImagePixels(int64_t width, int64_t height);

// The most memory, in bytes, that decoding one picture may take: the decoded
// pixels and the codec's own whole-image buffers (a progressive JPEG keeps
// every coefficient of the image until its last scan). A picture that needs
// more is refused before that memory is taken, with EInvalidGraphic "Image
// needs too much memory (N MB to decode; the limit is M MB)". The pixel limit
// bounds what a header may claim; this bounds what the claim costs, so a
// small file cannot make the reader take gigabytes. 0 means no limit.
constexpr uint64_t kDefaultMaxImageMemory = uint64_t{256} << 20;
void SetMaxImageMemory(uint64_t bytes);
uint64_t MaxImageMemory();
// Raises the error above when `bytes` is over the limit.
void CheckImageMemory(uint64_t bytes);

// The most scans a JPEG may have: each scan of a progressive file is a pass
// over every block of the image, so thousands of empty scans in a small file
// cost seconds. A file with more is refused while it is decoded with EJPEG
// "JPEG image has more than N scans"; so is one whose scans together would
// pass over the image more than 64 times ("JPEG image has too many scans for
// its size"). 0 means no limit (neither check).
constexpr uint32_t kDefaultMaxJpegScans = 1000;
void SetMaxJpegScans(uint32_t count);
uint32_t MaxJpegScans();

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
    // The picture is decoded from the file, its header first; only what the
    // picture needs is read. Saving writes beside the file and renames over
    // it once every byte is written.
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
