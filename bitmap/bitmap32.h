// TBitmap32: Width x Height TColor32 pixels in a device-independent bitmap
// section selected into a memory device context of its own, plus the state
// that governs how it is drawn onto another bitmap.
//
// The class is declared here once; its members are defined in the folder of
// the subsystem that owns them: bitmap/ (pixel store, import/export),
// compose/ (Draw, DrawTo), text/ (fonts and text), vector/ (pixels, lines,
// rectangles, whole-bitmap moves).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "bitmap/color32.h"
#include "bitmap/thread_persistent.h"
#include "platform/base/types.h"

namespace platform {
class TBitmap;
class TCanvas;
class TFiler;
class TFont;
class TStream;
}  // namespace platform

namespace picture {

enum TDrawMode : uint8_t { dmOpaque, dmBlend, dmCustom };
enum TCombineMode : uint8_t { cmBlend, cmMerge };
enum TStretchFilter : uint8_t { sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell };

// Per-pixel combiner of dmCustom drawing: writes its result into B.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

class TBitmap32 : public TCustomMap {
public:
    TBitmap32();
    ~TBitmap32() override;
    const char* ClassName() const override { return "TBitmap32"; }

    // --- Pixel store (bitmap/bitmap32.cpp) --------------------------------
    bool Empty() const override;
    void Delete() override { SetSize(0, 0); }
    virtual void HandleChanged();

    void Clear();                    // opaque black
    void Clear(TColor32 FillColor);  // nothing at all on an empty bitmap
    void ResetAlpha();               // alpha 255
    void ResetAlpha(uint8_t AlphaValue);

    platform::TCanvas* GetCanvas();
    platform::TCanvas* Canvas() { return GetCanvas(); }
    bool CanvasAllocated() const { return Canvas_ != nullptr; }
    void DeleteCanvas();

    // Unchecked accessors: the caller keeps 0 <= x < Width, 0 <= y < Height.
    TColor32 GetPixel(int32_t X, int32_t Y) const { return Bits_[Y * Width_ + X]; }
    void SetPixel(int32_t X, int32_t Y, TColor32 Value) { Bits_[Y * Width_ + X] = Value; }
    PColor32 GetScanLine(int32_t Y) const { return Bits_ + Y * Width_; }
    PColor32 GetPixelPtr(int32_t X, int32_t Y) const { return Bits_ + Y * Width_ + X; }
    PColor32 ScanLine(int32_t Y) const { return GetScanLine(Y); }
    PColor32 PixelPtr(int32_t X, int32_t Y) const { return GetPixelPtr(X, Y); }
    // Clipped accessors: outside ClipRect a read gives OuterColor and a write
    // does nothing.
    TColor32 GetPixelS(int32_t X, int32_t Y) const;
    void SetPixelS(int32_t X, int32_t Y, TColor32 Value);

    TRect BoundsRect() const { return TRect{0, 0, Width_, Height_}; }
    const TRect& ClipRect() const { return ClipRect_; }
    void SetClipRect(const TRect& Value);
    void ResetClipRect();
    const TFixedRect& FixedClipRect() const { return FixedClipRect_; }
    const TRect& ClipRect256() const { return ClipRect256_; }
    bool Clipping() const { return Clipping_; }

    TDrawMode DrawMode() const { return DrawMode_; }
    void SetDrawMode(TDrawMode Value);
    TCombineMode CombineMode() const { return CombineMode_; }
    void SetCombineMode(TCombineMode Value);
    uint32_t MasterAlpha() const { return MasterAlpha_; }
    void SetMasterAlpha(uint32_t Value);
    TStretchFilter StretchFilter() const { return StretchFilter_; }
    void SetStretchFilter(TStretchFilter Value);

    PColor32 Bits() const { return Bits_; }
    platform::HBITMAP BitmapHandle() const { return BitmapHandle_; }
    platform::HDC DC() const { return DC_; }
    const platform::BITMAPINFO& BitmapInfo() const { return BitmapInfo_; }

    TColor32 OuterColor = 0;
    TColor32 PenColor = 0xFFFFFFFF;
    float StippleCounter = 0;
    TArrayOfColor32 StipplePattern;
    float StippleStep = 1.0f;
    TPoint PenPos;
    TFixedPoint FixedPenPos;

    TNotifyEvent OnHandleChanged;
    TPixelCombineEvent OnPixelCombine;

