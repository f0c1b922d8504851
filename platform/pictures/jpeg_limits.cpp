// What a JPEG file may cost before it is decoded: the scan cap and pass
// count watched while decoding, the memory decoding takes, and the reading
// of a file's data from a stream, which stops at the end of the image and
// checks the header before the scans are read.
#include <algorithm>

extern "C" {
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/jpeg_codec.h"

namespace platform::jpeg_detail {

void ScanMonitor(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* d = static_cast<Decoder*>(cinfo->client_data);
    if (cinfo->input_scan_number == d->last_scan) return;
    d->last_scan = cinfo->input_scan_number;
    if (d->max_scans != 0 && static_cast<uint32_t>(cinfo->input_scan_number) > d->max_scans) {
        d->too_many_scans = true;
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
    uint64_t image_blocks = 0, scan_blocks = 0;
    for (int i = 0; i < cinfo->num_components; ++i)
        image_blocks += uint64_t{cinfo->comp_info[i].width_in_blocks} * cinfo->comp_info[i].height_in_blocks;
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (const jpeg_component_info* k = cinfo->cur_comp_info[i])
            scan_blocks += uint64_t{k->width_in_blocks} * k->height_in_blocks;
    d->blocks_scanned += scan_blocks;
    if (d->max_scans != 0 && d->blocks_scanned > kMaxScanPasses * image_blocks) {
        d->too_much_scanning = true;
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
}

// The bytes decoding takes beyond a few rows: the decoded pixels (4 bytes
// each at the output size) and, for a file of several scans, the codec's
// buffer of every coefficient of the whole image (64 two-byte values per
// 8 x 8 block, each component padded to whole sampling units).
uint64_t DecodeMemory(const jpeg_decompress_struct& c, unsigned scale_denom) {
    const uint64_t w = (uint64_t{c.image_width} + scale_denom - 1) / scale_denom;
    const uint64_t h = (uint64_t{c.image_height} + scale_denom - 1) / scale_denom;
    uint64_t bytes = w * h * 4;
    if (c.progressive_mode || c.comps_in_scan < c.num_components) {
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& k = c.comp_info[i];
            const uint64_t hs = k.h_samp_factor > 0 ? k.h_samp_factor : 1, vs = k.v_samp_factor > 0 ? k.v_samp_factor : 1;
            const uint64_t bw = (uint64_t{k.width_in_blocks} + hs - 1) / hs * hs;
            const uint64_t bh = (uint64_t{k.height_in_blocks} + vs - 1) / vs * vs;
            bytes += bw * bh * DCTSIZE2 * sizeof(JCOEF);
        }
    }
    return bytes;
}

unsigned ScaleDenominator(TJPEGScale scale) {
    switch (scale) {
        case jsHalf: return 2;
        case jsQuarter: return 4;
        case jsEighth: return 8;
        default: return 1;
    }
}

namespace {

// Reads a stream piece by piece into a byte vector, as far as asked.
class StreamReader {
public:
    explicit StreamReader(TStream* stream) : stream_(stream), left_(std::max<int64_t>(stream->Size() - stream->Position(), 0)) {}
    TJPEGData data;
    // True when the first `count` bytes are in `data`.
    bool Need(size_t count) {
        while (data.size() < count) {
            if (left_ == 0) return false;
            const size_t have = data.size();
            // The first piece holds a whole photo of the usual size; the
            // pieces then double, so a long file is read in linear time.
            const int64_t chunk = std::min<int64_t>(left_, std::max<int64_t>(int64_t{4} << 20, static_cast<int64_t>(have)));
            data.resize(have + static_cast<size_t>(chunk));
            stream_->ReadBuffer(data.data() + have, chunk);
            left_ -= chunk;
        }
        return true;
    }
    // Keeps the first `count` bytes and moves the stream back to just after them.
    void Keep(size_t count) {
        if (count >= data.size()) return;
        stream_->Seek(static_cast<int64_t>(count) - static_cast<int64_t>(data.size()), soCurrent);
        data.resize(count);
    }

private:
    TStream* stream_;
    int64_t left_;
};

}  // namespace

// Reads JPEG data from the stream up to its end-of-image marker, walking the
// segments by their lengths and the entropy-coded data by its markers: what
// follows the end of the image is never read, so a small picture padded to
// gigabytes costs what the picture costs. Once the header is complete (the
// first scan starts) it is checked against the pixel and memory limits
// before anything more is read. Data that ends early, or that is not a JPEG,
// is returned as read, for the decoder to judge.
TJPEGData ReadJpegData(TStream* stream, TJPEGScale scale) {
    StreamReader in(stream);
    const TJPEGData& d = in.data;
    if (!in.Need(2) || d[0] != 0xFF || d[1] != 0xD8) {
        in.Need(1 << 16);  // enough for the decoder's own verdict
        return std::move(in.data);
    }
    size_t pos = 2;
    bool header_checked = false;
    for (;;) {
        if (!in.Need(pos + 2)) break;
        if (d[pos] != 0xFF) {  // stray bytes between segments: on to the next marker
            ++pos;
            continue;
        }
        const uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == JPEG_EOI) {
            pos += 2;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (!in.Need(pos + 4)) break;
        pos += 2 + (size_t{d[pos + 2]} << 8 | d[pos + 3]);
        if (marker != 0xDA) continue;
        if (!header_checked) {
            header_checked = true;
            Decoder decoder;
            if (!in.Need(pos)) break;
            if (!ReadHeaderGuarded(&decoder, d.data(), pos)) RaiseJpegError(decoder.code);
            CheckImagePixels(decoder.cinfo.image_width, decoder.cinfo.image_height);
            CheckImageMemory(DecodeMemory(decoder.cinfo, ScaleDenominator(scale)));
        }
        // Entropy-coded data: 0xFF 0x00 is a data byte, restart markers and
        // fill bytes belong to it; any other marker ends it.
        for (;;) {
            if (!in.Need(pos + 2)) {
                pos = d.size();
                break;
            }
            const void* ff = std::memchr(d.data() + pos, 0xFF, d.size() - pos - 1);
            if (ff == nullptr) {
                pos = d.size() - 1;
                continue;
            }
            pos = static_cast<size_t>(static_cast<const uint8_t*>(ff) - d.data());
            const uint8_t next = d[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) pos += 2;
            else if (next == 0xFF) ++pos;
            else break;
        }
    }
    in.Keep(pos);
    return std::move(in.data);
}

}  // namespace platform::jpeg_detail
