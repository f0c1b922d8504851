// The engine's drawing, line, resampling and transform calls with hostile
// arguments: bitmaps up to 70000 x 4 (or 4 x 70000), integer and fixed-point
// coordinates over their whole range, floats from raw bits (NaN, infinities,
// the largest values), reversed rectangles, any clip. Each call must draw
// what it can and never trap, overflow or touch memory outside the bitmaps.
#include <cstring>

#include "bitmap/bitmap32.h"
#include "fuzz_support.h"
#include "platform/base/errors.h"
#include "transform/transformation.h"
#include "vector/clip_line.h"

namespace {

using picture::TBitmap32;
using picture::TColor32;
using picture::TFloatRect;
using picture::TRect;

// Reads the input as a stream of values; past its end every value is 0.
class Input {
public:
    // Keeps only the pointer to the fuzzer's buffer, so that buffer must outlive the reader;
    // reading starts at its first byte.
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    // Big-endian: the first byte read ends up highest, so bytes 01 02 03 04 give 0x01020304. Near
    // the end the missing bytes read as 0, so 01 02 and then the end give 0x01020000.
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
    // pos_ never moves past size_, so once Done() is true every later read gives 0 and each call
    // still gets full, defined arguments.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Takes U32's bits as signed, so 0xFFFFFFFF gives -1 and 0x80000000 gives the most negative
    // int32_t.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // Small values most of the time, the whole range otherwise.
    int32_t Coord() {
        // Kinds 0..159 (about 62%) give small values, 160..199 the range of bitmap sizes, and
        // 200..255 any int32_t.
        const uint8_t kind = Byte();
        // Keeps the low 16 bits as signed, then takes the remainder, which keeps the sign: 0xFFFF
        // gives -1, and 0x8000 gives -32768 % 1200 = -368, so the result lies in -1199..1199.
        if (kind < 160) return static_cast<int32_t>(static_cast<int16_t>(U32() & 0xFFFF)) % 1200;
        // Gives -70000..69999, just past either side of the largest bitmap, where offsets most
        // often overflow.
        if (kind < 200) return static_cast<int32_t>(U32() % 140000) - 70000;
        return I32();
    }
    float Float() {
        const uint8_t kind = Byte();
        // A coordinate plus a fraction in 1/256 steps: Coord -3 and byte 128 give -2.5. The other
        // kinds reinterpret raw bits, which yields NaN, infinities, denormals and the extremes.
        if (kind < 160) return static_cast<float>(Coord()) + static_cast<float>(Byte()) / 256.0f;
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A braced list is evaluated left to right, so the four Coords fill Left, Top, Right and
    // Bottom in input order; nothing keeps Left <= Right.
    TRect Rect() { return TRect{Coord(), Coord(), Coord(), Coord()}; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    try {
        // The target: wide or tall up to 70000 pixels, the other side up to 4.
        const uint8_t shape = in.Byte();
        // length is 0..70000 and side 0..4, so empty bitmaps occur as well.
        const int32_t length = static_cast<int32_t>(in.U32() % 70001), side = in.Byte() % 5;
        TBitmap32 dst, src;
        // Bit 0 of shape picks wide or tall; bits 1 and 2 pick the two draw modes below.
        if (shape & 1) dst.SetSize(length, side);
        else dst.SetSize(side, length);
        // Each source side is 0..32; the half-alpha fill gives the blend mode something to mix.
        src.SetSize(in.Byte() % 33, in.Byte() % 33);
        src.Clear(0x80FF8040);
        dst.SetClipRect(in.Rect());
        dst.SetDrawMode(shape & 2 ? picture::dmBlend : picture::dmOpaque);
        src.SetDrawMode(shape & 4 ? picture::dmBlend : picture::dmOpaque);
        // At most 24 calls per input, ending early once the input is used up.
        for (int op = 0; op < 24 && !in.Done(); ++op) {
            const TColor32 c = in.U32();
            const bool l = in.Byte() & 1;
            // Values 0..18 have their own case; only 19 reaches default.
            switch (in.Byte() % 20) {
                case 0: dst.LineFS(in.Float(), in.Float(), in.Float(), in.Float(), c, l); break;
                case 1: dst.LineXS(in.I32(), in.I32(), in.I32(), in.I32(), c, l); break;
                case 2:
                    // The stipple alternates the colour, its bitwise complement and 0.
                    dst.SetStipple({c, ~c, 0});
                    dst.LineFSP(in.Float(), in.Float(), in.Float(), in.Float(), l);
                    break;
                case 3: dst.LineAS(in.Coord(), in.Coord(), in.Coord(), in.Coord(), c, l); break;
                case 4: dst.LineTS(in.Coord(), in.Coord(), in.Coord(), in.Coord(), c, l); break;
                case 5: dst.LineS(in.Coord(), in.Coord(), in.Coord(), in.Coord(), c, l); break;
                case 6: dst.FillRectTS(in.Rect(), c); break;
                case 7: dst.FrameRectTS(in.Rect(), c); break;
                case 8: dst.RaiseRectTS(in.Rect(), in.I32()); break;
                case 9: dst.SetPixelFS(in.Float(), in.Float(), c); break;
                case 10: (void)dst.GetPixelFS(in.Float(), in.Float()); break;
                case 11: dst.SetPixelXS(in.I32(), in.I32(), c); break;
                case 12: {
                    dst.MoveToF(in.Float(), in.Float());
                    dst.LineToFS(in.Float(), in.Float());
                    dst.LineToAS(in.Coord(), in.Coord());
                    break;
                }
                case 13: {
                    src.SetStretchFilter(static_cast<picture::TStretchFilter>(in.Byte() % 7));
                    dst.Draw(in.Rect(), in.Rect(), &src);
                    break;
                }
                case 14: src.DrawTo(&dst, in.Coord(), in.Coord()); break;
                case 15: {
                    picture::TAffineTransformation t;
                    t.SetSrcRect(TFloatRect{in.Float(), in.Float(), in.Float(), in.Float()});
                    t.Rotate(in.Float(), in.Float(), in.Float());
                    t.Scale(in.Float(), in.Float());
                    t.Skew(in.Float(), in.Float());
                    t.Translate(in.Float(), in.Float());
                    src.SetStretchFilter(static_cast<picture::TStretchFilter>(in.Byte() % 7));
                    // Draws through the composed rotate, scale, skew and translate, then maps
                    // input points forward and back with the same matrix.
                    picture::Transform(&dst, &src, &t);
                    int32_t x, y;
                    t.TransformInt(in.I32(), in.I32(), x, y);
                    t.ReverseTransformInt(in.I32(), in.I32(), x, y);
                    t.ReverseTransform256(in.I32(), in.I32(), x, y);
                    float fx, fy;
                    t.TransformFloat(in.Float(), in.Float(), fx, fy);
                    break;
                }
                case 16: {
                    picture::TProjectiveTransformation t;
                    // Only the four destination corners come from the input; the source rectangle
                    // always spans the whole source.
                    t.SetSrcRect(TFloatRect{0, 0, static_cast<float>(src.Width()), static_cast<float>(src.Height())});
                    t.SetX0(in.Float()), t.SetY0(in.Float()), t.SetX1(in.Float()), t.SetY1(in.Float());
                    t.SetX2(in.Float()), t.SetY2(in.Float()), t.SetX3(in.Float()), t.SetY3(in.Float());
                    picture::Transform(&dst, &src, &t);
                    int32_t x, y;
                    t.TransformInt(in.I32(), in.I32(), x, y);
                    break;
                }
                case 17: {
                    int32_t x1 = in.I32(), y1 = in.I32(), x2 = in.I32(), y2 = in.I32();
                    // ClipLine rewrites x1..y2 in place; the result is not used, the call itself
                    // is what is exercised.
                    picture::ClipLine(x1, y1, x2, y2, in.I32(), in.I32(), in.I32(), in.I32());
                    break;
                }
                case 18: dst.SetClipRect(in.Rect()); break;
                default: dst.Roll(in.Coord(), in.Coord(), l, c); break;
            }
        }
    } catch (const platform::Exception&) {
        // A refused size (out of memory): refusing is allowed, trapping is not.
    }
    return 0;
}
