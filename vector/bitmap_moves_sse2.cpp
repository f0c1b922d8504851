// Whole-bitmap move kernels on SSE2: rows reversed four pixels per shuffle,
// quarter turns through 4 x 4 pixel blocks transposed in registers inside
// 64 x 64 tiles.
#include "vector/vector_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>

namespace picture::vector_detail {

namespace {

inline __m128i Load(const TColor32* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void Store(TColor32* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }
// Pixels 0 1 2 3 -> 3 2 1 0.
inline __m128i Reverse4(__m128i V) { return _mm_shuffle_epi32(V, _MM_SHUFFLE(0, 1, 2, 3)); }

// Rows r0..r3 of a 4 x 4 block become its columns.
inline void Transpose4(__m128i& R0, __m128i& R1, __m128i& R2, __m128i& R3) {
    const __m128i t0 = _mm_unpacklo_epi32(R0, R1), t1 = _mm_unpacklo_epi32(R2, R3);
    const __m128i t2 = _mm_unpackhi_epi32(R0, R1), t3 = _mm_unpackhi_epi32(R2, R3);
    R0 = _mm_unpacklo_epi64(t0, t1);
    R1 = _mm_unpackhi_epi64(t0, t1);
    R2 = _mm_unpacklo_epi64(t2, t3);
    R3 = _mm_unpackhi_epi64(t2, t3);
}

}  // namespace

void ReverseCopySSE2(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept {
    size_t i = 0;
    // Reading forwards and writing backwards keeps the reads a plain
    // ascending stream, which the prefetchers follow best row after row.
    if (Stream) {
        // Streaming stores need 16-byte alignment: the first pixels written
        // (the last of the row) go one by one until the end is aligned.
        for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + Count - i) & 15) != 0; ++i) Dst[Count - 1 - i] = Src[i];
        for (; i + 4 <= Count; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + Count - 4 - i), Reverse4(Load(Src + i)));
        _mm_sfence();
    }
    for (; i + 4 <= Count; i += 4) Store(Dst + Count - 4 - i, Reverse4(Load(Src + i)));
    ReverseCopyPlain(Src + i, Dst, Count - i);
}

void ReverseInPlaceSSE2(TColor32* P, size_t Count) noexcept {
    size_t i = 0, j = Count;
    // Four from each end while the two blocks do not meet.
    for (; i + 8 <= j; i += 4, j -= 4) {
        const __m128i a = Load(P + i), b = Load(P + j - 4);
        Store(P + i, Reverse4(b));
        Store(P + j - 4, Reverse4(a));
    }
    ReverseInPlacePlain(P + i, j - i);
}

void RotateSSE2(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept {
    constexpr int32_t kTile = 64;  // as in the AVX2 form
    const ptrdiff_t w = W, h = H;
    const int32_t w4 = W & ~3, h4 = H & ~3;  // destination rows and columns in whole blocks
    for (int32_t j0 = 0; j0 < w4; j0 += kTile) {
        const int32_t j1 = std::min(j0 + kTile, w4);
        for (int32_t i0 = 0; i0 < h4; i0 += kTile) {
            const int32_t i1 = std::min(i0 + kTile, h4);
            for (ptrdiff_t j = j0; j < j1; j += 4) {
                TColor32* d = Dst + j * h;
                for (ptrdiff_t i = i0; i < i1; i += 4) {
                    __m128i r0, r1, r2, r3;
                    if (Clockwise) {
                        // Destination column i holds source row H - 1 - i.
                        const TColor32* s = Src + (h - 1 - i) * w + j;
                        r0 = Load(s), r1 = Load(s - w), r2 = Load(s - 2 * w), r3 = Load(s - 3 * w);
                        Transpose4(r0, r1, r2, r3);
                    } else {
                        // Destination row j holds source column W - 1 - j, so
                        // the transposed block's rows come out last first.
                        const TColor32* s = Src + i * w + (w - 4 - j);
                        __m128i c0 = Load(s), c1 = Load(s + w), c2 = Load(s + 2 * w), c3 = Load(s + 3 * w);
                        Transpose4(c0, c1, c2, c3);
                        r0 = c3, r1 = c2, r2 = c1, r3 = c0;
                    }
                    Store(d + i, r0);
                    Store(d + h + i, r1);
                    Store(d + 2 * h + i, r2);
                    Store(d + 3 * h + i, r3);
                }
            }
        }
    }
    // The strips that do not fill a block: the last H mod 4 columns of the
    // block rows, then the last W mod 4 rows whole.
    if (h4 < H) RotateRegionPlain(Src, W, H, Dst, Clockwise, 0, w4, h4, H);
    if (w4 < W) RotateRegionPlain(Src, W, H, Dst, Clockwise, w4, W, 0, H);
}

}  // namespace picture::vector_detail
#endif
