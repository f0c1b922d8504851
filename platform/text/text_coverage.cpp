// Block sums of white text on black. Most pixels of a caption lie in one
// glyph's box only; such a pixel starts black and takes exactly the glyph's
// coverage, so a run of n of them with coverage a adds n * a to its block's
// sum. Where two glyph boxes (or a glyph and the underline) overlap, the
// later coverage blends over the earlier one, which a sum cannot do: the
// blocks holding such pixels keep a byte per pixel (a tile) and are summed at
// the end.
//
// A run costs the same whatever its length: the sums are kept as difference
// rows while the runs come in (a run adds a * size from its first whole block
// on and takes it away again after its last; the partly covered blocks at
// its ends take their share the same way), and each row is added up once at
// the end, in place.
#include "platform/text/text_coverage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/glyph_coverage.h"

namespace platform {

namespace {

class BlockSums final : public CoverageReceiver {
public:
    BlockSums(int32_t width, int32_t height, int shift, uint32_t* sums, int64_t stride, TextColourSums* colour)
        : shift_(shift), size_(1 << shift), blocks_wide_(width >> shift), blocks_high_(height >> shift),
          sums_(sums), stride_(stride), colour_(colour) {
        if (colour_ != nullptr) *colour_ = {};
        for (int32_t j = 0; j < blocks_high_; ++j) std::fill_n(sums_ + j * stride_, blocks_wide_, 0u);
    }

    void Touch(const CoverageBox& box, bool colour) override {
        if (colour && colour_ != nullptr) {
            // The blocks the colour glyphs touch, as one rectangle.
            const int64_t left = box.left >> shift_, top = box.top >> shift_;
            const int64_t right = std::min<int64_t>(((box.right - 1) >> shift_) + 1, blocks_wide_);
            const int64_t bottom = std::min<int64_t>(((box.bottom - 1) >> shift_) + 1, blocks_high_);
            if (left < right && top < bottom) {
                if (colour_area_.right <= colour_area_.left) {
                    colour_area_ = {left, top, right, bottom};
                } else {
                    colour_area_ = {std::min(colour_area_.left, left), std::min(colour_area_.top, top),
                                    std::max(colour_area_.right, right), std::max(colour_area_.bottom, bottom)};
                }
            }
        }
        const CoverageBox summed{box.left, box.top, std::min<int64_t>(box.right, int64_t{blocks_wide_} << shift_),
                                 std::min<int64_t>(box.bottom, int64_t{blocks_high_} << shift_)};
        if (summed.left < summed.right && summed.top < summed.bottom) boxes_.push_back(summed);
    }

    void Runs(int64_t y, int64_t left, const Span* runs, int count) override {
        // Locals: the stores into the sums could alias the members otherwise.
        const int shift = shift_;
        const int64_t wide = blocks_wide_;
        const int64_t j = y >> shift;
        if (j >= blocks_high_) return;
        const int64_t width = wide << shift;
        uint32_t* const steps = sums_ + j * stride_;
        const uint32_t* const blocks = block_.data() + j * wide;
        uint8_t* const tiles = tiles_.data();
        const int64_t size = size_, mask = size - 1, area = size * size;
        // Adds v to the blocks from `from` up to (not including) `to`.
        auto add = [steps, wide](int64_t from, int64_t to, uint32_t v) {
            steps[from] += v;
            if (to < wide) steps[to] -= v;
        };
        for (int r = 0; r < count; ++r) {
            const uint32_t a = runs[r].a;
            int64_t x = left + runs[r].x;
            const int64_t end = std::min<int64_t>(x + runs[r].count, width);
            while (x < end) {
                const int64_t i = x >> shift;
                const uint32_t entry = blocks[i];
                if ((entry & kTiled) != 0) {
                    const int64_t stop = std::min<int64_t>(end, (i + 1) << shift);
                    uint8_t* p = tiles + (entry & ~kTiled) * area + (y & mask) * size;
                    // White over the pixel by the coverage, as the drawing blends it.
                    for (int64_t k = x & mask, n = k + (stop - x); k < n; ++k)
                        p[k] = a == 255 ? 255 : static_cast<uint8_t>((255 * a + p[k] * (255 - a) + 127) / 255);
                    x = stop;
                    continue;
                }
                // Direct blocks from i up to the next tiled one.
                const int64_t limit = std::min<int64_t>(end, int64_t{entry} << shift);
                const int64_t first_whole = (x + mask) >> shift, after_whole = limit >> shift;
                if (first_whole > after_whole) {
                    add(i, i + 1, a * static_cast<uint32_t>(limit - x));  // within one block
                } else {
                    if ((x & mask) != 0) add(i, i + 1, a * static_cast<uint32_t>((first_whole << shift) - x));
                    if (first_whole < after_whole) add(first_whole, after_whole, a << shift);
                    if ((limit & mask) != 0) add(after_whole, after_whole + 1, a * static_cast<uint32_t>(limit & mask));
                }
                x = limit;
            }
        }
    }

