// Encoding 32-bit rows into JPEG data in memory, as a guarded call
// (jpeg_codec.h); the data grows in 4,096-byte blocks.
extern "C" {
#include <jerror.h>
}

#include "platform/pictures/jpeg_codec.h"

namespace platform::jpeg_detail {

namespace {

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = kBlockSize;
}

// Appends bytes; an allocation failure becomes the codec's out-of-memory error
// (raised outside the catch block, so the jump leaves no exception behind).
void Append(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    bool failed = false;
    try {
        dest->out->insert(dest->out->end(), dest->block, dest->block + count);
    } catch (...) {
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Append(cinfo, kBlockSize);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) { Append(cinfo, kBlockSize - cinfo->dest->free_in_buffer); }

}  // namespace

bool CompressGuarded(Encoder* e, const EncodeOptions* o, JSAMPROW* rows, JDIMENSION width, JDIMENSION height,
                     TJPEGData* out) {
    InitErrorManager(e->error);
    e->cinfo.err = &e->error.pub;
    if (setjmp(e->error.jump)) {
        e->code = e->error.pub.msg_code;
        return false;
    }
    jpeg_create_compress(&e->cinfo);
    e->created = true;
    jpeg_compress_struct& c = e->cinfo;
    e->destination.pub.init_destination = InitDestination;
    e->destination.pub.empty_output_buffer = EmptyOutputBuffer;
    e->destination.pub.term_destination = TermDestination;
    e->destination.out = out;
    c.dest = &e->destination.pub;
    c.image_width = width;
    c.image_height = height;
    // The codec reads our blue-green-red-alpha rows itself, so no 24-bit copy
    // is needed; the colour conversion is the same as for red-first rows.
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&c);
    c.dct_method = o->dct;
    jpeg_set_quality(&c, o->quality, TRUE);
    if (o->grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    if (o->progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (o->markers != nullptr)
        for (const TJPEGMarker& m : *o->markers)
            jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
    // The rows lie 4 * width bytes apart, so all are handed over at once.
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace platform::jpeg_detail
