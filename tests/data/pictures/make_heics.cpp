// Makes the HEIC test pictures (heif-enc cannot write either):
// rotated.heic: a 64 x 48 picture stored sideways, with the container told
// to turn it a quarter turn clockwise (irot/imir written by libheif from
// EXIF orientation 6), and an EXIF block that says Orientation 6 as a phone
// writes it. Shown upright it is 48 x 64: red across the top, a green
// square at the top-left corner, blue across the bottom.
// display-p3.heic: 64 x 48 described by an nclx box as Display P3 (primaries
// 12, sRGB transfer): the left half the P3 colour (200, 100, 50), the right
// half grey 128.
// Build and run (from this folder):
//   g++ -std=c++20 make_heics.cpp $(pkg-config --cflags --libs libheif) -o /tmp/make_heics
//   /tmp/make_heics rotated.heic display-p3.heic
#include <libheif/heif.h>

#include <cstdio>
#include <cstdint>
#include <vector>

// The Display P3 picture, with its nclx box written.
int MakeDisplayP3(const char* file) {
    const int width = 64, height = 48;
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = plane + y * stride + x * 3;
            if (x < 32) p[0] = 200, p[1] = 100, p[2] = 50;
            else p[0] = p[1] = p[2] = 128;
        }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, 12);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoder_set_parameter(encoder, "chroma", "444");
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    options->output_nclx_profile = nclx;
    heif_error error = heif_context_encode_image(context, image, encoder, options, nullptr);
    if (error.code == heif_error_Ok) error = heif_context_write_to_file(context, file);
    if (error.code != heif_error_Ok) return std::fprintf(stderr, "%s\n", error.message), 1;
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (MakeDisplayP3(argv[2]) != 0) return 1;
    const int width = 64, height = 48;
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Stored: the upright top is the stored left edge (a quarter turn
    // clockwise brings the left column to the top row).
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = plane + y * stride + x * 3;
            p[0] = p[1] = p[2] = 128;
            if (x < 16) p[0] = 255, p[1] = 0, p[2] = 0;           // upright top: red
            if (x >= 48) p[0] = 0, p[1] = 0, p[2] = 255;          // upright bottom: blue
            if (x < 16 && y >= 32) p[0] = 0, p[1] = 255, p[2] = 0;  // upright top-left: green
        }
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation_rotate_90_cw;
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_encode_image(context, image, encoder, options, &handle);
    if (error.code != heif_error_Ok) return std::fprintf(stderr, "%s\n", error.message), 1;
    // EXIF as a phone writes it: a 4-byte offset (0) then a little-endian
    // TIFF structure whose IFD0 holds Orientation 6.
    const std::vector<uint8_t> exif = {0, 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                                       1, 0,                                     // one entry
                                       0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,  // Orientation SHORT 6
                                       0, 0, 0, 0};                              // no next IFD
    heif_context_add_exif_metadata(context, handle, exif.data() + 4, static_cast<int>(exif.size() - 4));
    error = heif_context_write_to_file(context, argv[1]);
    if (error.code != heif_error_Ok) return std::fprintf(stderr, "%s\n", error.message), 1;
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return 0;
}