    // --- Import, export, stored data (bitmap/bitmap32_io.cpp) -------------
    void Assign(TPersistent* Source) override;
    void LoadFromStream(platform::TStream* Stream);
    void SaveToStream(platform::TStream* Stream);
    // Through the registered picture kinds, chosen by the file's first bytes
    // (the name's extension only where they decide nothing).
    void LoadFromFile(const std::string& FileName);
    // A 32-bit BMP, an 8-bit RGBA PNG when the name ends in ".png", or a
    // lossless WebP when it ends in ".webp"; the alpha channel is kept.
    void SaveToFile(const std::string& FileName);
    void LoadFromResourceID(platform::HINSTANCE Instance, uint32_t ResID);
    void LoadFromResourceName(platform::HINSTANCE Instance, const std::string& ResName);
    bool Equal(TBitmap32* Bmp);
    virtual void ReadData(platform::TStream* Stream);
    virtual void WriteData(platform::TStream* Stream);
    // AssignTo and DefineProperties are public so that the platform's
    // streaming and picture objects can reach them.
    void AssignTo(TPersistent* Dest) override;
    void DefineProperties(platform::TFiler* Filer) override;

    // --- Drawing onto another bitmap or a device context (compose/) -------
    void Draw(int32_t DstX, int32_t DstY, TBitmap32* Src);
    void Draw(int32_t DstX, int32_t DstY, const TRect& SrcRect, TBitmap32* Src);
    void Draw(const TRect& DstRect, const TRect& SrcRect, TBitmap32* Src);
    void Draw(const TRect& DstRect, const TRect& SrcRect, platform::HDC hSrc);
    void DrawTo(TBitmap32* Dst);
    void DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY);
    void DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& SrcRect);
    void DrawTo(TBitmap32* Dst, const TRect& DstRect);
    void DrawTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect);
    void DrawTo(platform::HDC hDst, int32_t DstX, int32_t DstY);
    void DrawTo(platform::HDC hDst, const TRect& DstRect, const TRect& SrcRect);
    // SrcRect stretched to DstRect onto a device context, in tiles of at most
    // 1024 x 1024 pixels through a temporary bitmap (transform/).
    void TileTo(platform::HDC hDst, const TRect& DstRect, const TRect& SrcRect);

    // --- Vector drawing (vector/) ---------------------------------------------
    // Single pixels, runs and lines signal no change; the line, rectangle
    // and whole-bitmap operations signal once at their end. The forms without
    // S take no clip test but never write outside the bitmap's pixel memory.
    //
    // Blended and sub-pixel pixels, stipple pattern (vector/pixels.cpp,
    // vector/stipple.cpp). The 256-forms take 24.8 fixed-point coordinates.
    TColor32 GetPixelB(int32_t X, int32_t Y) const;  // border extended
    void SetPixelT(int32_t X, int32_t Y, TColor32 Value);
    void SetPixelT(PColor32& Ptr, TColor32 Value);  // advances Ptr by one pixel
    void SetPixelTS(int32_t X, int32_t Y, TColor32 Value);
    void SET_T256(int32_t X, int32_t Y, TColor32 C);
    void SET_TS256(int32_t X, int32_t Y, TColor32 C);
    void SetPixelX(TFixed X, TFixed Y, TColor32 Value);
    void SetPixelXS(TFixed X, TFixed Y, TColor32 Value);
    void SetPixelF(float X, float Y, TColor32 Value);
    void SetPixelFS(float X, float Y, TColor32 Value);
    TColor32 GET_T256(int32_t X, int32_t Y) const;
    TColor32 GET_TS256(int32_t X, int32_t Y) const;
    TColor32 GetPixelX(TFixed X, TFixed Y) const;
    TColor32 GetPixelXS(TFixed X, TFixed Y) const;
    TColor32 GetPixelF(float X, float Y) const;
    TColor32 GetPixelFS(float X, float Y) const;
    void SetStipple(const TArrayOfColor32& NewStipple);
    void SetStipple(std::initializer_list<TColor32> NewStipple);
    void AdvanceStippleCounter(float LengthPixels);
    TColor32 GetStippleColor();

    // Runs and integer lines (vector/lines.cpp). Runs include both ends; a
    // line includes its last point only when L is true.
    void HorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
    void HorzLineS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
    void HorzLineT(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
    void HorzLineTS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
    void HorzLineTSP(int32_t X1, int32_t Y, int32_t X2);
    void VertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
    void VertLineS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
    void VertLineT(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
    void VertLineTS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
    void VertLineTSP(int32_t X, int32_t Y1, int32_t Y2);
    void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void LineT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void LineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void LineTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void MoveTo(int32_t X, int32_t Y);
    void LineToS(int32_t X, int32_t Y);
    void LineToTS(int32_t X, int32_t Y);

    // Rectangles (vector/rectangles.cpp); X2 and Y2 exclusive.
    void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FillRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FillRectS(const TRect& ARect, TColor32 Value);
    void FillRectT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FillRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FillRectTS(const TRect& ARect, TColor32 Value);
    void FrameRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FrameRectS(const TRect& ARect, TColor32 Value);
    void FrameRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
    void FrameRectTS(const TRect& ARect, TColor32 Value);
    void FrameRectTSP(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    void RaiseRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast);
    void RaiseRectTS(const TRect& ARect, int32_t Contrast);

    // Rolling, mirroring and quarter turns (vector/bitmap_moves.cpp). Without
    // a destination, or with this bitmap as its own, they work in place.
    void Roll(int32_t Dx, int32_t Dy, bool FillBack, TColor32 FillColor);
    void FlipHorz(TBitmap32* Dst = nullptr);
    void FlipVert(TBitmap32* Dst = nullptr);
    void Rotate90(TBitmap32* Dst = nullptr);
    void Rotate180(TBitmap32* Dst = nullptr);
    void Rotate270(TBitmap32* Dst = nullptr);

    // Sub-pixel and antialiased lines (vector/smooth_lines.cpp). The X forms
    // take 16.16 end points, the F forms floats; a sub-pixel line is a chain
    // of SET_T256 splats one pixel apart. S clips to ClipRect, P takes its
    // colours from the stipple pattern, A joins integer ends by Wu's method.
    // A float that is not finite or does not fit 16.16 draws nothing.
    void LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false);
    void LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false);
    void LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L = false);
    void LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L = false);
    void LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
    void LineFP(float X1, float Y1, float X2, float Y2, bool L = false);
    void LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
    void LineFSP(float X1, float Y1, float X2, float Y2, bool L = false);
    void LineA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L = false);
    void MoveToX(TFixed X, TFixed Y);
    void MoveToF(float X, float Y);
    void LineToXS(TFixed X, TFixed Y);
    void LineToFS(float X, float Y);
    void LineToXSP(TFixed X, TFixed Y);
    void LineToFSP(float X, float Y);
    void LineToAS(int32_t X, int32_t Y);

    // --- Fonts and text (text/) ---------------------------------------------
    platform::TFont* Font() const { return Font_.get(); }
    void SetFont(platform::TFont* Value);
    void FontChanged(TObject* Sender);
    void UpdateFont();
    TSize TextExtent(const std::string& Text);
    TSize TextExtentW(const std::u16string& Text);
    int32_t TextHeight(const std::string& Text);
    int32_t TextHeightW(const std::u16string& Text);
    int32_t TextWidth(const std::string& Text);
    int32_t TextWidthW(const std::u16string& Text);
    void Textout(int32_t X, int32_t Y, const std::string& Text);
    void TextoutW(int32_t X, int32_t Y, const std::u16string& Text);
    void Textout(int32_t X, int32_t Y, const TRect& ClipRect, const std::string& Text);
    void TextoutW(int32_t X, int32_t Y, const TRect& ClipRect, const std::u16string& Text);
    void Textout(const TRect& DstRect, uint32_t Flags, const std::string& Text);
    void TextoutW(const TRect& DstRect, uint32_t Flags, const std::u16string& Text);
    void RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color);
    void RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color);
    platform::HFONT SelectedFont() const { return SelectedFont_; }

