// Whole-area fills and copies: the size from which they stream, the cached
// forms and the choice of form for the bound level.
#include <atomic>
#include <cstring>

#include "blend/cpu.h"
#include "vector/vector_internal.h"

namespace picture::vector_detail {

namespace {

// Used when the processor names no cache: the size this code was first
// tuned with.
constexpr size_t kFallbackStreamingBytes = size_t{8} << 20;

// Below this many pixels the string store's start-up costs more than it saves.
constexpr size_t kStringStorePixels = 512;

std::atomic<size_t> g_streaming_override{0};

size_t MeasuredStreamingBytes() noexcept {
    static const size_t bytes = [] {
        const size_t llc = LastLevelCacheBytes();
        return llc == 0 ? kFallbackStreamingBytes : llc / 4 * 3;
    }();
    return bytes;
}

size_t MeasuredReverseStreamingBytes() noexcept {
    static const size_t bytes = [] {
        const size_t l2 = SecondLevelCacheBytes();
        return l2 == 0 ? kFallbackStreamingBytes / 8 : l2;
    }();
    return bytes;
}

}  // namespace

size_t StreamingBytes() noexcept {
    const size_t o = g_streaming_override.load(std::memory_order_relaxed);
    return o != 0 ? o : MeasuredStreamingBytes();
}

size_t ReverseStreamingBytes() noexcept {
    const size_t o = g_streaming_override.load(std::memory_order_relaxed);
    return o != 0 ? o : MeasuredReverseStreamingBytes();
}

void SetStreamingBytesForTesting(size_t Bytes) noexcept {
    g_streaming_override.store(Bytes, std::memory_order_relaxed);
}

void FillCached(TColor32* Dst, size_t Count, TColor32 Value) noexcept {
#if defined(__x86_64__)
    if (Count >= kStringStorePixels) {
        // The repeated string store writes whole cache lines without reading
        // them first, which a loop of vector stores cannot do through the cache.
        __asm__ volatile("rep stosl" : "+D"(Dst), "+c"(Count) : "a"(Value) : "memory");
        return;
    }
#endif
    for (size_t i = 0; i < Count; ++i) Dst[i] = Value;
}

void FillArea(TColor32* Dst, size_t Count, TColor32 Value, bool Stream) noexcept {
#ifdef VECTOR_X86
    if (Stream) {
        const TBlendLevel level = BoundBlendLevel();
        if (level >= TBlendLevel::AVX512) return FillStreamAVX512(Dst, Count, Value);
        if (level >= TBlendLevel::AVX2) return FillStreamAVX2(Dst, Count, Value);
        if (level >= TBlendLevel::SSE2) return FillStreamSSE2(Dst, Count, Value);
    }
#else
    (void)Stream;
#endif
    FillCached(Dst, Count, Value);
}

void CopyArea(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept {
#ifdef VECTOR_X86
    if (Stream) {
        const TBlendLevel level = BoundBlendLevel();
        if (level >= TBlendLevel::AVX512) return CopyStreamAVX512(Src, Dst, Count);
        if (level >= TBlendLevel::AVX2) return CopyStreamAVX2(Src, Dst, Count);
        if (level >= TBlendLevel::SSE2) return CopyStreamSSE2(Src, Dst, Count);
    }
#else
    (void)Stream;
#endif
    std::memcpy(Dst, Src, Count * sizeof(TColor32));
}

}  // namespace picture::vector_detail
