#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/base/large_blocks.h"
#include "platform/gdi/gdi_objects.h"

namespace platform {

namespace {

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(GdiKind::Palette) {}
    uint16_t count = 0;
    PALETTEENTRY entries[256];
};

// Handle table. Handles are small increasing numbers, never reused while the
// process runs, so a stale handle finds nothing instead of another object.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, GdiObject*> objects;
    HANDLE next = 0x100;
    int fail_dib = 0;
    int fail_dc = 0;
    int fail_select = 0;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until exit, never destroyed
    return *table;
}

bool ConsumeFailure(int& counter) {
    std::lock_guard lock(Table().mutex);
    if (counter > 0) {
        --counter;
        return true;
    }
    return false;
}

void Unregister(HANDLE handle) {
    std::lock_guard lock(Table().mutex);
    Table().objects.erase(handle);
}

HANDLE HandleOf(const GdiObject* object) { return object != nullptr ? object->handle : 0; }

}  // namespace

GdiObject::~GdiObject() = default;

namespace {

// Fresh section memory. Blocks of a megabyte and more are mapped from the
// system, which hands out zero pages (see large_blocks.h); smaller ones come
// from the heap and are cleared here.
void* AllocateZeroed(size_t bytes, size_t& capacity, bool& mapped) {
    if (bytes >= kLargeBlockBytes) {
        void* memory = MapLargeBlock(bytes);
        if (memory == nullptr) return nullptr;
        capacity = LargeBlockCapacity(bytes);
        mapped = true;
        return memory;
    }
    capacity = (bytes + 63) & ~size_t{63};
    void* memory = std::aligned_alloc(64, capacity);
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, bytes);
    mapped = false;
    return memory;
}

void ReleaseBlock(void* memory, size_t capacity, bool mapped) {
    if (memory == nullptr) return;
    if (mapped) UnmapLargeBlock(memory, capacity);
    else std::free(memory);
}

// Large section memory is kept for reuse when a section is deleted. Photos,
// their temporary copies and the enlarged text masks are created and deleted
// again and again at the same sizes; fresh memory from the system costs a page
// fault and a zeroing per page on first touch, which would dominate those
// operations. A few mapped blocks are kept, within a byte budget, oldest
// dropped first. A block handed out again is cleared first, so it shows
// nothing of the picture that used it before.
class SectionMemoryCache {
public:
    static constexpr size_t kBudget = size_t{192} << 20;
    static constexpr size_t kMaxBlocks = 4;

    // A kept block for `bytes` (as large as a fresh one would be, or at most
    // a quarter larger), its first `bytes` zeroed, or nullptr.
    void* Take(size_t bytes, size_t& capacity) {
        const size_t need = LargeBlockCapacity(bytes);
        void* memory = nullptr;
        {
            std::lock_guard lock(mutex_);
            size_t best = blocks_.size();
            for (size_t i = 0; i < blocks_.size(); ++i) {
                const size_t c = blocks_[i].capacity;
                if (c >= need && c - need <= need / 4 &&
                    (best == blocks_.size() || c < blocks_[best].capacity))
                    best = i;
            }
            if (best == blocks_.size()) return nullptr;
            memory = blocks_[best].memory;
            capacity = blocks_[best].capacity;
            held_ -= capacity;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(best));
        }
        std::memset(memory, 0, bytes);
        return memory;
    }

    // Keeps a mapped block for reuse, or releases it when it does not qualify.
    void Give(void* memory, size_t capacity, bool mapped) {
        if (memory == nullptr) return;
        if (!mapped || capacity > kBudget) {
            ReleaseBlock(memory, capacity, mapped);
            return;
        }
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            while (!blocks_.empty() && (blocks_.size() >= kMaxBlocks || held_ + capacity > kBudget)) {
                held_ -= blocks_.front().capacity;
                dropped.push_back(blocks_.front());
                blocks_.erase(blocks_.begin());
            }
            blocks_.push_back({memory, capacity});
            held_ += capacity;
        }
        for (const Block& block : dropped) ReleaseBlock(block.memory, block.capacity, true);
    }

private:
    struct Block {
        void* memory;
        size_t capacity;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    size_t held_ = 0;
};

SectionMemoryCache& SectionMemory() {
    static auto* cache = new SectionMemoryCache;  // lives until exit
    return *cache;
}

// Section memory: zeroed, at least 64-byte aligned.
void* AllocateSection(size_t bytes, size_t& capacity, bool& mapped) {
    if constexpr (kExactBlocks) {
        // Exactly the bytes asked for, straight from the (sanitizer's) heap.
        void* memory = nullptr;
        if (posix_memalign(&memory, 64, bytes) != 0) return nullptr;
        std::memset(memory, 0, bytes);
        capacity = bytes;
        mapped = false;
        return memory;
    }
    if (bytes >= kLargeBlockBytes) {
        if (void* kept = SectionMemory().Take(bytes, capacity)) {
            mapped = true;
            return kept;
        }
    }
    return AllocateZeroed(bytes, capacity, mapped);
}

}  // namespace

