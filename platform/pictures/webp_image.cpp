/*
 * Reads WebP into the raster base's 32-bit bitmap and writes it back out through libwebp. Loading
 * checks the size in the header against the pixel and memory limits before reading the whole file.
 * It then decodes straight into the bitmap's rows, or for an animation copies the first composed
 * canvas, and hands the pixels and the EXIF/XMP/ICC markers to TakePixels together. Saving encodes
 * in memory with libwebp's writer and then copies the result to the stream in one write.
 */
#include "platform/pictures/webp_image.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/picture.h"

namespace platform {

namespace {

[[noreturn]] void Invalid(const char* reason) {
    throw EInvalidGraphic(Format("WebP image is not valid (%s)", reason));
}

// Maps libwebp status codes to the reason shown inside the EInvalidGraphic message.
const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature libwebp does not read";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends early";
        default: return "error";
    }
}

// Rows of a bitmap section lie one after the other, top row first.
int StrideBytes(const TBitmap& bitmap) {
    // The byte distance between the first two rows serves as the stride, so any row padding is
    // respected; a one-row bitmap has no second row to measure and takes width * 4.
    return bitmap.Height() > 1 ? static_cast<int>(reinterpret_cast<const uint8_t*>(bitmap.ScanLine(1)) -
                                                  reinterpret_cast<const uint8_t*>(bitmap.ScanLine(0)))
                               : bitmap.Width() * 4;
}

// The EXIF, XMP and ICC chunks as the markers a JPEG copy carries.
TJPEGMarkers MetadataMarkers(const WebPData& data) {
    TJPEGMarkers markers;
    // A file the demuxer rejects simply has no metadata; pixel decoding reports its own errors.
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) return markers;
    WebPChunkIterator chunk;
    // Index 1 takes the first chunk of each kind; each iterator is released before the next lookup
    // reuses it.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        const uint8_t* bytes = chunk.chunk.bytes;
        size_t size = chunk.chunk.size;
        // Some writers keep the JPEG's "Exif\0\0" before the TIFF structure.
        if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) bytes += 6, size -= 6;
        // The limit leaves room for the six prefix bytes added back below, so the APP1 payload
        // stays within 65,533 bytes; a larger EXIF block is dropped, not cut short.
        if (size > 0 && size <= 65533 - 6) {
            TJPEGMarker marker;
            marker.code = kMarkerAPP1;
            marker.data.assign({'E', 'x', 'i', 'f', 0, 0});
            marker.data.insert(marker.data.end(), bytes, bytes + size);
            markers.push_back(std::move(marker));
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk)) {
        static constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
        // The namespace string and its NUL go in front of the packet, as in a JPEG's XMP APP1
        // segment; the size check keeps the whole payload within 65,533 bytes.
        if (chunk.chunk.size > 0 && chunk.chunk.size <= 65533 - sizeof kXmp) {
            TJPEGMarker marker;
            marker.code = kMarkerAPP1;
            marker.data.assign(kXmp, kXmp + sizeof kXmp);
            marker.data.insert(marker.data.end(), chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            markers.push_back(std::move(marker));
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        TJPEGMarkers icc = IccProfileMarkers(chunk.chunk.bytes, chunk.chunk.size);
        markers.insert(markers.end(), icc.begin(), icc.end());
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return markers;
}

// The first frame of an animation, as the whole canvas shows it.
void DecodeFirstFrame(const WebPData& data, TBitmap* bitmap) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) Invalid("libwebp version mismatch");
    // Bytes in BGRA order read as the bitmap's $AARRGGBB words on a little-endian machine;
    // use_threads 0 turns off libwebp's worker threads.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) Invalid("damaged animation");
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The canvas must match the size already checked and allocated from the header; a mismatch, or
    // a missing first frame, counts as a damaged animation.
    const bool ok = WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == uint32_t(bitmap->Width()) &&
                    info.canvas_height == uint32_t(bitmap->Height()) &&
                    WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas != nullptr;
    if (ok) {
        // The canvas is packed at width * 4 bytes per row and belongs to the decoder, so it is
        // copied row by row before the decoder is deleted.
        const size_t row = static_cast<size_t>(bitmap->Width()) * 4;
        for (int32_t y = 0; y < bitmap->Height(); ++y)
            std::memcpy(bitmap->ScanLine(y), canvas + static_cast<size_t>(y) * row, row);
    }
    WebPAnimDecoderDelete(decoder);
    if (!ok) Invalid("damaged animation");
}

}  // namespace