protected:
    void ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) override;
    void CanvasChanged(TObject* Sender);
    void UpdateClipRects();

private:
    PColor32 Bits_ = nullptr;
    std::unique_ptr<platform::TCanvas> Canvas_;
    TRect ClipRect_;
    TFixedRect FixedClipRect_;
    TRect ClipRect256_;
    bool Clipping_ = false;
    TDrawMode DrawMode_ = dmOpaque;
    std::unique_ptr<platform::TFont> Font_;
    platform::HBITMAP BitmapHandle_ = 0;
    platform::HDC DC_ = 0;
    platform::BITMAPINFO BitmapInfo_{};
    uint32_t MasterAlpha_ = 255;
    TStretchFilter StretchFilter_ = sfNearest;
    TCombineMode CombineMode_ = cmBlend;
    platform::HFONT SelectedFont_ = 0;
};

// --- Module-wide objects of the bitmap module --------------------------------

// The stock system font, selected into a DC to take a bitmap's font out.
extern platform::HFONT StockFont;
// The shared 8 x 8 platform bitmap whose canvas measures text for bitmaps
// without a device context and for enlarged fonts. Lock its canvas around use.
extern platform::TBitmap* MeasureBitmap;

// Bilinear mix of a 2 x 2 block (chosen at start-up by the blending module).
using TInterpolator = TColor32 (*)(uint32_t WX_256, uint32_t WY_256, const TColor32* C11, const TColor32* C21);
extern TInterpolator Interpolator;

void InitializeBitmapModule();
void FinalizeBitmapModule();

}  // namespace picture