    // A colour glyph's pixels: their alpha is coverage (blended as white
    // text would be where boxes overlap), their colours go to the colour sums.
    void ColourRun(int64_t y, int64_t left, const uint32_t* pixels, int32_t count, int32_t rows) override {
        // Rows within one block row add the same amounts to the same blocks:
        // once, times their number, except in tiled blocks.
        for (int64_t row = y, end = y + rows; row < end;) {
            const int64_t next = std::min(end, ((row >> shift_) + 1) << shift_);
            AddColourRows(row, static_cast<int32_t>(next - row), left, pixels, count);
            row = next;
        }
    }

    void AddColourRows(int64_t y, int32_t rows, int64_t left, const uint32_t* pixels, int32_t count) {
        const int64_t j = y >> shift_;
        if (j >= blocks_high_) return;
        const int64_t width = int64_t{blocks_wide_} << shift_;
        uint32_t* const steps = sums_ + j * stride_;
        const uint32_t* const blocks = block_.data() + j * blocks_wide_;
        const TextColourSums* area = colour_;
        uint32_t* const colours = area == nullptr || area->sums.empty() || j < area->top || j >= area->top + area->height
                                      ? nullptr
                                      : colour_->sums.data() + (j - area->top) * area->width * 4;
        const int64_t mask = size_ - 1;
        const int64_t end = std::min<int64_t>(left + count, width);
        // An enlarged glyph repeats each pixel: runs of one value within one
        // block are added at once.
        for (int64_t x = left; x < end;) {
            const uint32_t px = pixels[x - left], a = px >> 24;
            const int64_t i = x >> shift_;
            int64_t stop = std::min<int64_t>(end, (i + 1) << shift_);
            int64_t next = x + 1;
            while (next < stop && pixels[next - left] == px) ++next;
            stop = next;
            if (a != 0) {
                const uint32_t n = static_cast<uint32_t>(stop - x) * static_cast<uint32_t>(rows);
                if ((blocks[i] & kTiled) != 0) {
                    for (int64_t r = y; r < y + rows; ++r) {
                        uint8_t* p = tiles_.data() + (blocks[i] & ~kTiled) * tile_area() + (r & mask) * size_;
                        for (int64_t k = x & mask, last = k + (stop - x); k < last; ++k)
                            p[k] = static_cast<uint8_t>(a + (p[k] * (255 - a) + 127) / 255);
                    }
                } else {
                    steps[i] += a * n;
                    if (i + 1 < blocks_wide_) steps[i + 1] -= a * n;
                }
                if (colours != nullptr && i >= area->left && i < area->left + area->width) {
                    uint32_t* c = colours + (i - area->left) * 4;
                    c[0] += ((px >> 16) & 0xFF) * n;
                    c[1] += ((px >> 8) & 0xFF) * n;
                    c[2] += (px & 0xFF) * n;
                    c[3] += a * n;
                }
            }
            x = stop;
        }
    }

    // Adds the difference rows up and the tiles' pixels to their blocks.
    void Finish() {
        if (!ready_) return;  // nothing was drawn: the sums stay 0
        for (int32_t j = 0; j < blocks_high_; ++j) {
            uint32_t* sums = sums_ + j * stride_;
            const uint32_t* blocks = block_.data() + int64_t{j} * blocks_wide_;
            uint32_t level = 0;  // modulo 2^32, as the steps are
            for (int32_t i = 0; i < blocks_wide_; ++i) {
                level += sums[i];
                sums[i] = level;
                if ((blocks[i] & kTiled) != 0) {
                    const uint8_t* p = tiles_.data() + (blocks[i] & ~kTiled) * tile_area();
                    uint32_t sum = 0;
                    for (size_t k = 0; k < tile_area(); ++k) sum += p[k];
                    sums[i] += sum;
                }
            }
        }
    }

private:
    static constexpr uint32_t kTiled = 0x80000000u;

    size_t tile_area() const { return static_cast<size_t>(size_) * static_cast<size_t>(size_); }

