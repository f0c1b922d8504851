#include "platform/pictures/heif_image.h"

#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/jpeg_metadata.h"
#include "platform/pictures/picture.h"

namespace platform {

namespace {

[[noreturn]] void Invalid(const std::string& reason) {
    throw EInvalidGraphic("HEIF image is not valid (" + (reason.empty() ? std::string("error") : reason) + ")");
}

struct ContextCloser {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleCloser {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageCloser {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsCloser {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

bool IsAv1Brand(const std::string& brand) { return brand == "avif" || brand == "avis"; }
bool IsHeifBrand(const std::string& brand) {
    return brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
           brand == "hevx" || brand == "mif1" || brand == "msf1" || brand == "mif2" || IsAv1Brand(brand);
}

// The brands of the "ftyp" box at the start (major first).
std::vector<std::string> Brands(const uint8_t* head, size_t size) {
    std::vector<std::string> brands;
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return brands;
    const size_t box = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
    if (box < 16) return brands;
    const size_t end = std::min(box, size);
    brands.emplace_back(reinterpret_cast<const char*>(head + 8), 4);
    for (size_t at = 16; at + 4 <= end; at += 4) brands.emplace_back(reinterpret_cast<const char*>(head + at), 4);
    return brands;
}

// Why libheif stopped, in plain words where the cause is a missing codec.
[[noreturn]] void Refused(const heif_error& error, bool av1) {
    if (error.code == heif_error_Unsupported_feature && error.subcode == heif_suberror_Unsupported_codec)
        throw EInvalidGraphic(std::string("HEIF image cannot be decoded: this libheif has no ") +
                              (av1 ? "AV1" : "HEVC") + " decoder");
    // A coding libheif does not know at all (VVC, JPEG inside HEIF, ...).
    if (error.code == heif_error_Unsupported_feature)
        throw EInvalidGraphic("HEIF image cannot be decoded: its coding is not one this libheif reads (" +
                              CodecMessage(error.message) + ")");
    // libheif's own limits (picture size, grid tiles, boxes) say so in their message.
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw EInvalidGraphic("HEIF image is refused by libheif's limits (" + CodecMessage(error.message) + ")");
    if (error.code == heif_error_Memory_allocation_error) throw EOutOfMemory("Out of memory");
    Invalid(CodecMessage(error.message));
}

// The EXIF block of a HEIF file (a 4-byte offset, then the TIFF structure
// after that many more bytes) as an APP1 segment, with Orientation 1 since
// libheif has turned the pixels upright; none when it cannot be made so.
void AddExif(const heif_image_handle* handle, heif_item_id id, int32_t width, int32_t height, TJPEGMarkers* out) {
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 8 || size > (uint64_t{1} << 24)) return;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
    const uint32_t offset = uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 | block[3];
    if (offset > size - 4) return;
    const uint8_t* tiff = block.data() + 4 + offset;
    const size_t tiff_size = size - 4 - offset;
    if (tiff_size == 0 || tiff_size > 65533 - 6) return;
    TJPEGMarker marker;
    marker.code = kMarkerAPP1;
    marker.data.assign({'E', 'x', 'i', 'f', 0, 0});
    marker.data.insert(marker.data.end(), tiff, tiff + tiff_size);
    const TExifOrientation orientation = ReadExifOrientation(marker.data.data(), marker.data.size());
    if (orientation.value > 1 || !orientation.problem.empty()) {
        // A block that cannot say Orientation 1 would have viewers turn the
        // upright pixels again: it is left out.
        if (!SetExifUpright(marker.data, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) return;
    }
    out->push_back(std::move(marker));
}

void AddXmp(const heif_image_handle* handle, heif_item_id id, TJPEGMarkers* out) {
    static constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > 65533 - sizeof kXmp) return;
    TJPEGMarker marker;
    marker.code = kMarkerAPP1;
    marker.data.assign(kXmp, kXmp + sizeof kXmp);
    marker.data.resize(sizeof kXmp + size);
    if (heif_image_handle_get_metadata(handle, id, marker.data.data() + sizeof kXmp).code != heif_error_Ok) return;
    out->push_back(std::move(marker));
}

TJPEGMarkers Metadata(const heif_image_handle* handle, int32_t width, int32_t height) {
    TJPEGMarkers markers;
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count > 0 && count <= 64) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
        for (int i = 0; i < listed; ++i) {
            const std::string type = heif_image_handle_get_metadata_type(handle, ids[i]);
            const std::string content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
            if (type == "Exif") AddExif(handle, ids[i], width, height, &markers);
            else if (type == "mime" && content == "application/rdf+xml") AddXmp(handle, ids[i], &markers);
        }
    }
    if (heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_prof ||
        heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > 0 && size <= (uint64_t{1} << 24)) {
            std::vector<uint8_t> profile(size);
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok) {
                TJPEGMarkers icc = IccProfileMarkers(profile.data(), profile.size());
                markers.insert(markers.end(), icc.begin(), icc.end());
            }
        }
    }
    return markers;
}

// The tone curve of an nclx transfer characteristic (ITU-T H.273), or null
// for one Little CMS cannot draw as a curve (PQ, HLG: shown as sRGB).
cmsToneCurve* TransferCurve(int transfer) {
    switch (transfer) {
        case 1: case 6: case 14: case 15: {  // BT.709 / BT.601 / BT.2020
            const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
        case 4: return cmsBuildGamma(nullptr, 2.2);
        case 5: return cmsBuildGamma(nullptr, 2.8);
        case 8: return cmsBuildGamma(nullptr, 1.0);
        default: {  // 13 (sRGB), unspecified and the rest
            const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
    }
}

// Converts the pixels to sRGB when the nclx box describes other primaries
// or another transfer than sRGB's (Display P3, BT.2020, ...).
void ConvertNclxToSrgb(const heif_image_handle* handle, TBitmap* bitmap) {
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    if (error.code != heif_error_Ok || nclx == nullptr) {
        // libheif may hand out a profile with its error.
        if (nclx != nullptr) heif_nclx_color_profile_free(nclx);
        return;
    }
    const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
    const bool srgb_primaries = primaries == 1 || primaries == 2;
    const bool srgb_transfer = transfer == 13 || transfer == 2 || transfer == 1 || transfer == 6 ||
                               transfer == 14 || transfer == 15 || transfer == 16 || transfer == 18;
    if (srgb_primaries && srgb_transfer) {
        heif_nclx_color_profile_free(nclx);
        return;
    }
    const cmsCIExyY white{nclx->color_primary_white_x, nclx->color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE rgb{{nclx->color_primary_red_x, nclx->color_primary_red_y, 1.0},
                              {nclx->color_primary_green_x, nclx->color_primary_green_y, 1.0},
                              {nclx->color_primary_blue_x, nclx->color_primary_blue_y, 1.0}};
    heif_nclx_color_profile_free(nclx);
    if (white.y <= 0 || rgb.Red.y <= 0 || rgb.Green.y <= 0 || rgb.Blue.y <= 0) return;
    cmsToneCurve* curve = TransferCurve(transfer);
    if (curve == nullptr) return;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE source = cmsCreateRGBProfile(&white, &rgb, curves);
    cmsFreeToneCurve(curve);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = source != nullptr && srgb != nullptr
                                  ? cmsCreateTransform(source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                                       cmsFLAGS_COPY_ALPHA)
                                  : nullptr;
    if (source != nullptr) cmsCloseProfile(source);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (transform == nullptr) return;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
        cmsDoTransform(transform, bitmap->ScanLine(y), bitmap->ScanLine(y), static_cast<cmsUInt32Number>(bitmap->Width()));
    cmsDeleteTransform(transform);
}

}  // namespace

bool IsHEIFSignature(const uint8_t* head, size_t size) {
    const std::vector<std::string> brands = Brands(head, size);
    if (brands.empty()) return false;
    // A camera's RAW file in the same box structure is not a HEIF picture.
    for (const std::string& brand : brands)
        if (brand == "crx ") return false;
    return std::any_of(brands.begin(), brands.end(), IsHeifBrand);
}

void THEIFImage::LoadFromStream(TStream* stream) {
    std::vector<uint8_t> data = ReadRest(stream, 0);
    const std::vector<std::string> brands = Brands(data.data(), data.size());
    const bool av1 = std::any_of(brands.begin(), brands.end(), IsAv1Brand) &&
                     std::none_of(brands.begin(), brands.end(), [](const std::string& b) { return b == "heic" || b == "heix"; });
    std::unique_ptr<heif_context, ContextCloser> context(heif_context_alloc());
    if (!context) throw EOutOfMemory("Out of memory");
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr);
    if (error.code != heif_error_Ok) Refused(error, av1);
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (error.code != heif_error_Ok) Refused(error, av1);
    std::unique_ptr<heif_image_handle, HandleCloser> handle(raw_handle);
    // The size as shown (after rotation), before any pixel is decoded.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) Invalid("no picture size");
    CheckImagePixels(width, height);
    // The codec's planes (8-bit 4:2:0, or 16-bit samples for deeper ones),
    // libheif's interleaved copy and the picture's own pixels.
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const uint64_t per_pixel = bits > 8 ? 16 : 10;
    CheckImageMemory(data.size() + uint64_t(width) * uint64_t(height) * per_pixel);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // A grid picture's own description of its size is read only while it is
    // decoded, and a damaged one may claim far more than the header does:
    // nothing decoded may be longer on either side than the picture's
    // longest side and a tile's margin (the last tiles of a grid reach past
    // its edge; a picture smaller than one tile is coded whole in it).
    heif_context_set_maximum_image_size_limit(context.get(), std::max(width, height) + 1024);

    std::unique_ptr<heif_decoding_options, OptionsCloser> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory("Out of memory");
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (error.code != heif_error_Ok) Refused(error, av1);
    std::unique_ptr<heif_image, ImageCloser> image(raw_image);
    if (heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        Invalid("decoded picture differs from its header");
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) Invalid("no decoded pixels");

    std::unique_ptr<TBitmap> bitmap = NewPixels(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint32_t* out = bitmap->ScanLine(y);
        if (alpha) {
            for (int x = 0; x < width; ++x, in += 4)
                out[x] = uint32_t{in[3]} << 24 | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        } else {
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        }
    }
    image.reset();
    ConvertNclxToSrgb(handle.get(), bitmap.get());
    TJPEGMarkers markers = Metadata(handle.get(), width, height);
    TakePixels(std::move(bitmap), std::move(markers));
}

void THEIFImage::SaveToStream(TStream*) {
    throw EInvalidGraphic("HEIF pictures are read only; save as JPEG, PNG or WebP");
}

void RegisterHEIFImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Once for the process: lets libheif find its codecs.
        heif_init(nullptr);
        auto factory = [] { return std::make_unique<THEIFImage>(); };
        TPicture::RegisterFileFormat("hif", "HEIF Image", factory);
        TPicture::RegisterFileFormat("heif", "HEIF Image", factory);
        TPicture::RegisterFileFormat("avif", "AVIF Image", factory);
        TPicture::RegisterFileFormat("heic", "HEIC Image", factory, IsHEIFSignature);
    });
}

}  // namespace platform
