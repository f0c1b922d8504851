// The Draw and DrawTo forms: what they hand to the transfer, when they notify,
// the program's overlay merge, the same-size stretched path and its checks,
// and the device-context forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blend/level_guard.h"
#include "compose/transfer.h"
#include "compose_fixture.h"

using namespace picture;
using namespace compose_test;

namespace {

std::string TransformErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ETransformError& e) {
        return e.what();
    }
    return "no error";
}

// The overlay merge of the program: 300 x 130 at (150, 162), dmBlend, master
// alpha 80, onto a 640 x 480 photo and onto a smaller one.
TEST(Draw, OverlayMergeBlendsOnlyTheCoveredRowsOnce) {
    struct Case {
        int32_t photo_w, photo_h;
    };
    for (const Case c : {Case{640, 480}, Case{400, 200}}) {
        SCOPED_TRACE(c.photo_w);
        auto photo = MakeBitmap(c.photo_w, c.photo_h, 5);
        auto overlay = MakeBitmap(300, 130, 6);
        overlay->SetDrawMode(dmBlend);
        overlay->SetMasterAlpha(80);
        ChangeCounter changes(*photo);
        photo->Draw(150, 162, overlay.get());
        EXPECT_EQ(changes.count, 1);
        for (int32_t y = 0; y < c.photo_h; ++y) {
            for (int32_t x = 0; x < c.photo_w; ++x) {
                TColor32 want = PatternPixel(x, y, 5);
                if (x >= 150 && x < 450 && y >= 162 && y < 292) BlendLineEx(overlay->PixelPtr(x - 150, y - 162), &want, 1, 80);
                ASSERT_EQ(photo->GetPixel(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST(Draw, OpaqueRedOverlayAtMasterAlpha80) {
    TBitmap32 photo, overlay;
    photo.SetSize(640, 480);
    photo.Clear(0xFF808080);
    overlay.SetSize(300, 130);
    overlay.Clear(0xFFFF0000);
    overlay.SetDrawMode(dmBlend);
    overlay.SetMasterAlpha(80);
    photo.Draw(150, 162, &overlay);
    // The colour bytes of both forms agree here; the alpha byte tells them apart.
    const TColor32 want = MMX_ACTIVE ? 0xFFA85858 : 0x00A85858;
    EXPECT_EQ(photo.GetPixel(150, 162), want);
    EXPECT_EQ(photo.GetPixel(449, 291), want);
    EXPECT_EQ(photo.GetPixel(149, 162), 0xFF808080u);
    EXPECT_EQ(photo.GetPixel(450, 291), 0xFF808080u);
    EXPECT_EQ(photo.GetPixel(150, 292), 0xFF808080u);
}

TEST(Draw, NotifiesTheDestinationOnlyWhenBothBitmapsHavePixels) {
    auto dst = MakeBitmap(10, 10, 1);
    auto src = MakeBitmap(4, 4, 2);
    TBitmap32 empty;
    ChangeCounter changes(*dst);
    dst->Draw(0, 0, nullptr);
    dst->Draw(0, 0, TRect{0, 0, 2, 2}, nullptr);
    dst->Draw(TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, static_cast<TBitmap32*>(nullptr));
    dst->Draw(0, 0, &empty);
    empty.DrawTo(dst.get());
    src->DrawTo(&empty);
    src->DrawTo(static_cast<TBitmap32*>(nullptr));
    src->DrawTo(&empty, TRect{0, 0, 4, 4});
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(Pixels(*dst), Pixels(*MakeBitmap(10, 10, 1)));

    // Nothing left after clipping: still one change (master alpha 0: the
    // table below).
    src->DrawTo(dst.get(), 50, 50);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(Pixels(*dst), Pixels(*MakeBitmap(10, 10, 1)));
}

// Two draw-mode rules every drawing path keeps, in one table: a blend at
// master alpha 0 leaves every pixel as it was, and dmCustom without a
// callback is the opaque copy (master alpha ignored); the bitmap's forms
// still signal one change each (the block transfer itself signals none). Paths: Draw at a position, the block transfer itself, DrawTo a
// rectangle of the same size, and DrawTo a larger rectangle through every
// stretch filter; at every blend binding level.
TEST(DrawModes, MasterAlphaZeroDrawsNothingAndCustomWithoutCallbackCopies) {
    struct Path {
        std::string name;
        int32_t src_w, src_h;
        TStretchFilter filter;
        std::function<void(TBitmap32& dst, TBitmap32& src)> draw;
        int changes = 1;  // per drawing
    };
    std::vector<Path> paths = {
        {"Draw at a position", 4, 4, sfNearest, [](TBitmap32& d, TBitmap32& s) { d.Draw(1, 1, &s); }},
        {"BlockTransfer", 5, 5, sfNearest,
         [](TBitmap32& d, TBitmap32& s) {
             BlockTransfer(&d, 2, 1, d.ClipRect(), &s, s.BoundsRect(), s.DrawMode(), s.OnPixelCombine);
         },
         0},
        {"DrawTo the same size", 8, 8, sfNearest, [](TBitmap32& d, TBitmap32& s) { s.DrawTo(&d, TRect{0, 0, 8, 8}); }},
    };
    for (TStretchFilter f : {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell})
        paths.push_back({"stretched, filter " + std::to_string(int(f)), 5, 5, f,
                         [](TBitmap32& d, TBitmap32& s) { s.DrawTo(&d, TRect{0, 0, 9, 7}); }});
    std::vector<TBlendLevel> levels{TBlendLevel::Plain};
    for (auto l : PackedLevels()) levels.push_back(l);
    for (TBlendLevel level : levels) {
        BlendLevelGuard guard(level);
        for (const Path& p : paths) {
            SCOPED_TRACE(LevelName(level) + " " + p.name);
            auto src = MakeBitmap(p.src_w, p.src_h, 2);
            src->SetStretchFilter(p.filter);
            src->SetMasterAlpha(0);
            // Master alpha 0: nothing drawn, one change.
            auto dst = MakeBitmap(10, 10, 1);
            ChangeCounter changes(*dst);
            src->SetDrawMode(dmBlend);
            p.draw(*dst, *src);
            EXPECT_EQ(Pixels(*dst), Pixels(*MakeBitmap(10, 10, 1)));
            EXPECT_EQ(changes.count, p.changes);
            // dmCustom without a callback: the opaque copy.
            src->SetDrawMode(dmCustom);
            p.draw(*dst, *src);
            EXPECT_EQ(changes.count, 2 * p.changes);
            auto opaque = MakeBitmap(10, 10, 1);
            src->SetDrawMode(dmOpaque);
            p.draw(*opaque, *src);
            EXPECT_EQ(Pixels(*dst), Pixels(*opaque));
            EXPECT_NE(Pixels(*dst), Pixels(*MakeBitmap(10, 10, 1)));
        }
    }
}

TEST(Draw, FormsHandOnTheSourceRectangleAndClip) {
    auto src = MakeBitmap(20, 20, 2);
    auto a = MakeBitmap(30, 30, 1);
    auto b = MakeBitmap(30, 30, 1);
    a->SetClipRect(TRect{10, 10, 20, 20});
    b->SetClipRect(TRect{10, 10, 20, 20});
    a->Draw(5, 6, TRect{2, 3, 15, 18}, src.get());
    BlockTransfer(b.get(), 5, 6, b->ClipRect(), src.get(), TRect{2, 3, 15, 18}, dmOpaque, nullptr);
    EXPECT_EQ(Pixels(*a), Pixels(*b));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (x < 10 || x >= 20 || y < 10 || y >= 20) {
                ASSERT_EQ(a->GetPixel(x, y), PatternPixel(x, y, 1));
            }
}

TEST(Draw, CustomCallbackErrorSendsNoChange) {
    auto dst = MakeBitmap(10, 10, 1);
    auto src = MakeBitmap(4, 4, 2);
    src->SetDrawMode(dmCustom);
    src->OnPixelCombine = [](TColor32, TColor32&, TColor32) { throw std::runtime_error("no"); };
    ChangeCounter changes(*dst);
    EXPECT_THROW(dst->Draw(0, 0, src.get()), std::runtime_error);
    EXPECT_EQ(changes.count, 0);
}

// Equal rectangle sizes take the row transfer over the clipped rectangle.
TEST(StretchTransfer, SameSizeRunsTheRowTransferOverTheClip) {
    auto src = MakeBitmap(40, 30, 2);
    for (TStretchFilter filter : {sfNearest, sfLinear, sfLanczos}) {
        auto dst = MakeBitmap(50, 50, 1);
        dst->SetClipRect(TRect{0, 5, 45, 50});
        src->SetStretchFilter(filter);
        ChangeCounter changes(*dst);
        // Destination rectangle (-5, 0)-(15, 10) from source (10, 12)-(30, 22).
        dst->Draw(TRect{-5, 0, 15, 10}, TRect{10, 12, 30, 22}, src.get());
        EXPECT_EQ(changes.count, 1);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                const bool inside = x < 15 && y >= 5 && y < 10;
                const TColor32 want = inside ? src->GetPixel(x + 15, y + 12) : PatternPixel(x, y, 1);
                ASSERT_EQ(dst->GetPixel(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST(StretchTransfer, ChecksAndErrors) {
    auto src = MakeBitmap(10, 10, 2);
    auto dst = MakeBitmap(20, 20, 1);
    TBitmap32 empty;
    const TPixelCombineEvent none;
    auto call = [&](TBitmap32* d, TRect dr, TBitmap32* s, TRect sr) {
        return TransformErrorOf([&] { StretchTransfer(d, dr, d ? d->ClipRect() : TRect{}, s, sr, sfNearest, dmOpaque, none); });
    };
    EXPECT_EQ(call(dst.get(), {0, 0, 10, 10}, &empty, {0, 0, 10, 10}), "no error");
    EXPECT_EQ(call(&empty, {0, 0, 10, 10}, src.get(), {0, 0, 10, 10}), "Destination bitmap is nil or empty");
    EXPECT_EQ(call(dst.get(), {0, 0, 10, 10}, nullptr, {0, 0, 10, 10}), "Source bitmap is nil or empty");
    EXPECT_EQ(call(dst.get(), {0, 0, 11, 10}, src.get(), {-1, 0, 10, 10}), "Source rectangle is invalid");
    EXPECT_EQ(call(dst.get(), {0, 0, 10, 11}, src.get(), {0, 0, 10, 11}), "Source rectangle is invalid");
    EXPECT_EQ(call(dst.get(), {0, 0, 10, 10}, src.get(), {5, 5, 5, 10}), "no error");    // empty source rectangle
    EXPECT_EQ(call(dst.get(), {30, 30, 40, 40}, src.get(), {0, 0, 10, 10}), "no error");  // clipped away
    EXPECT_EQ(Pixels(*dst), Pixels(*MakeBitmap(20, 20, 1)));
    // Different sizes go to the resamplers.
    EXPECT_EQ(call(dst.get(), {0, 0, 20, 20}, src.get(), {0, 0, 10, 10}), "no error");

    // Through DrawTo: the error propagates and no change is sent.
    ChangeCounter changes(*dst);
    EXPECT_THROW(src->DrawTo(dst.get(), TRect{0, 0, 5, 5}, TRect{0, 0, 11, 5}), ETransformError);
    EXPECT_EQ(changes.count, 0);
}

// Device contexts: to one with StretchDIBits (no notification), from one into
// the bitmap's own DC with StretchBlt (one notification).
TEST(Draw, DeviceContextForms) {
    auto src = MakeBitmap(6, 5, 2);
    auto target = MakeBitmap(20, 20, 1);
    ChangeCounter target_changes(*target);
    src->DrawTo(target->DC(), 3, 4);
    EXPECT_EQ(target_changes.count, 0);
    EXPECT_EQ(target->GetPixel(3, 4), src->GetPixel(0, 0));
    EXPECT_EQ(target->GetPixel(8, 8), src->GetPixel(5, 4));
    EXPECT_EQ(target->GetPixel(9, 8), PatternPixel(9, 8, 1));

    src->DrawTo(target->DC(), TRect{10, 10, 12, 12}, TRect{1, 1, 3, 3});
    EXPECT_EQ(target->GetPixel(10, 10), src->GetPixel(1, 1));
    EXPECT_EQ(target->GetPixel(11, 11), src->GetPixel(2, 2));
    EXPECT_EQ(target_changes.count, 0);

    auto receiver = MakeBitmap(10, 10, 7);
    ChangeCounter receiver_changes(*receiver);
    receiver->Draw(TRect{2, 2, 4, 4}, TRect{0, 0, 2, 2}, src->DC());
    EXPECT_EQ(receiver_changes.count, 1);
    EXPECT_EQ(receiver->GetPixel(2, 2), src->GetPixel(0, 0));
    EXPECT_EQ(receiver->GetPixel(3, 3), src->GetPixel(1, 1));
    EXPECT_EQ(receiver->GetPixel(4, 4), PatternPixel(4, 4, 7));

    TBitmap32 empty;
    ChangeCounter empty_changes(empty);
    empty.Draw(TRect{0, 0, 2, 2}, TRect{0, 0, 2, 2}, src->DC());
    empty.DrawTo(target->DC(), 0, 0);
    EXPECT_EQ(empty_changes.count, 0);
}

}  // namespace