DibSection::~DibSection() {
    if constexpr (kExactBlocks) ReleaseBlock(bits, capacity, mapped);
    else SectionMemory().Give(bits, capacity, mapped);
}

HANDLE RegisterGdiObject(GdiObject* object) {
    std::lock_guard lock(Table().mutex);
    const HANDLE handle = Table().next++;
    Table().objects[handle] = object;
    object->handle = handle;
    return handle;
}

GdiObject* LookupGdiObject(HANDLE handle) {
    if (handle == 0) return nullptr;
    std::lock_guard lock(Table().mutex);
    auto it = Table().objects.find(handle);
    return it == Table().objects.end() ? nullptr : it->second;
}

DeviceContext* LookupDC(HDC dc) {
    GdiObject* object = LookupGdiObject(dc);
    return object != nullptr && object->kind == GdiKind::DC ? static_cast<DeviceContext*>(object)
                                                            : nullptr;
}

DibSection* LookupBitmap(HBITMAP bitmap) {
    GdiObject* object = LookupGdiObject(bitmap);
    return object != nullptr && object->kind == GdiKind::Bitmap ? static_cast<DibSection*>(object)
                                                                : nullptr;
}

HGDIOBJ DefaultBitmapHandle() {
    // A memory DC starts with a stock 1 x 1 monochrome bitmap selected; it has
    // no pixel memory here.
    static const HANDLE handle = [] {
        auto* stock = new DibSection;
        stock->stock = true;
        stock->width = 1;
        stock->height = 1;
        return RegisterGdiObject(stock);
    }();
    return handle;
}

int64_t SectionBytes(int64_t width, int64_t height) {
    constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
    if (width <= 0 || height <= 0) return -1;
    if (width > kMaxBytes / 4 / height) return -1;
    return width * height * 4;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, uint32_t, void** bits, HANDLE, uint32_t) {
    if (bits != nullptr) *bits = nullptr;
    if (bmi == nullptr || bmi->bmiHeader.biBitCount != 32) return 0;
    const int64_t width = bmi->bmiHeader.biWidth;
    const int64_t height = std::abs(static_cast<int64_t>(bmi->bmiHeader.biHeight));
    // The section's byte count must fit in a signed 32-bit integer.
    const int64_t bytes = SectionBytes(width, height);
    if (bytes < 0) return 0;
    if (ConsumeFailure(Table().fail_dib)) return 0;
    size_t capacity = 0;
    bool mapped = false;
    void* memory = AllocateSection(static_cast<size_t>(bytes), capacity, mapped);
    if (memory == nullptr) return 0;
    auto* section = new (std::nothrow) DibSection;
    if (section == nullptr) {
        ReleaseBlock(memory, capacity, mapped);
        return 0;
    }
    section->width = static_cast<int32_t>(width);
    section->height = static_cast<int32_t>(height);
    section->bits = static_cast<uint32_t*>(memory);
    section->capacity = capacity;
    section->mapped = mapped;
    if (bits != nullptr) *bits = memory;
    return RegisterGdiObject(section);
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc != 0 && LookupDC(dc) == nullptr) return 0;
    if (ConsumeFailure(Table().fail_dc)) return 0;
    auto* context = new (std::nothrow) DeviceContext;
    if (context == nullptr) return 0;
    return RegisterGdiObject(context);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* context = LookupDC(dc);
    GdiObject* target = LookupGdiObject(object);
    if (context == nullptr || target == nullptr) return 0;
    switch (target->kind) {
        case GdiKind::Bitmap: {
            if (ConsumeFailure(Table().fail_select)) return 0;
            auto* section = static_cast<DibSection*>(target);
            // A bitmap can be selected into one DC at a time.
            if (section->selected_count > 0 && context->bitmap != section && !section->stock) return 0;
            HGDIOBJ previous = context->bitmap != nullptr ? HandleOf(context->bitmap)
                                                          : DefaultBitmapHandle();
            if (context->bitmap != nullptr) --context->bitmap->selected_count;
            context->bitmap = section->stock ? nullptr : section;
            if (context->bitmap != nullptr) ++context->bitmap->selected_count;
            return previous;
        }
        case GdiKind::Font: {
            HGDIOBJ previous = context->font != nullptr ? HandleOf(context->font)
                                                        : StockSystemFontHandle();
            if (context->font != nullptr) --context->font->selected_count;
            context->font = target->stock ? nullptr : target;
            if (context->font != nullptr) ++context->font->selected_count;
            return previous != 0 ? previous : object;
        }
        default:
            return 0;
    }
}

