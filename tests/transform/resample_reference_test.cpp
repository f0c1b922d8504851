// Every resampler against its straightforward reference, bit for bit, at every
// binding level: seeded random cases (every filter, both FullEdge settings,
// enlarging, shrinking, one axis each way, clipped destinations, source
// rectangles inside larger bitmaps, all three draw modes) and real photos.
#include <gtest/gtest.h>

#include "platform/pictures/jpeg_image.h"
#include "stretch_fixture.h"

using namespace stretch_test;

namespace {

std::string CaseText(int n, TStretchFilter f, TRect dr, TRect clip, TRect sr, TDrawMode m) {
    char s[200];
    std::snprintf(s, sizeof s, "case %d filter %d dst (%d,%d,%d,%d) clip (%d,%d,%d,%d) src (%d,%d,%d,%d) mode %d", n,
                  int(f), dr.Left, dr.Top, dr.Right, dr.Bottom, clip.Left, clip.Top, clip.Right, clip.Bottom, sr.Left,
                  sr.Top, sr.Right, sr.Bottom, int(m));
    return s;
}

// A combiner that depends on all three of its inputs.
void Combine(TColor32 F, TColor32& B, TColor32 M) { B = (F ^ (B >> 1)) + M * 0x01010101u; }

}  // namespace

TEST(StretchTransferReference, RandomCasesAtEveryLevel) {
    for (TBlendLevel level : AllLevels()) {
        BlendLevelGuard guard(level);
        SCOPED_TRACE(LevelName(level));
        std::mt19937 rng(20261214);
        auto pick = [&rng](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
        for (int n = 0; n < 1500; ++n) {
            FullEdgeScope edge(n % 2 == 0);
            const TStretchFilter f = kFilters[n % 7];
            auto src = RandomBitmap(pick(1, 24), pick(1, 24), rng);
            TRect sr;
            sr.Left = pick(0, src->Width() - 1);
            sr.Right = pick(sr.Left + 1, src->Width());
            sr.Top = pick(0, src->Height() - 1);
            sr.Bottom = pick(sr.Top + 1, src->Height());
            auto dst = RandomBitmap(pick(1, 40), pick(1, 40), rng);
            TRect dr;
            dr.Left = pick(-8, dst->Width() - 1);
            dr.Right = dr.Left + pick(1, 48);
            dr.Top = pick(-8, dst->Height() - 1);
            dr.Bottom = dr.Top + pick(1, 48);
            if (dr.Right - dr.Left == sr.Right - sr.Left && dr.Bottom - dr.Top == sr.Bottom - sr.Top) ++dr.Right;
            if (n % 3 == 0) dst->SetClipRect(TRect{pick(0, 6), pick(0, 6), dst->Width() - pick(0, 6), dst->Height() - pick(0, 6)});
            const TDrawMode mode = TDrawMode(n % 3);
            src->SetCombineMode(TCombineMode((n / 3) % 2));
            src->SetMasterAlpha(n % 4 == 0 ? 255 : uint32_t(pick(1, 254)));
            const TPixelCombineEvent cb = n % 9 == 8 ? TPixelCombineEvent() : TPixelCombineEvent(Combine);

            auto want = CopyOf(*dst);
            ReferenceStretch(*want, dr, dst->ClipRect(), *src, sr, f, mode, cb);
            StretchTransfer(dst.get(), dr, dst->ClipRect(), src.get(), sr, f, mode, cb);
            ASSERT_EQ(Pixels(*dst), Pixels(*want)) << CaseText(n, f, dr, dst->ClipRect(), sr, mode);
        }
    }
}

// The 640 x 480 photo shrunk, and a crop of it enlarged, with every filter and
// both FullEdge settings; the references are computed once per case and every
// level must give their pixels.
TEST(StretchTransferReference, RealPhotoAtEveryLevel) {
    platform::RegisterJPEGImage();
    TBitmap32 photo;
    photo.LoadFromFile(std::string(PHOTOSTAMP_TESTDATA_DIR) + "/photo-640x480.jpg");
    ASSERT_EQ(photo.Width(), 640);
    struct Case {
        TRect dr, sr;
        int dw, dh;
    };
    const Case cases[] = {
        {{0, 0, 157, 119}, {0, 0, 640, 480}, 157, 119},     // shrink about 4x
        {{-20, -10, 120, 90}, {300, 200, 340, 230}, 100, 80},  // enlarge a crop, clipped at the top left
        {{0, 0, 90, 300}, {100, 0, 400, 120}, 90, 300},       // one axis shrinks, the other grows
        // Whole enlargement factors, whose middle columns repeat: by 2; by 4,
        // clipped; by 8; the same width, three times the height.
        {{0, 0, 160, 120}, {200, 150, 280, 210}, 160, 120},
        {{-13, -6, 187, 154}, {300, 200, 350, 240}, 170, 150},
        {{0, 0, 320, 40}, {10, 10, 50, 15}, 320, 40},
        {{0, 0, 200, 90}, {400, 100, 600, 130}, 200, 90},
        // A shrink by 4 of 520 columns: two blocks of columns and a short last piece.
        {{0, 0, 130, 100}, {60, 40, 580, 440}, 130, 100},
    };
    for (const Case& c : cases) {
        for (bool full : {true, false}) {
            FullEdgeScope edge(full);
            for (TStretchFilter f : kFilters) {
                SCOPED_TRACE(testing::Message() << "filter " << int(f) << " full " << full << " dst " << c.dw << "x" << c.dh);
                std::vector<TColor32> want[2];  // plain, packed (they differ only in the linear mix)
                for (TBlendLevel level : AllLevels()) {
                    BlendLevelGuard guard(level);
                    auto dst = std::make_unique<TBitmap32>();
                    dst->SetSize(c.dw, c.dh);
                    dst->Clear(0xFF102030);
                    const int slot = level == TBlendLevel::Plain ? 0 : 1;
                    if (want[slot].empty()) {
                        auto ref = CopyOf(*dst);
                        ReferenceStretch(*ref, c.dr, ref->ClipRect(), photo, c.sr, f, dmOpaque, {});
                        want[slot] = Pixels(*ref);
                    }
                    StretchTransfer(dst.get(), c.dr, dst->ClipRect(), &photo, c.sr, f, dmOpaque, {});
                    ASSERT_EQ(Pixels(*dst), want[slot]) << LevelName(level);
                }
            }
        }
    }
}
