// TileTo: stretched drawing onto a device context, one tile of at most
// 1024 x 1024 destination pixels at a time, each resampled into a temporary
// bitmap and copied out with StretchDIBits.
#include "bitmap/bitmap32.h"
#include "compose/transfer.h"
#include "platform/gdi/gdi.h"

namespace picture {

namespace {
constexpr int64_t kTileSize = 1024;
}  // namespace

// The temporary bitmap is not cleared between tiles: a tile of the previous
// tile's size is composed over that tile's result, a tile of a new size over
// the new (zeroed) section. Only the blending and custom modes see it.
void TBitmap32::TileTo(platform::HDC hDst, const TRect& DstRect, const TRect& SrcRect) {
    const int64_t w_total = int64_t{DstRect.Right} - DstRect.Left;
    const int64_t h_total = int64_t{DstRect.Bottom} - DstRect.Top;
    if (w_total <= 0 || h_total <= 0) return;
    const int64_t across = (w_total + kTileSize - 1) / kTileSize;
    const int64_t down = (h_total + kTileSize - 1) / kTileSize;
    TBitmap32 tile;
    for (int64_t j = 0; j < down; ++j) {
        for (int64_t i = 0; i < across; ++i) {
            const int64_t ox = i * kTileSize, oy = j * kTileSize;
            const auto w = static_cast<int32_t>(std::min((i + 1) * kTileSize, w_total) - ox);
            const auto h = static_cast<int32_t>(std::min((j + 1) * kTileSize, h_total) - oy);
            tile.SetSize(w, h);
            // The whole destination rectangle, moved so that this tile's
            // corner lands on the temporary bitmap's (0, 0).
            const TRect moved{static_cast<int32_t>(-ox), static_cast<int32_t>(-oy),
                              static_cast<int32_t>(w_total - ox), static_cast<int32_t>(h_total - oy)};
            StretchTransfer(&tile, moved, TRect{0, 0, w, h}, this, SrcRect, StretchFilter(), DrawMode(),
                            OnPixelCombine);
            platform::StretchDIBits(hDst, static_cast<int32_t>(DstRect.Left + ox), static_cast<int32_t>(DstRect.Top + oy),
                                    w, h, 0, 0, tile.Width(), tile.Height(), tile.Bits(), &tile.BitmapInfo(),
                                    platform::DIB_RGB_COLORS, platform::SRCCOPY);
        }
    }
}

}  // namespace picture