bool IsWebPSignature(const uint8_t* head, size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

void TWebPImage::LoadFromStream(TStream* stream) {
    // The header is read first: the size it claims is checked before the
    // rest of the file is read or a pixel decoded.
    const int64_t start = stream->Position();
    uint8_t head[64];
    const int64_t available = stream->Size() - start;
    // Reads up to 64 bytes, or fewer from a short stream; fewer than 12 bytes fails the signature
    // test.
    const size_t head_size = static_cast<size_t>(std::clamp<int64_t>(available, 0, sizeof head));
    if (head_size > 0) stream->ReadBuffer(head, static_cast<int64_t>(head_size));
    if (!IsWebPSignature(head, head_size)) Invalid("no WebP signature");
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(head, head_size, &features);
    // An extended file can place other chunks before the one giving the size. The retry reads the
    // rest with only the file's own bytes checked against the budget, since the pixel count is not
    // yet known.
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
        // The header lies further on (chunks before the image): read it all.
        stream->SetPosition(start);
        const std::vector<uint8_t> whole = ReadRest(stream, 0);
        status = WebPGetFeatures(whole.data(), whole.size(), &features);
    }
    if (status != VP8_STATUS_OK) Invalid(StatusText(status));
    CheckImagePixels(features.width, features.height);
    // The decoded pixels; a lossless picture's decoder keeps a second
    // picture-sized buffer, an animation's keeps two canvases.
    const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height) * 4;
    // Example: a 1000 x 1000 picture has 4,000,000 bytes of pixels. That is checked as 12,000,000
    // bytes if animated, and as 8,000,000 if libwebp reports format 2 (lossless).
    const uint64_t decoded = pixels * (features.has_animation ? 3 : features.format == 2 ? 2 : 1);
    CheckImageMemory(decoded);
    // The header bytes were consumed, so the stream is rewound; ReadRest then checks the file size
    // plus the decoded bytes against the budget.
    stream->SetPosition(start);
    const std::vector<uint8_t> data = ReadRest(stream, decoded);

    std::unique_ptr<TBitmap> bitmap = NewPixels(features.width, features.height);
    const WebPData webp{data.data(), data.size()};
    if (features.has_animation) {
        DecodeFirstFrame(webp, bitmap.get());
    } else {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) Invalid("libwebp version mismatch");
        config.output.colorspace = MODE_BGRA;
        // The decoder writes directly into the bitmap's rows. WebPFreeDecBuffer does not free
        // external memory, so it is called on both outcomes without touching the bitmap.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(bitmap->ScanLine(0));
        config.output.u.RGBA.stride = StrideBytes(*bitmap);
        config.output.u.RGBA.size = static_cast<size_t>(config.output.u.RGBA.stride) * bitmap->Height();
        status = WebPDecode(data.data(), data.size(), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) Invalid(StatusText(status));
        // Without alpha the decoder writes opaque pixels already.
    }
    // The same bytes are demuxed again for metadata, and only after decoding has succeeded.
    TakePixels(std::move(bitmap), MetadataMarkers(webp));
}

void TWebPImage::SaveToStream(TStream* stream) {
    TBitmap* bitmap = Bitmap();
    if (bitmap == nullptr || bitmap->Empty()) return;
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw EInvalidGraphic("WebP image could not be written (libwebp version mismatch)");
    // Quality 0 selects lossless; otherwise the encoding is lossy at quality_, with alpha kept at
    // full quality.
    if (quality_ == 0) {
        WebPConfigLosslessPreset(&config, 6);
        config.method = 4;  // level 6 would spend several times longer for a few per cent
        config.exact = 1;   // the colour under fully transparent pixels is kept
    } else {
        config.quality = static_cast<float>(quality_);
        config.alpha_quality = 100;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw EInvalidGraphic("WebP image could not be written (libwebp version mismatch)");
    picture.use_argb = 1;
    picture.width = bitmap->Width();
    picture.height = bitmap->Height();
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // WebPMemoryWrite collects the encoded bytes in writer, which is cleared on every exit path
    // below.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The rows are imported as they lie: bytes blue, green, red, alpha.
    bool ok = WebPPictureImportBGRA(&picture, reinterpret_cast<const uint8_t*>(bitmap->ScanLine(0)),
                                    StrideBytes(*bitmap)) != 0;
    ok = ok && WebPEncode(&config, &picture) != 0;
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) {
        WebPMemoryWriterClear(&writer);
        // Running out of memory keeps its own exception type; any other encoder error is reported
        // by number.
        if (error == VP8_ENC_ERROR_OUT_OF_MEMORY) throw EOutOfMemory("Out of memory");
        throw EInvalidGraphic(Format("WebP image could not be written (libwebp error %d)", static_cast<int>(error)));
    }
    // The writer's buffer is freed whether or not the stream write throws.
    try {
        stream->WriteBuffer(writer.mem, static_cast<int64_t>(writer.size));
    } catch (...) {
        WebPMemoryWriterClear(&writer);
        throw;
    }
    WebPMemoryWriterClear(&writer);
}

void TWebPImage::SaveToFile(const std::string& file_name) {
    // SaveToStream writes nothing for an empty picture, which would leave an empty file, so saving
    // to a file refuses instead.
    if (Bitmap() == nullptr || Bitmap()->Empty()) throw EInvalidGraphic("Cannot save an empty WebP image");
    TGraphic::SaveToFile(file_name);
}

void RegisterWebPImage() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the format only once; the signature
    // test lets a file be recognised by its first bytes.
    std::call_once(once, [] {
        TPicture::RegisterFileFormat("webp", "WebP Image", [] { return std::make_unique<TWebPImage>(); },
                                     IsWebPSignature);
    });
}

}  // namespace platform