bool DeleteDC(HDC dc) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr) return false;
    if (context->bitmap != nullptr) --context->bitmap->selected_count;
    if (context->font != nullptr) --context->font->selected_count;
    Unregister(dc);
    delete context;
    return true;
}

bool DeleteObject(HGDIOBJ object) {
    GdiObject* target = LookupGdiObject(object);
    if (target == nullptr || target->kind == GdiKind::DC) return false;
    if (target->stock) return true;
    if (target->selected_count > 0) return false;
    Unregister(object);
    delete target;
    return true;
}

namespace {

// The pixel rows a copy reads or writes: a DC's selected section.
struct Surface {
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

Surface SurfaceOf(HDC dc) {
    DeviceContext* context = LookupDC(dc);
    if (context == nullptr || context->bitmap == nullptr) return {};
    return {context->bitmap->bits, context->bitmap->width, context->bitmap->height};
}

// Nearest-pixel mapping of a destination offset to a source offset: the
// centre of destination pixel i samples the source at (i + 0.5) * s / d.
// Negative sizes mirror, as in the usual stretching copy.
int32_t MapNearest(int32_t i, int32_t d, int32_t s) {
    const int64_t ad = std::abs(static_cast<int64_t>(d));
    const int64_t as = std::abs(static_cast<int64_t>(s));
    int64_t v = ((2 * static_cast<int64_t>(i) + 1) * as) / (2 * ad);
    if ((d < 0) != (s < 0)) v = as - 1 - v;
    return static_cast<int32_t>(v);
}

// Copies a (src_w x src_h) block of `read(sx, sy)` onto dst at (x, y, w, h),
// clipped to the destination surface.
template <typename Read>
void CopyBlock(const Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t src_w,
               int32_t src_h, Read read) {
    if (dst.bits == nullptr || w == 0 || h == 0 || src_w == 0 || src_h == 0) return;
    const int32_t aw = std::abs(w);
    const int32_t ah = std::abs(h);
    const int32_t left = w < 0 ? x + w + 1 : x;
    const int32_t top = h < 0 ? y + h + 1 : y;
    const int32_t x0 = std::max(0, left), x1 = static_cast<int32_t>(std::min<int64_t>(dst.width, int64_t{left} + aw));
    const int32_t y0 = std::max(0, top), y1 = static_cast<int32_t>(std::min<int64_t>(dst.height, int64_t{top} + ah));
    for (int32_t dy = y0; dy < y1; ++dy) {
        const int32_t sy = MapNearest(dy - top, h, src_h);
        uint32_t* row = dst.bits + static_cast<size_t>(dy) * static_cast<size_t>(dst.width);
        for (int32_t dx = x0; dx < x1; ++dx) {
            const int32_t sx = MapNearest(dx - left, w, src_w);
            uint32_t value;
            if (read(sx, sy, value)) row[dx] = value;
        }
    }
}

}  // namespace

bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src,
                int32_t src_x, int32_t src_y, int32_t src_width, int32_t src_height, uint32_t) {
    const Surface to = SurfaceOf(dst);
    const Surface from = SurfaceOf(src);
    if (to.bits == nullptr || from.bits == nullptr) return false;
    if (width == src_width && height == src_height && width > 0 && height > 0) {
        // One-to-one copy, row by row; memmove keeps overlapping self-copies sane.
        const int32_t x0 = std::max({0, x, x - src_x});
        const int32_t y0 = std::max({0, y, y - src_y});
        const int32_t x1 = static_cast<int32_t>(std::min<int64_t>({to.width, int64_t{x} + width, int64_t{x} - src_x + from.width}));
        const int32_t y1 = static_cast<int32_t>(std::min<int64_t>({to.height, int64_t{y} + height, int64_t{y} - src_y + from.height}));
        if (x1 <= x0 || y1 <= y0) return true;
        const bool upward = to.bits == from.bits && y > src_y;
        for (int32_t i = 0; i < y1 - y0; ++i) {
            const int32_t dy = upward ? y1 - 1 - i : y0 + i;
            const int32_t sy = dy - y + src_y;
            std::memmove(to.bits + static_cast<size_t>(dy) * to.width + x0,
                         from.bits + static_cast<size_t>(sy) * from.width + (x0 - x + src_x),
                         static_cast<size_t>(x1 - x0) * 4);
        }
        return true;
    }
    CopyBlock(to, x, y, width, height, src_width, src_height,
              [&](int32_t sx, int32_t sy, uint32_t& value) {
                  const int64_t px = int64_t{src_x} + sx, py = int64_t{src_y} + sy;
                  if (px < 0 || py < 0 || px >= from.width || py >= from.height) return false;
                  value = from.bits[static_cast<size_t>(py) * from.width + static_cast<size_t>(px)];
                  return true;
              });
    return true;
}

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t src_x,
            int32_t src_y, uint32_t rop) {
    return StretchBlt(dst, x, y, width, height, src, src_x, src_y, width, height, rop);
}

