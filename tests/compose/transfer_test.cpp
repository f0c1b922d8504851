// BlockTransfer: clipping and coordinate mapping as a table, the row routine
// chosen per mode and master alpha, the custom callback, the errors, and
// transfers of a bitmap onto itself.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "compose/transfer.h"
#include "compose_fixture.h"

using namespace picture;
using namespace compose_test;

namespace {

// One clipping case: destination size and clip, source size, the landing point of the source
// rectangle's top-left corner, and the source rectangle, which may be inverted, empty or reach
// outside the source.
struct ClipCase {
    const char* name;
    int32_t dst_w, dst_h;
    TRect clip;
    int32_t src_w, src_h;
    int32_t dst_x, dst_y;
    TRect src_rect;
};

// What an opaque transfer must produce: the source pixel where the mapping
// lands inside the clip, the destination and the source; the old pixel
// elsewhere.
std::vector<TColor32> ExpectedOpaque(const ClipCase& c, const TBitmap32& dst, const TBitmap32& src) {
    // Starts from the destination's current pixels so every pixel the mapping does not reach keeps
    // its old value.
    std::vector<TColor32> out = Pixels(dst);
    for (int32_t y = 0; y < c.dst_h; ++y) {
        for (int32_t x = 0; x < c.dst_w; ++x) {
            if (x < c.clip.Left || x >= c.clip.Right || y < c.clip.Top || y >= c.clip.Bottom) continue;
            // The offset arithmetic runs in 64 bits because the cases put dst_x at INT32_MIN and
            // INT32_MAX; with x 0, dst_x INT32_MAX and Left -5, sx is -2147483652, outside every
            // range, where 32-bit subtraction would overflow.
            const int64_t sx = int64_t{x} - c.dst_x + c.src_rect.Left;
            const int64_t sy = int64_t{y} - c.dst_y + c.src_rect.Top;
            // Drops destination pixels whose source point falls outside the source rectangle; an
            // inverted rectangle such as (5, 5, 2, 2) admits no sx at all, so nothing is copied.
            if (sx < c.src_rect.Left || sx >= c.src_rect.Right || sy < c.src_rect.Top || sy >= c.src_rect.Bottom)
                continue;
            // A separate test against the source's own size, since the source rectangle may reach
            // past it, as in (-10, -10, 50, 50) on a 60 x 60 source.
            if (sx < 0 || sy < 0 || sx >= c.src_w || sy >= c.src_h) continue;
            // Pixels are stored row-major, so (x, y) sits at y * width + x.
            out[size_t(y) * c.dst_w + x] = src.GetPixel(int32_t(sx), int32_t(sy));
        }
    }
    return out;
}

// Compares BlockTransfer in dmOpaque mode with the plain per-pixel model above, so any shift of
// the picture under clipping shows as a mismatch.
TEST(BlockTransfer, ClipsAndMapsWithoutShiftingThePicture) {
    // Example, "negative origin": dst_x -20 and dst_y -10 put source (20, 10) at destination (0,
    // 0), skipping the first 20 columns and 10 rows.
    const ClipCase cases[] = {
        {"inside", 20, 20, {0, 0, 20, 20}, 5, 5, 3, 4, {0, 0, 5, 5}},
        {"negative origin skips source columns and rows", 30, 30, {0, 0, 30, 30}, 40, 25, -20, -10, {0, 0, 40, 25}},
        {"source larger than destination", 10, 8, {0, 0, 10, 8}, 30, 30, -5, -5, {0, 0, 30, 30}},
        {"small clip rectangle", 40, 40, {10, 10, 20, 20}, 40, 40, 0, 0, {0, 0, 40, 40}},
        {"clip beyond the destination", 12, 12, {-5, -5, 100, 100}, 20, 20, -3, 2, {0, 0, 20, 20}},
        {"source rectangle reaching outside the source", 200, 200, {0, 0, 200, 200}, 60, 60, 100, 100,
         {-10, -10, 50, 50}},
        {"source rectangle inside the source", 20, 20, {0, 0, 20, 20}, 20, 20, 2, 3, {4, 5, 9, 7}},
        {"source rectangle outside the source", 20, 20, {0, 0, 20, 20}, 10, 10, 0, 0, {12, 0, 20, 5}},
        {"inverted source rectangle", 20, 20, {0, 0, 20, 20}, 10, 10, 0, 0, {5, 5, 2, 2}},
        {"empty clip", 20, 20, {5, 5, 5, 9}, 10, 10, 0, 0, {0, 0, 10, 10}},
        {"lands right of the destination", 20, 20, {0, 0, 20, 20}, 10, 10, 20, 0, {0, 0, 10, 10}},
        {"offset near the largest integer", 20, 20, {0, 0, 20, 20}, 10, 10, INT32_MAX, 0, {-5, 0, 10, 10}},
        {"offset near the smallest integer", 20, 20, {0, 0, 20, 20}, 10, 10, INT32_MIN, INT32_MIN, {5, 5, 10, 10}},
        {"source rectangle at the integer limits", 20, 20, {0, 0, 20, 20}, 10, 10, 0, 0,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dst = MakeBitmap(c.dst_w, c.dst_h, 1);
        auto src = MakeBitmap(c.src_w, c.src_h, 2);
        // The expectation is taken before the transfer, which changes dst in place.
        const auto want = ExpectedOpaque(c, *dst, *src);
        BlockTransfer(dst.get(), c.dst_x, c.dst_y, c.clip, src.get(), c.src_rect, dmOpaque, nullptr);
        EXPECT_EQ(Pixels(*dst), want);
    }
}

// The second transfer lands the rectangle's corner (-10, -10) at (100, 100), so source (0, 0)
// appears at (110, 110) and source (49, 49) at (159, 159); (160, 160) would need source column 50,
// which is the rectangle's Right, so it stays untouched.
TEST(BlockTransfer, DocumentedLandingPoints) {
    auto dst = MakeBitmap(200, 200, 1);
    auto src = MakeBitmap(60, 60, 2);
    BlockTransfer(dst.get(), -20, -10, dst->ClipRect(), src.get(), src->BoundsRect(), dmOpaque, nullptr);
    EXPECT_EQ(dst->GetPixel(0, 0), src->GetPixel(20, 10));
    BlockTransfer(dst.get(), 100, 100, dst->ClipRect(), src.get(), TRect{-10, -10, 50, 50}, dmOpaque, nullptr);
    EXPECT_EQ(dst->GetPixel(110, 110), src->GetPixel(0, 0));
    EXPECT_EQ(dst->GetPixel(159, 159), src->GetPixel(49, 49));
    EXPECT_EQ(dst->GetPixel(160, 160), PatternPixel(160, 160, 1));
}

// An alpha byte of 0 would make any blend leave the destination alone, so finding 0x00123456 shows
// opaque mode writes all four bytes.
TEST(BlockTransfer, OpaqueCopiesAlphaToo) {
    auto dst = MakeBitmap(4, 4, 1);
    TBitmap32 src;
    src.SetSize(2, 2);
    src.Clear(0x00123456);
    BlockTransfer(dst.get(), 1, 1, dst->ClipRect(), &src, src.BoundsRect(), dmOpaque, nullptr);
    EXPECT_EQ(dst->GetPixel(1, 1), 0x00123456u);
    EXPECT_EQ(dst->GetPixel(2, 2), 0x00123456u);
}

TEST(BlockTransfer, ReportsNilOrEmptyBitmaps) {
    auto bmp = MakeBitmap(4, 4, 1);
    TBitmap32 empty;
    // Returns the ETransformError text, or "no error" when the call returns; other exception types
    // pass through.
    auto message = [](auto call) {
        try {
            call();
        } catch (const ETransformError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const TRect r{0, 0, 4, 4};
    EXPECT_EQ(message([&] { BlockTransfer(nullptr, 0, 0, r, bmp.get(), r, dmOpaque, nullptr); }),
              "Destination bitmap is nil or empty");
    EXPECT_EQ(message([&] { BlockTransfer(&empty, 0, 0, r, bmp.get(), r, dmBlend, nullptr); }),
              "Destination bitmap is nil or empty");
    EXPECT_EQ(message([&] { BlockTransfer(bmp.get(), 0, 0, r, nullptr, r, dmOpaque, nullptr); }),
              "Source bitmap is nil or empty");
    // An empty source returns before the destination is looked at.
    EXPECT_EQ(message([&] { BlockTransfer(nullptr, 0, 0, r, &empty, r, dmOpaque, nullptr); }), "no error");
    // Unlike BlockTransfer, which just returns on an empty source, the check itself reports the
    // empty source.
    EXPECT_EQ(message([&] { CheckTransferBitmaps(bmp.get(), &empty); }), "Source bitmap is nil or empty");
    EXPECT_EQ(message([&] { CheckTransferBitmaps(bmp.get(), bmp.get()); }), "no error");
}

// dmBlend takes BLEND_LINE at master alpha 255 and above (unsigned), the Ex
// row form below, nothing at 0; the element follows the source's CombineMode.
TEST(BlockTransfer, BlendPicksTheRowRoutineByMasterAlphaAndCombineMode) {
    // table 0 expects BLEND_LINE, 1 BLEND_LINE_EX, -1 no row call.
    struct Case {
        uint32_t master;
        TCombineMode mode;
        int table;  // -1: no call
    };
    // Master alpha 300 still selects table 0, as the choice is a test of 255 or above; 0 selects
    // nothing for either combine mode.
    const Case cases[] = {{0, cmBlend, -1},   {1, cmBlend, 1},   {254, cmBlend, 1}, {255, cmBlend, 0},
                          {300, cmBlend, 0},  {0, cmMerge, -1},  {80, cmMerge, 1},  {255, cmMerge, 0},
                          {300, cmMerge, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << " mode " << int(c.mode));
        auto dst = MakeBitmap(30, 20, 1);
        auto src = MakeBitmap(12, 7, 2);
        src->SetMasterAlpha(c.master);
        src->SetCombineMode(c.mode);
        // The same rows blended by the bound routine directly.
        auto expected = MakeBitmap(30, 20, 1);
        // The reference rows are blended through the bound routines before the recorder is
        // created; made after it, these calls would be recorded too and the count of 7 would fail.
        if (c.table >= 0) {
            for (int y = 0; y < 7; ++y) {
                if (c.table == 0)
                    BLEND_LINE[c.mode](src->ScanLine(y), expected->PixelPtr(5, 3 + y), 12);
                else
                    BLEND_LINE_EX[c.mode](src->ScanLine(y), expected->PixelPtr(5, 3 + y), 12, c.master);
            }
        }
        // The recorder swaps the global row tables for its lifetime and restores them when it goes
        // out of scope at the end of each iteration, including through the continue.
        RowRecorder recorder;
        // At (5, 3) the 12 x 7 source fits the 30 x 20 destination whole, so each of the 7 rows
        // gives one call of 12 pixels.
        BlockTransfer(dst.get(), 5, 3, dst->ClipRect(), src.get(), src->BoundsRect(), dmBlend, nullptr);
        EXPECT_EQ(Pixels(*dst), Pixels(*expected));
        if (c.table < 0) {
            EXPECT_TRUE(recorder.calls.empty());
            continue;
        }
        ASSERT_EQ(recorder.calls.size(), 7u);
        for (const auto& call : recorder.calls) {
            EXPECT_EQ(call.table, c.table);
            EXPECT_EQ(call.mode, int(c.mode));
            EXPECT_EQ(call.count, 12);
            // Only the Ex form receives a master alpha; Line records 0 for it.
            if (c.table == 1) {
                EXPECT_EQ(call.master, c.master);
            }
        }
    }
}

// Runs at master alpha 0 as well, where dmBlend would draw nothing, to show dmCustom still calls
// the callback for every pixel.
TEST(BlockTransfer, CustomCallsTheCallbackOncePerPixelInRowOrder) {
    for (uint32_t master : {0u, 80u, 255u}) {
        auto dst = MakeBitmap(10, 10, 1);
        auto src = MakeBitmap(6, 6, 2);
        src->SetMasterAlpha(master);
        struct Seen {
            TColor32 f;
            TColor32* b;
            TColor32 m;
        };
        std::vector<Seen> seen;
        // The callback receives the source pixel, a reference to the destination pixel and the
        // master alpha; writing ~F makes its effect visible in dst.
        TPixelCombineEvent callback = [&](TColor32 F, TColor32& B, TColor32 M) {
            seen.push_back({F, &B, M});
            B = ~F;
        };
        // Landing at (7, -2) with clip right 9 leaves two columns, 7 and 8; rows -2 and -1 fall
        // above the clip, so rows 0 to 3 remain: 2 x 4 = 8 calls.
        BlockTransfer(dst.get(), 7, -2, TRect{0, 0, 9, 10}, src.get(), src->BoundsRect(), dmCustom, callback);
        // Clipped to x 7..8, y 0..3: source columns 0..1, rows 2..5.
        ASSERT_EQ(seen.size(), 8u);
        size_t k = 0;
        // k walks the calls in row order: rows outer, columns inner, left to right.
        for (int y = 0; y < 4; ++y) {
            for (int x = 7; x < 9; ++x, ++k) {
                EXPECT_EQ(seen[k].f, src->GetPixel(x - 7, y + 2));
                // The reference points into the destination bitmap itself, so the callback writes
                // in place.
                EXPECT_EQ(seen[k].b, dst->PixelPtr(x, y));
                EXPECT_EQ(seen[k].m, master);
                EXPECT_EQ(dst->GetPixel(x, y), ~src->GetPixel(x - 7, y + 2));
            }
        }
    }
}

TEST(BlockTransfer, CallbackErrorKeepsFinishedRowsAndPropagates) {
    auto dst = MakeBitmap(10, 10, 1);
    auto src = MakeBitmap(4, 4, 2);
    int calls = 0;
    // Calls 1 to 4 cover row 0 and calls 5 and 6 pixels (0, 1) and (1, 1), so the seventh call, at
    // (2, 1), throws before writing.
    TPixelCombineEvent callback = [&](TColor32 F, TColor32& B, TColor32) {
        if (++calls == 7) throw std::runtime_error("callback failed");
        B = F;
    };
    EXPECT_THROW(BlockTransfer(dst.get(), 0, 0, dst->ClipRect(), src.get(), src->BoundsRect(), dmCustom, callback),
                 std::runtime_error);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->GetPixel(x, 0), src->GetPixel(x, 0));  // first row done
    EXPECT_EQ(dst->GetPixel(1, 1), src->GetPixel(1, 1));
    EXPECT_EQ(dst->GetPixel(2, 1), PatternPixel(2, 1, 1));  // the failing pixel and after: untouched
    // Row 2 is never reached, so it keeps the original pattern.
    EXPECT_EQ(dst->GetPixel(0, 2), PatternPixel(0, 2, 1));
}

// A bitmap drawn onto itself gives the picture as it was before the call, for
// every direction of overlap and every mode.
TEST(BlockTransfer, SelfTransferReadsTheOriginalPicture) {
    struct Shift {
        int32_t dx, dy;
    };
    // Shifts in each direction of overlap, two larger than 256 pixels along the 700-pixel rows,
    // and (0, 0), where the source and destination coincide.
    const Shift shifts[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {3, 2}, {-2, -3}, {300, 0}, {-257, 0}, {0, 0}};
    // The result depends on both F and B, so reading a pixel already overwritten during the
    // transfer would change the output.
    TPixelCombineEvent callback = [](TColor32 F, TColor32& B, TColor32 M) { B = (F ^ B) + M; };
    for (TDrawMode mode : {dmOpaque, dmBlend, dmCustom}) {
        for (TCombineMode combine : {cmBlend, cmMerge}) {
            for (uint32_t master : {255u, 80u}) {
                for (const auto& s : shifts) {
                    SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " combine " << int(combine)
                                                    << " master " << master << " shift " << s.dx << "," << s.dy);
                    auto bmp = MakeBitmap(700, 6, 3);
                    auto original = MakeBitmap(700, 6, 3);
                    // Both copies get the same combine mode and master alpha, since the transfer
                    // reads these from the source bitmap.
                    for (TBitmap32* b : {bmp.get(), original.get()}) {
                        b->SetCombineMode(combine);
                        b->SetMasterAlpha(master);
                    }
                    // want receives the same transfer from a separate, unchanged copy, which is
                    // the result a self transfer must match.
                    auto want = MakeBitmap(700, 6, 3);
                    BlockTransfer(want.get(), s.dx, s.dy, want->ClipRect(), original.get(), original->BoundsRect(),
                                  mode, callback);
                    BlockTransfer(bmp.get(), s.dx, s.dy, bmp->ClipRect(), bmp.get(), bmp->BoundsRect(), mode,
                                  callback);
                    ASSERT_EQ(Pixels(*bmp), Pixels(*want));
                }
            }
        }
    }
}

// Copying row by row from the top would pass row 0 down into every row; the expected result is
// each row y holding the original row y - 1, with row 0 untouched.
TEST(BlockTransfer, SelfCopyOneRowDownShiftsThePicture) {
    auto bmp = MakeBitmap(5, 4, 4);
    bmp->Draw(0, 1, bmp.get());
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(bmp->GetPixel(x, 0), PatternPixel(x, 0, 4));
        for (int y = 1; y < 4; ++y) EXPECT_EQ(bmp->GetPixel(x, y), PatternPixel(x, y - 1, 4)) << x << "," << y;
    }
}

}  // namespace
