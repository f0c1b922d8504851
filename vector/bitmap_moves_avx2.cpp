// Whole-bitmap move kernels on AVX2: rows reversed eight pixels per
// cross-lane permutation, quarter turns through 8 x 8 pixel blocks transposed
// in registers inside square tiles.
#include "vector/vector_internal.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>

namespace picture::vector_detail {

namespace {

inline __m256i Load(const TColor32* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
inline void Store(TColor32* P, __m256i V) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V); }
inline __m256i Reverse8(__m256i V) { return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

// Rows r[0..7] of an 8 x 8 block become its columns.
inline void Transpose8(__m256i (&R)[8]) {
    __m256i t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_epi32(R[k], R[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi32(R[k], R[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
        u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
        u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
        u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        R[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
        R[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    }
}

}  // namespace

void RotateAVX2(const TColor32* Src, int32_t W, int32_t H, TColor32* Dst, bool Clockwise) noexcept {
    // 64 x 64 tiles: 64 source rows of 256 bytes and 64 destination rows of
    // 256 bytes, 32 KB in all, stay in cache while a tile is turned.
    constexpr int32_t kTile = 64;
    const ptrdiff_t w = W, h = H;
    const int32_t w8 = W & ~7, h8 = H & ~7;  // destination rows and columns in whole blocks
    for (int32_t j0 = 0; j0 < w8; j0 += kTile) {
        const int32_t j1 = std::min(j0 + kTile, w8);
        for (int32_t i0 = 0; i0 < h8; i0 += kTile) {
            const int32_t i1 = std::min(i0 + kTile, h8);
            for (ptrdiff_t j = j0; j < j1; j += 8) {
                TColor32* d = Dst + j * h;
                for (ptrdiff_t i = i0; i < i1; i += 8) {
                    __m256i r[8];
                    if (Clockwise) {
                        // Destination column i holds source row H - 1 - i.
                        const TColor32* s = Src + (h - 1 - i) * w + j;
                        for (int k = 0; k < 8; ++k) r[k] = Load(s - k * w);
                        Transpose8(r);
                        for (int k = 0; k < 8; ++k) Store(d + k * h + i, r[k]);
                    } else {
                        // Destination row j holds source column W - 1 - j:
                        // the transposed rows come out last first.
                        const TColor32* s = Src + i * w + (w - 8 - j);
                        for (int k = 0; k < 8; ++k) r[k] = Load(s + k * w);
                        Transpose8(r);
                        for (int k = 0; k < 8; ++k) Store(d + k * h + i, r[7 - k]);
                    }
                }
            }
        }
    }
    if (h8 < H) RotateRegionPlain(Src, W, H, Dst, Clockwise, 0, w8, h8, H);
    if (w8 < W) RotateRegionPlain(Src, W, H, Dst, Clockwise, w8, W, 0, H);
}

void ReverseCopyAVX2(const TColor32* Src, TColor32* Dst, size_t Count, bool Stream) noexcept {
    size_t i = 0;
    // Forwards reads, backwards writes, as in the SSE2 form.
    if (Stream) {
        for (; i < Count && (reinterpret_cast<uintptr_t>(Dst + Count - i) & 31) != 0; ++i) Dst[Count - 1 - i] = Src[i];
        for (; i + 8 <= Count; i += 8)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(Dst + Count - 8 - i), Reverse8(Load(Src + i)));
        _mm_sfence();
    }
    for (; i + 8 <= Count; i += 8) Store(Dst + Count - 8 - i, Reverse8(Load(Src + i)));
    ReverseCopyPlain(Src + i, Dst, Count - i);
}

void ReverseInPlaceAVX2(TColor32* P, size_t Count) noexcept {
    size_t i = 0, j = Count;
    for (; i + 16 <= j; i += 8, j -= 8) {
        const __m256i a = Load(P + i), b = Load(P + j - 8);
        Store(P + i, Reverse8(b));
        Store(P + j - 8, Reverse8(a));
    }
    ReverseInPlacePlain(P + i, j - i);
}

}  // namespace picture::vector_detail
#endif