    // Marks every block that holds a pixel of two boxes as tiled and gives it
    // a tile. The boxes are visited by their left edge, so each meets only
    // those that start before it ends. Then every block gets its entry: kTiled
    // plus its tile's number, or the column of the next tiled block in its row
    // (the row's width when none follows).
    void Ready() override {
        block_.assign(static_cast<size_t>(blocks_wide_) * static_cast<size_t>(blocks_high_), 0);
        std::vector<size_t> order(boxes_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boxes_[a].left < boxes_[b].left; });
        // Pairs are looked at while they stay few. Boxes piled on one spot
        // (thousands of marks on one base) would make that quadratic: then
        // every block that two boxes touch gets a tile instead, a few more
        // tiles than needed and the same pixels.
        size_t pairs_left = 64 * boxes_.size() + 4096;
        bool piled = false;
        for (size_t a = 0; a < order.size() && !piled; ++a) {
            const CoverageBox& p = boxes_[order[a]];
            for (size_t b = a + 1; b < order.size() && boxes_[order[b]].left < p.right; ++b) {
                if (--pairs_left == 0) {
                    piled = true;
                    break;
                }
                const CoverageBox& q = boxes_[order[b]];
                const int64_t top = std::max(p.top, q.top), bottom = std::min(p.bottom, q.bottom);
                if (top >= bottom) continue;
                const int64_t left = q.left, right = std::min(p.right, q.right);
                for (int64_t j = top >> shift_; j <= (bottom - 1) >> shift_; ++j)
                    std::fill(block_.begin() + j * blocks_wide_ + (left >> shift_),
                              block_.begin() + j * blocks_wide_ + ((right - 1) >> shift_) + 1, kTiled);
            }
        }
        if (piled) {
            std::vector<uint8_t> touched(block_.size(), 0);  // boxes touching each block, up to 2
            for (const CoverageBox& box : boxes_)
                for (int64_t j = box.top >> shift_; j <= (box.bottom - 1) >> shift_; ++j)
                    for (int64_t i = box.left >> shift_; i <= (box.right - 1) >> shift_; ++i) {
                        uint8_t& n = touched[static_cast<size_t>(j * blocks_wide_ + i)];
                        if (n < 2 && ++n == 2) block_[static_cast<size_t>(j * blocks_wide_ + i)] = kTiled;
                    }
        }
        uint32_t tiles = 0;
        for (int64_t j = 0; j < blocks_high_; ++j) {
            uint32_t* row = block_.data() + j * blocks_wide_;
            uint32_t next = static_cast<uint32_t>(blocks_wide_);
            for (int64_t i = blocks_wide_ - 1; i >= 0; --i) {
                if (row[i] != 0) {
                    row[i] = kTiled;
                    next = static_cast<uint32_t>(i);
                } else {
                    row[i] = next;
                }
            }
            for (int64_t i = 0; i < blocks_wide_; ++i)
                if (row[i] == kTiled) row[i] |= tiles++;
        }
        tiles_.assign(tiles * tile_area(), 0);
        if (colour_ != nullptr && colour_area_.right > colour_area_.left) {
            colour_->left = static_cast<int32_t>(colour_area_.left);
            colour_->top = static_cast<int32_t>(colour_area_.top);
            colour_->width = static_cast<int32_t>(colour_area_.right - colour_area_.left);
            colour_->height = static_cast<int32_t>(colour_area_.bottom - colour_area_.top);
            colour_->sums.assign(static_cast<size_t>(colour_->width) * static_cast<size_t>(colour_->height) * 4, 0);
        }
        ready_ = true;
    }

    const int shift_;
    const int64_t size_;
    const int32_t blocks_wide_;
    const int32_t blocks_high_;
    uint32_t* const sums_;  // the difference rows until Finish
    const int64_t stride_;
    std::vector<CoverageBox> boxes_;  // the touched boxes, within the whole blocks
    std::vector<uint32_t> block_;     // per block: kTiled | tile number, or the next tiled column
    std::vector<uint8_t> tiles_;
    TextColourSums* const colour_;         // where the colour sums go, or nullptr
    CoverageBox colour_area_{0, 0, 0, 0};  // in blocks: what colour glyphs touch
    bool ready_ = false;
};

bool Sums(HFONT font, const std::u32string& text, int32_t width, int32_t height, int shift, uint32_t* sums,
          int64_t stride, TextColourSums* colour, int64_t x, int64_t y) {
    if (colour != nullptr) *colour = {};
    if (shift < 0 || shift > 4 || width <= 0 || height <= 0 || sums == nullptr) return false;
    BlockSums receiver(width, height, shift, sums, stride, colour);
    const bool drawn = TextCoverage(font, x, y, text, width, height, receiver);
    receiver.Finish();
    return drawn;
}

void Decode(const char* text, int32_t count, std::u32string& out) { DecodeTextUtf8(text, count, out); }
void Decode(const char16_t* text, int32_t count, std::u32string& out) { DecodeTextUtf16(text, count, out); }

// The byte-string and UTF-16 forms differ only in how the text is decoded.
template <typename Char>
bool SumsOf(HFONT font, const Char* text, int32_t count, int32_t width, int32_t height, int shift, uint32_t* sums,
            int64_t stride, TextColourSums* colour, int64_t x, int64_t y) {
    if (count < 0 || (count > 0 && text == nullptr)) count = 0;
    std::u32string decoded;
    Decode(text, count, decoded);
    return Sums(font, decoded, width, height, shift, sums, stride, colour, x, y);
}

}  // namespace

bool TextBlockSumsA(HFONT font, const char* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride, TextColourSums* colour, int64_t x, int64_t y) {
    return SumsOf(font, text, count, width, height, shift, sums, sums_stride, colour, x, y);
}

bool TextBlockSumsW(HFONT font, const char16_t* text, int32_t count, int32_t width, int32_t height, int shift,
                    uint32_t* sums, int64_t sums_stride, TextColourSums* colour, int64_t x, int64_t y) {
    return SumsOf(font, text, count, width, height, shift, sums, sums_stride, colour, x, y);
}

}  // namespace platform
