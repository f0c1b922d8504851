// TBitmap32's ways in and out: assignment from and to the platform's picture
// objects, BMP streams and files, bitmap resources, comparison, and the
// stored "Data" form (width, height, then the pixels top row first).
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <limits>
#include <typeinfo>

#include "bitmap/bitmap32.h"
#include "platform/base/errors.h"
#include "platform/base/filer.h"
#include "platform/base/streams.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/clipboard.h"
#include "platform/gdi/gdi.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/metafile.h"
#include "platform/pictures/picture.h"
#include "platform/pictures/png_image.h"
#include "platform/pictures/raster_image.h"
#include "platform/pictures/webp_image.h"

namespace picture {

namespace {

// Lets a graphic draw itself into (0, 0, width, height) of a bitmap's DC
// through a temporary canvas.
void DrawGraphicOn(TBitmap32* target, platform::TGraphic* graphic, int32_t width, int32_t height) {
    platform::TCanvas canvas;
    canvas.SetHandle(target->DC());
    graphic->Draw(&canvas, TRect{0, 0, width, height});
    canvas.SetHandle(0);
}

void CopyFromPlatformBitmap(TBitmap32* bitmap, platform::TBitmap* source) {
    bitmap->SetSize(source->Width(), source->Height());
    if (bitmap->Empty()) return;
    platform::BitBlt(bitmap->DC(), 0, 0, bitmap->Width(), bitmap->Height(), source->Canvas()->Handle(), 0, 0,
                     platform::SRCCOPY);
    // Only a 32-bit picture carries alpha worth keeping.
    if (source->PixelFormat() != platform::pf32bit) bitmap->ResetAlpha();
    if (source->Transparent()) {
        const TColor32 key = Color32(source->TransparentColor()) & 0x00FFFFFFu;
        PColor32 pixel = bitmap->Bits();
        const size_t count = static_cast<size_t>(bitmap->Width()) * static_cast<size_t>(bitmap->Height());
        for (size_t i = 0; i < count; ++i)
            if ((pixel[i] & 0x00FFFFFFu) == key) pixel[i] &= 0x00FFFFFFu;
    }
}

// A PNG's pixels come with their alpha, as a 32-bit bitmap's do. One loaded
// from a file and not decoded yet is decoded straight into the bitmap: no
// second copy of the picture.
void CopyFromPNG(TBitmap32* bitmap, platform::TPNGImage* png) {
    bitmap->SetSize(png->Width(), png->Height());
    if (!bitmap->Empty() && png->DecodeInto(bitmap->Bits())) return;
    if (png->Bitmap() != nullptr) CopyFromPlatformBitmap(bitmap, png->Bitmap());
    else bitmap->SetSize(0, 0);
}

// So do those of WebP, TIFF and HEIF pictures.
void CopyFromRaster(TBitmap32* bitmap, platform::TRasterImage* raster) {
    if (raster->Bitmap() != nullptr) CopyFromPlatformBitmap(bitmap, raster->Bitmap());
    else bitmap->SetSize(0, 0);
}

// Icons and metafiles say nothing about their own transparency: draw the
// graphic over opaque white and over opaque red; where both agree the
// graphic covered the pixel, where they differ it let the background show.
void CopyWithTransparencyDetection(TBitmap32* bitmap, platform::TGraphic* graphic, int32_t draw_width,
                                   int32_t draw_height) {
    bitmap->SetSize(graphic->Width(), graphic->Height());
    if (bitmap->Empty()) return;
    bitmap->Clear(0xFFFFFFFF);
    DrawGraphicOn(bitmap, graphic, draw_width, draw_height);
    TBitmap32 over_red;
    over_red.SetSize(bitmap->Width(), bitmap->Height());
    over_red.Clear(0xFFFF0000);
    DrawGraphicOn(&over_red, graphic, draw_width, draw_height);
    PColor32 white = bitmap->Bits();
    const TColor32* red = over_red.Bits();
    const size_t count = static_cast<size_t>(bitmap->Width()) * static_cast<size_t>(bitmap->Height());
    for (size_t i = 0; i < count; ++i) {
        const TColor32 rgb = white[i] & 0x00FFFFFFu;
        white[i] = ((white[i] ^ red[i]) & 0x00FFFFFFu) == 0 ? rgb | 0xFF000000u : rgb;
    }
}

// A graphic of any other kind draws itself and ends fully opaque.
void CopyFromGraphic(TBitmap32* bitmap, platform::TGraphic* graphic, int32_t draw_width, int32_t draw_height) {
    bitmap->SetSize(graphic->Width(), graphic->Height());
    if (bitmap->Empty()) return;
    DrawGraphicOn(bitmap, graphic, draw_width, draw_height);
    bitmap->ResetAlpha();
}

void CopyToPlatformBitmap(const TBitmap32* bitmap, platform::TBitmap* target) {
    target->SetHandleType(platform::bmDIB);
    target->SetPixelFormat(platform::pf32bit);
    // Width and height are set in one step: set one after the other, the
    // intermediate shape (the new width with the old height) may be far too
    // large to allocate, e.g. 40000 x 1 over a bitmap that was 1 x 40000.
    if (bitmap->Empty()) {
        target->SetSize(bitmap->Width(), bitmap->Height());
        return;
    }
    // Every pixel is overwritten just below, so the new rows need no clearing.
    target->NewImage(bitmap->Width(), bitmap->Height());
    platform::StretchDIBits(target->Canvas()->Handle(), 0, 0, bitmap->Width(), bitmap->Height(), 0, 0,
                            bitmap->Width(), bitmap->Height(), bitmap->Bits(), &bitmap->BitmapInfo(),
                            platform::DIB_RGB_COLORS, platform::SRCCOPY);
}

void PutInt32(uint8_t* p, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Names of the enumeration values as the component streaming stores them.
constexpr const char* kDrawModeNames[] = {"dmOpaque", "dmBlend", "dmCustom"};
constexpr const char* kCombineModeNames[] = {"cmBlend", "cmMerge"};
constexpr const char* kStretchFilterNames[] = {"sfNearest", "sfDraft",  "sfLinear",  "sfCosine",
                                               "sfSpline",  "sfLanczos", "sfMitchell"};

// The ordinal of a stored name; EReadError for a name the type does not have.
template <size_t N>
int IdentOrdinal(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    throw platform::EReadError("Invalid property value");
}

template <size_t N>
std::string IdentName(const char* const (&names)[N], int ordinal) {
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= N) throw platform::EWriteError("Invalid property value");
    return names[ordinal];
}

int32_t GetInt32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

void TBitmap32::Assign(TPersistent* Source) {
    // One bracket around every path, so listeners see exactly one change,
    // also when the copy fails part-way.
    BeginUpdate();
    try {
        if (Source == nullptr) {
            SetSize(0, 0);
        } else if (auto* other = dynamic_cast<TBitmap32*>(Source)) {
            SetSize(other->Width(), other->Height());
            if (!Empty()) {
                platform::BitBlt(DC_, 0, 0, Width_, Height_, other->DC(), 0, 0, platform::SRCCOPY);
                SetDrawMode(other->DrawMode());
                SetMasterAlpha(other->MasterAlpha());
                OuterColor = other->OuterColor;
                SetStretchFilter(other->StretchFilter());
            }
        } else if (auto* bitmap = dynamic_cast<platform::TBitmap*>(Source)) {
            CopyFromPlatformBitmap(this, bitmap);
        } else if (auto* png = dynamic_cast<platform::TPNGImage*>(Source)) {
            CopyFromPNG(this, png);
        } else if (auto* raster = dynamic_cast<platform::TRasterImage*>(Source)) {
            CopyFromRaster(this, raster);
        } else if (auto* graphic = dynamic_cast<platform::TGraphic*>(Source)) {
            CopyFromGraphic(this, graphic, graphic->Width(), graphic->Height());
        } else if (auto* picture = dynamic_cast<platform::TPicture*>(Source)) {
            platform::TGraphic* held = picture->Graphic();
            if (held == nullptr) {
                SetSize(0, 0);
            } else if (auto* held_bitmap = dynamic_cast<platform::TBitmap*>(held)) {
                CopyFromPlatformBitmap(this, held_bitmap);
            } else if (auto* held_png = dynamic_cast<platform::TPNGImage*>(held)) {
                CopyFromPNG(this, held_png);
            } else if (auto* held_raster = dynamic_cast<platform::TRasterImage*>(held)) {
                CopyFromRaster(this, held_raster);
            } else if (dynamic_cast<platform::TIcon*>(held) != nullptr ||
                       dynamic_cast<platform::TMetafile*>(held) != nullptr) {
                CopyWithTransparencyDetection(this, held, picture->Width(), picture->Height());
            } else {
                CopyFromGraphic(this, held, picture->Width(), picture->Height());
            }
        } else if (auto* clipboard = dynamic_cast<platform::TClipboard*>(Source)) {
            platform::TPicture picture;
            picture.Assign(clipboard);
            SetSize(picture.Width(), picture.Height());
            if (!Empty()) {
                DrawGraphicOn(this, picture.Graphic(), Width_, Height_);
                ResetAlpha();
            }
        } else {
            TPersistent::Assign(Source);
        }
    } catch (...) {
        EndUpdate();
        Changed();
        throw;
    }
    EndUpdate();
    Changed();
}

void TBitmap32::AssignTo(TPersistent* Dest) {
    if (auto* picture = dynamic_cast<platform::TPicture*>(Dest)) {
        CopyToPlatformBitmap(this, picture->Bitmap());
    } else if (auto* bitmap = dynamic_cast<platform::TBitmap*>(Dest)) {
        CopyToPlatformBitmap(this, bitmap);
    } else if (auto* clipboard = dynamic_cast<platform::TClipboard*>(Dest)) {
        platform::TBitmap temporary;
        CopyToPlatformBitmap(this, &temporary);
        clipboard->Assign(&temporary);
    } else {
        TPersistent::AssignTo(Dest);
    }
}

void TBitmap32::LoadFromStream(platform::TStream* Stream) {
    try {
        platform::TBitmap bitmap;
        bitmap.LoadFromStream(Stream);
        Assign(&bitmap);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

void TBitmap32::SaveToStream(platform::TStream* Stream) {
    platform::TBitmap bitmap;
    bitmap.Assign(this);
    bitmap.SaveToStream(Stream);
}

void TBitmap32::LoadFromFile(const std::string& FileName) {
    platform::TPicture picture;
    picture.LoadFromFile(FileName);
    Assign(&picture);
}

void TBitmap32::SaveToFile(const std::string& FileName) {
    // A name ending in .png gets a PNG with the alpha channel, one ending in
    // .webp a lossless WebP with it; any other a 32-bit BMP.
    if (FileName.size() >= 4 && strcasecmp(FileName.c_str() + FileName.size() - 4, ".png") == 0) {
        platform::TPNGImage png;
        png.SetPixels(Bits(), Width_, Height_, Width_);
        png.SaveToFile(FileName);
        return;
    }
    if (FileName.size() >= 5 && strcasecmp(FileName.c_str() + FileName.size() - 5, ".webp") == 0) {
        platform::TWebPImage webp;
        webp.SetPixels(Bits(), Width_, Height_, Width_);
        webp.SaveToFile(FileName);
        return;
    }
    platform::TBitmap bitmap;
    bitmap.Assign(this);
    bitmap.SaveToFile(FileName);
}

void TBitmap32::LoadFromResourceID(platform::HINSTANCE Instance, uint32_t ResID) {
    try {
        platform::TBitmap bitmap;
        bitmap.LoadFromResourceID(Instance, ResID);
        Assign(&bitmap);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

void TBitmap32::LoadFromResourceName(platform::HINSTANCE Instance, const std::string& ResName) {
    try {
        platform::TBitmap bitmap;
        bitmap.LoadFromResourceName(Instance, ResName);
        Assign(&bitmap);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

bool TBitmap32::Equal(TBitmap32* Bmp) {
    if (Bmp == nullptr) return false;
    if (Empty() || Bmp->Empty()) return Empty() && Bmp->Empty();
    if (typeid(*this) != typeid(*Bmp)) return false;
    platform::TMemoryStream mine, theirs;
    SaveToStream(&mine);
    Bmp->SaveToStream(&theirs);
    return mine.Size() == theirs.Size() &&
           std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0;
}

void TBitmap32::DefineProperties(platform::TFiler* Filer) {
    // The published properties, each stored only when it differs from its default.
    Filer->DefineIdentProperty(
        "DrawMode", [this](const std::string& v) { SetDrawMode(TDrawMode(IdentOrdinal(kDrawModeNames, v))); },
        [this] { return IdentName(kDrawModeNames, DrawMode_); }, DrawMode_ != dmOpaque);
    Filer->DefineIdentProperty(
        "CombineMode",
        [this](const std::string& v) { SetCombineMode(TCombineMode(IdentOrdinal(kCombineModeNames, v))); },
        [this] { return IdentName(kCombineModeNames, CombineMode_); }, CombineMode_ != cmBlend);
    Filer->DefineIntegerProperty(
        "MasterAlpha",
        [this](int64_t v) {
            if (v < 0 || v > 0xFFFFFFFF) throw platform::EReadError("Invalid property value");
            SetMasterAlpha(static_cast<uint32_t>(v));
        },
        [this] { return int64_t{MasterAlpha_}; }, MasterAlpha_ != 255);
    Filer->DefineIntegerProperty(
        "OuterColor",
        [this](int64_t v) {
            if (v < 0 || v > 0xFFFFFFFF) throw platform::EReadError("Invalid property value");
            OuterColor = static_cast<TColor32>(v);
        },
        [this] { return int64_t{OuterColor}; }, OuterColor != 0);
    Filer->DefineIdentProperty(
        "StretchFilter",
        [this](const std::string& v) {
            SetStretchFilter(TStretchFilter(IdentOrdinal(kStretchFilterNames, v)));
        },
        [this] { return IdentName(kStretchFilterNames, StretchFilter_); }, StretchFilter_ != sfNearest);

    bool has_data;
    if (Filer->Ancestor() != nullptr) {
        auto* ancestor = dynamic_cast<TBitmap32*>(Filer->Ancestor());
        has_data = !(ancestor != nullptr && Equal(ancestor));
    } else {
        has_data = !Empty();
    }
    Filer->DefineBinaryProperty(
        "Data", [this](platform::TStream* Stream) { ReadData(Stream); },
        [this](platform::TStream* Stream) { WriteData(Stream); }, has_data);
}

void TBitmap32::WriteData(platform::TStream* Stream) {
    uint8_t header[8];
    PutInt32(header, Width_);
    PutInt32(header + 4, Height_);
    Stream->WriteBuffer(header, 8);
    if (Bits_ != nullptr)
        Stream->WriteBuffer(Bits_, int64_t{Width_} * int64_t{Height_} * 4);
}

void TBitmap32::ReadData(platform::TStream* Stream) {
    try {
        uint8_t header[8];
        Stream->ReadBuffer(header, 8);
        const int32_t width = GetInt32(header), height = GetInt32(header + 4);
        // A size whose pixel bytes do not fit the pixel store, and that the
        // value does not hold either, is refused before anything is resized.
        // Both tests divide instead of multiplying, so no side overflows them.
        if (width > 0 && height > 0 && platform::SectionBytes(width, height) < 0) {
            const int64_t remaining = std::max<int64_t>(Stream->Size() - Stream->Position(), 0);
            if (width > remaining / 4 / height) throw platform::EReadError("Stream read error");
        }
        SetSize(width, height);
        // The byte count comes from the size the store really has, in 64 bits.
        if (Bits_ != nullptr) Stream->ReadBuffer(Bits_, int64_t{Width_} * int64_t{Height_} * 4);
    } catch (...) {
        Changed();
        throw;
    }
    Changed();
}

}  // namespace picture
