// Block sums of white text on black. Most of a caption's blocks are touched
// by one glyph only; there a pixel that starts black takes exactly the
// glyph's coverage, so a run of n pixels with coverage a adds n * a to its
// block's sum. Where two glyph boxes (or a glyph and the underline) share a
// block, the later coverage blends over the earlier one, which a sum cannot
// do: those blocks keep a byte per pixel (a tile) and are summed at the end.
#include "platform/text_coverage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/glyph_coverage.h"

namespace platform {

namespace {

class BlockSums final : public CoverageReceiver {
public:
    BlockSums(int32_t width, int32_t height, int shift, uint32_t* sums, int64_t stride)
        : shift_(shift), size_(1 << shift), blocks_wide_(width >> shift), blocks_high_(height >> shift),
          sums_(sums), stride_(stride),
          tile_of_(static_cast<size_t>(blocks_wide_) * static_cast<size_t>(blocks_high_), 0) {
        for (int32_t j = 0; j < blocks_high_; ++j) std::fill_n(sums_ + j * stride_, blocks_wide_, 0u);
    }

    // Counts the boxes that reach each block (0, 1, or 2 for more).
    void Touch(const CoverageBox& box) override {
        const int64_t right = std::min<int64_t>(box.right, int64_t{blocks_wide_} << shift_);
        const int64_t bottom = std::min<int64_t>(box.bottom, int64_t{blocks_high_} << shift_);
        if (box.left >= right || box.top >= bottom) return;
        for (int64_t j = box.top >> shift_; j <= (bottom - 1) >> shift_; ++j) {
            uint32_t* count = tile_of_.data() + j * blocks_wide_;
            for (int64_t i = box.left >> shift_; i <= (right - 1) >> shift_; ++i)
                count[i] = std::min<uint32_t>(count[i] + 1, 2);
        }
        touched_ = true;
    }

    void Run(int64_t y, int64_t x, int64_t count, uint32_t a) override {
        if (!started_) Start();
        const int64_t j = y >> shift_;
        if (j >= blocks_high_) return;
        const int64_t end = std::min<int64_t>(x + count, int64_t{blocks_wide_} << shift_);
        uint32_t* sums = sums_ + j * stride_;
        const uint32_t* tiles = tile_of_.data() + j * blocks_wide_;
        const int64_t row_in_tile = (y & (size_ - 1)) * size_;
        while (x < end) {
            const int64_t i = x >> shift_;
            const int64_t stop = std::min<int64_t>(end, (i + 1) << shift_);
            if (tiles[i] == 0) {
                sums[i] += a * static_cast<uint32_t>(stop - x);
            } else {
                uint8_t* p = tile_bytes_.data() + (size_t{tiles[i]} - 1) * tile_area() + row_in_tile;
                // White over the pixel by the coverage, as the drawing blends it.
                for (int64_t k = x & (size_ - 1), n = k + (stop - x); k < n; ++k)
                    p[k] = a == 255 ? 255 : static_cast<uint8_t>((255 * a + p[k] * (255 - a) + 127) / 255);
            }
            x = stop;
        }
    }

    // Adds the shared blocks' pixels to their sums.
    void Finish() {
        if (!started_) Start();
        for (size_t b = 0; b < tile_of_.size(); ++b) {
            if (tile_of_[b] == 0) continue;
            const uint8_t* p = tile_bytes_.data() + (size_t{tile_of_[b]} - 1) * tile_area();
            uint32_t sum = 0;
            for (size_t k = 0; k < tile_area(); ++k) sum += p[k];
            const size_t j = b / static_cast<size_t>(blocks_wide_), i = b % static_cast<size_t>(blocks_wide_);
            sums_[static_cast<int64_t>(j) * stride_ + static_cast<int64_t>(i)] += sum;
        }
    }

private:
    size_t tile_area() const { return static_cast<size_t>(size_) * static_cast<size_t>(size_); }

    // Turns the box counts into tile numbers (1-based; 0: summed directly).
    void Start() {
        started_ = true;
        uint32_t tiles = 0;
        if (touched_) {
            for (uint32_t& entry : tile_of_) entry = entry >= 2 ? ++tiles : 0;
        }
        tile_bytes_.assign(tiles * tile_area(), 0);
    }

    const int shift_;
    const int64_t size_;
    const int32_t blocks_wide_;
    const int32_t blocks_high_;
    uint32_t* const sums_;
    const int64_t stride_;
    std::vector<uint32_t> tile_of_;  // per block: box count while touching, then tile number
    std::vector<uint8_t> tile_bytes_;
    bool touched_ = false;
    bool started_ = false;
};

bool Sums(HFONT font, const std::u32string& text, int32_t width, int32_t height, int shift, uint32_t* sums,
          int64_t stride) {
    if (shift < 0 || shift > 4 || width <= 0 || height <= 0 || sums == nullptr) return false;
    BlockSums receiver(width, height, shift, sums, stride);
    const bool drawn = TextCoverage(font, 0, 0, text, width, height, receiver);
    receiver.Finish();
    return drawn;
}

}  // namespace

bool TextBlockSumsA(HFONT font, const char* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride) {
    if (count < 0 || (count > 0 && text == nullptr)) count = 0;
    std::u32string decoded;
    DecodeTextUtf8(text, count, decoded);
    return Sums(font, decoded, width, height, shift, sums, sums_stride);
}

bool TextBlockSumsW(HFONT font, const char16_t* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride) {
    if (count < 0 || (count > 0 && text == nullptr)) count = 0;
    std::u32string decoded;
    DecodeTextUtf16(text, count, decoded);
    return Sums(font, decoded, width, height, shift, sums, sums_stride);
}

}  // namespace platform
