// Large blocks of memory straight from the system, backed by huge pages
// where the system offers them.
//
// Fresh memory costs a page fault on the first touch of every page, and on a
// virtual machine a fault costs far more than clearing the page: a 12 MP
// photo's file, its section and its encoded copy would take thousands of
// them. A block of kLargeBlockBytes or more is therefore mapped on its own,
// 2 MiB aligned and rounded up to whole 2 MiB pages, and marked for huge
// pages, so each 2 MiB costs one fault. The rounding wastes at most half of
// a block of 1 to 2 MiB and less of larger ones.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kLargeBlockBytes = size_t{1} << 20;

// True in builds under AddressSanitizer, which must see every block come
// from its own heap with exactly the size asked for.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kExactBlocks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kExactBlocks = true;
#else
inline constexpr bool kExactBlocks = false;
#endif
#else
inline constexpr bool kExactBlocks = false;
#endif

// The bytes a large block of `bytes` takes: whole huge pages.
constexpr size_t LargeBlockCapacity(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

// A zeroed block of LargeBlockCapacity(bytes) bytes, 2 MiB aligned, or
// nullptr when the system has no room (or bytes is 0 or too large to round).
void* MapLargeBlock(size_t bytes);

// Gives back a block from MapLargeBlock with its capacity.
void UnmapLargeBlock(void* memory, size_t capacity);

}  // namespace platform
