// TJPEGImage: a picture held as JPEG data and decoded on demand into a
// platform bitmap, or held as a bitmap and compressed on demand, both
// through libjpeg. Codec failures raise EJPEG "JPEG error #<code>", the code
// being the codec's message number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/pictures/graphics.h"
#include "platform/pictures/jpeg_metadata.h"

namespace platform {

class TBitmap;

// Room for buffers of bytes: blocks of a megabyte and more are mapped from
// the system on their own, backed by huge pages where it offers them (a 12 MP
// photo's file read into 4 KiB pages costs a page fault per page); smaller
// ones come from the heap. AllocateBufferBytes throws std::bad_alloc when
// there is no room; ReleaseBufferBytes takes the size that was asked for.
void* AllocateBufferBytes(size_t bytes);
void ReleaseBufferBytes(void* memory, size_t bytes) noexcept;

// Bytes that are written before they are read need no clearing: a photo's
// file is read straight into them.
template <typename T>
struct TUninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = TUninitializedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBufferBytes(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { ReleaseBufferBytes(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TJPEGData = std::vector<uint8_t, TUninitializedAllocator<uint8_t>>;

// The widest and highest picture a JPEG holds; compressing a larger one
// raises EJPEG saying so.
constexpr int32_t kMaxJpegSide = 65500;

// The metadata markers a picture keeps when its header is read: at most
// this many, of at most this many bytes together; the rest are skipped and
// counted (TJPEGImage::MarkersLeftOut).
constexpr size_t kMaxJpegMarkersKept = 1024;
constexpr uint64_t kMaxJpegMarkerBytesKept = uint64_t{16} << 20;

// While one lives, JPEG pictures loaded on the same thread do not read
// their metadata markers (Markers() stays empty): for loads that will not
// use them. They nest.
class TSkipJpegMarkers {
public:
    TSkipJpegMarkers();
    ~TSkipJpegMarkers();
    TSkipJpegMarkers(const TSkipJpegMarkers&) = delete;
    TSkipJpegMarkers& operator=(const TSkipJpegMarkers&) = delete;

private:
    bool previous_;
};

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage)>;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    const char* ClassName() const override { return "TJPEGImage"; }

    // Settings; a new picture starts with quality 90, colour, the
    // floating-point transform, 24 bits, full size, smoothing on.
    int CompressionQuality() const { return quality_; }
    void SetCompressionQuality(int value);  // kept within 1..100
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool value);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGPixelFormat PixelFormat() const { return pixel_format_; }
    void SetPixelFormat(TJPEGPixelFormat value);
    bool ProgressiveDisplay() const { return progressive_display_; }
    void SetProgressiveDisplay(bool value) { progressive_display_ = value; }
    bool ProgressiveEncoding() const { return progressive_encoding_; }
    void SetProgressiveEncoding(bool value) { progressive_encoding_ = value; }
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale value);
    bool Smoothing() const { return smoothing_; }
    void SetSmoothing(bool value);

    int32_t Width() const override;
    int32_t Height() const override;
    // What the header said: one component, several scans.
    bool GrayscaleImage() const { return image_grayscale_; }
    bool ProgressiveImage() const { return image_progressive_; }
    // The data's metadata markers in file order (APP1 to APP15 except the
    // Adobe APP14, and comments), as read with the header.
    const TJPEGMarkers& Markers() const { return markers_; }
    // The metadata markers the header held past the limits above, and their
    // bytes: not in Markers().
    std::pair<uint32_t, uint64_t> MarkersLeftOut() const { return {markers_left_out_, marker_bytes_left_out_}; }
    // Markers the next compression writes after the codec's own header, as
    // they are (none by default). Raises EInvalidGraphic for a marker that is
    // not APP1..APP15 or COM or holds more than 65,533 bytes.
    void SetExtraMarkers(TJPEGMarkers markers);
    const TJPEGMarkers& ExtraMarkers() const { return extra_markers_; }

    // A TJPEGImage is copied with its data and settings; a TBitmap replaces the
    // data by a copy of the bitmap (compressed when needed).
    void Assign(TPersistent* Source) override;
    std::unique_ptr<TGraphic> NewSameKind() const override { return std::make_unique<TJPEGImage>(); }

    // Compresses the held bitmap into new JPEG data (empty data when there is
    // no bitmap or it is empty).
    void Compress();
    // Compresses width x height pixels held elsewhere into new JPEG data with
    // the picture's settings, reading the rows where they lie (`stride` pixels
    // apart; bytes blue, green, red, alpha, the alpha not stored) and copying
    // none of them. The rows are read only during the call. The picture then
    // holds the data alone (any bitmap it held is dropped); width or height 0
    // gives empty data. Same failures as Compress.
    void CompressPixels(const uint32_t* bits, int32_t width, int32_t height, int64_t stride);
    // Decodes the data straight into `target`, shown as EXIF orientation
    // `orientation` (1 to 8; 5 to 8 turn it a quarter, so the target is
    // Height() pixels wide and Width() high, rows without gaps): each row is
    // put where the turn shows it, with no second copy of the picture. The
    // pixels are those of decoding and then mirroring or turning exactly.
    // False, with the target's content undefined, when the picture holds no
    // data to decode or holds a decoded bitmap already, or the codec's
    // output size differs from the header's. Same failures as decoding.
    bool DecodeTurned(uint32_t* target, int orientation);
    // Decodes the data into the held bitmap unless that was done already.
    void DIBNeeded();
    // Compresses unless there is data already.
    void JPEGNeeded();
    // The decoded (or assigned) bitmap, decoding first when needed.
    TBitmap* Bitmap();
    const TJPEGData& Data() const { return data_; }

    void Draw(TCanvas* canvas, const TRect& rect) override;
    // Reads the rest of the stream as JPEG data and its header (empty: 0 x 0).
    void LoadFromStream(TStream* stream) override;
    // Reads the file whole, straight into the picture's data.
    void LoadFromFile(const std::string& file_name) override;
    // Writes the JPEG data, compressing first when needed.
    void SaveToStream(TStream* stream) override;
    // Refuses (EInvalidGraphic) to replace a file with an empty picture.
    void SaveToFile(const std::string& file_name) override;

    TProgressEvent OnProgress;

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void ReadHeader();
    // Encodes the rows into *out; false when a listener cancelled.
    bool Encode(const uint32_t* bits, int32_t width, int32_t height, int64_t stride, TJPEGData* out);
    void Cancelled();
    void TakeData(TJPEGData data);
    void Decode(uint32_t* target, int64_t target_stride, int orientation = 1);
    void Progress(TProgressStage stage) { if (OnProgress) OnProgress(this, stage); }

    int quality_ = 90;
    bool grayscale_ = false;
    TJPEGPerformance performance_ = jpBestQuality;
    TJPEGPixelFormat pixel_format_ = jf24Bit;
    bool progressive_display_ = false;
    bool progressive_encoding_ = false;
    TJPEGScale scale_ = jsFullSize;
    bool smoothing_ = true;

    TJPEGData data_;
    int32_t image_width_ = 0;
    int32_t image_height_ = 0;
    bool image_grayscale_ = false;
    bool image_progressive_ = false;
    TJPEGMarkers markers_;
    uint32_t markers_left_out_ = 0;
    uint64_t marker_bytes_left_out_ = 0;
    TJPEGMarkers extra_markers_;
    std::unique_ptr<TBitmap> bitmap_;
};

// Registers "jpg" and "jpeg" ("JPEG Image File") with the picture loader.
// Call once after start-up; later calls do nothing.
void RegisterJPEGImage();

}  // namespace platform