int32_t StretchDIBits(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src_x,
                      int32_t src_y, int32_t src_width, int32_t src_height, const void* bits,
                      const BITMAPINFO* bmi, uint32_t, uint32_t) {
    const Surface to = SurfaceOf(dst);
    if (to.bits == nullptr || bits == nullptr || bmi == nullptr || bmi->bmiHeader.biBitCount != 32)
        return 0;
    const int32_t bw = bmi->bmiHeader.biWidth;
    const int32_t bh = bmi->bmiHeader.biHeight < 0 ? -bmi->bmiHeader.biHeight : bmi->bmiHeader.biHeight;
    const bool bottom_up = bmi->bmiHeader.biHeight > 0;
    if (bw <= 0 || bh <= 0) return 0;
    const auto* pixels = static_cast<const uint32_t*>(bits);
    if (width == src_width && height == src_height && width > 0 && height > 0) {
        // One-to-one: clip once, then copy whole rows.
        const int64_t x0 = std::max<int64_t>({0, x, int64_t{x} - src_x});
        const int64_t y0 = std::max<int64_t>({0, y, int64_t{y} - src_y});
        const int64_t x1 = std::min<int64_t>({to.width, int64_t{x} + width, int64_t{x} - src_x + bw});
        const int64_t y1 = std::min<int64_t>({to.height, int64_t{y} + height, int64_t{y} - src_y + bh});
        // Drawing a section onto its own DC: walk the rows away from the
        // overlap and move each row, so the copy reads the picture as it was.
        const bool upward = pixels == to.bits && (bottom_up ? false : int64_t{y} > src_y);
        for (int64_t i = 0; i < y1 - y0 && x0 < x1; ++i) {
            const int64_t dy = upward ? y1 - 1 - i : y0 + i;
            const int64_t sy = dy - y + src_y;
            const int64_t row = bottom_up ? bh - 1 - sy : sy;
            std::memmove(to.bits + dy * to.width + x0, pixels + row * bw + (x0 - x + src_x),
                         static_cast<size_t>(x1 - x0) * 4);
        }
        return height;
    }
    // Source coordinates count rows from the top of the picture.
    CopyBlock(to, x, y, width, height, src_width, src_height,
              [&](int32_t sx, int32_t sy, uint32_t& value) {
                  const int64_t px = int64_t{src_x} + sx, py = int64_t{src_y} + sy;
                  if (px < 0 || py < 0 || px >= bw || py >= bh) return false;
                  const int64_t row = bottom_up ? bh - 1 - py : py;
                  value = pixels[static_cast<size_t>(row) * static_cast<size_t>(bw) + static_cast<size_t>(px)];
                  return true;
              });
    return std::abs(height);
}

COLORREF GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW: return 0x00FFFFFF;
        case COLOR_WINDOWTEXT: return 0x00000000;
        case COLOR_BTNFACE: return 0x00F0F0F0;
        case COLOR_HIGHLIGHT: return 0x00D77800;
        case COLOR_HIGHLIGHTTEXT: return 0x00FFFFFF;
        case COLOR_BTNTEXT: return 0x00000000;
        default: return 0x00000000;
    }
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > 256)
        return 0;
    auto* object = new PaletteObject;
    object->count = palette->palNumEntries;
    std::copy_n(palette->palPalEntry, object->count, object->entries);
    return RegisterGdiObject(object);
}

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* entries) {
    GdiObject* object = LookupGdiObject(palette);
    if (object == nullptr || object->kind != GdiKind::Palette) return 0;
    auto* p = static_cast<PaletteObject*>(object);
    uint32_t copied = 0;
    for (uint32_t i = start; i < p->count && copied < count; ++i, ++copied) entries[copied] = p->entries[i];
    return copied;
}

void FailNextGdiCalls(GdiFailure which, int count) {
    std::lock_guard lock(Table().mutex);
    switch (which) {
        case GdiFailure::DIBSection: Table().fail_dib = count; break;
        case GdiFailure::CompatibleDC: Table().fail_dc = count; break;
        case GdiFailure::SelectObject: Table().fail_select = count; break;
    }
}

int LiveGdiObjects() {
    std::lock_guard lock(Table().mutex);
    int live = 0;
    for (const auto& [handle, object] : Table().objects) live += object->stock ? 0 : 1;
    return live;
}

}  // namespace platform
