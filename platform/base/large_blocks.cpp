/*
 * MapLargeBlock gives 2 MiB-aligned anonymous mappings rounded up to whole huge pages.
 * AllocateBufferBytes uses such a mapping for a large request and operator new otherwise.
 * ReleaseBufferBytes chooses the same path from the same byte count, so it must be given the count
 * that was allocated.
 */
#include "platform/base/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/pictures/jpeg_image.h"

namespace platform {

void* MapLargeBlock(size_t bytes) {
    const size_t capacity = LargeBlockCapacity(bytes);
    // A capacity smaller than bytes means the rounding wrapped past SIZE_MAX.
    if (bytes == 0 || capacity < bytes || capacity > SIZE_MAX - kHugePageBytes) return nullptr;
    // Map one huge page more and trim, so the block starts on a 2 MiB boundary.
    const size_t span = capacity + kHugePageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // Example: a mapping at 1 MiB past a 2 MiB boundary rounds up to the next boundary, and the
    // leading 1 MiB is unmapped.
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + span, used_end = aligned + capacity;
    if (end > used_end) munmap(reinterpret_cast<void*>(used_end), end - used_end);
    void* memory = reinterpret_cast<void*>(aligned);
    // Only a request: without huge pages the block works as it is.
    madvise(memory, capacity, MADV_HUGEPAGE);
    return memory;
}

void UnmapLargeBlock(void* memory, size_t capacity) {
    if (memory != nullptr) munmap(memory, capacity);
}

void* AllocateBufferBytes(size_t bytes) {
    if (!kExactBlocks && bytes >= kLargeBlockBytes) {
        if (void* memory = MapLargeBlock(bytes)) return memory;
        // A failed mapping is reported like a failed operator new.
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

void ReleaseBufferBytes(void* memory, size_t bytes) noexcept {
    if (memory == nullptr) return;
    if (!kExactBlocks && bytes >= kLargeBlockBytes) UnmapLargeBlock(memory, LargeBlockCapacity(bytes));
    else ::operator delete(memory);
}

}  // namespace platform
