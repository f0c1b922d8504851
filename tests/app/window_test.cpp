// The Qt window on Qt's offscreen platform: controls from the window
// definition, clicking each button, views following their bitmaps, the
// scroll box, the overlay view's recomposition and the message boxes; the
// photo chosen by path, drop and Ctrl+O, save as, the layout at other sizes,
// the icon and the command line.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDropEvent>
#include <QFontInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "app/common/startup.h"
#include "app/window/qt_arguments.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"
#include "platform/gdi/gdi.h"
#include "support.h"

namespace {

using apptest::TempDir;
using apptest::TestData;

// One message box as the user saw it.
struct SeenBox {
    // Taken from the box before it is closed.
    QString title;
    QString text;
    // Lets tests tell error boxes (Critical) from plain notices (NoIcon).
    QMessageBox::Icon icon;
};

// Closes every message box that opens (with OK) and records it.
class BoxCloser {
public:
    // Polls every 10 ms; a Qt timer also fires inside a message box's own modal loop, so a box
    // opened by a click is recorded and closed while that click is still being handled, and the
    // test goes on without a user.
    BoxCloser() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back({box->windowTitle(), box->text(), box->icon()});
                // Clicking OK ends the modal loop, so the next poll sees no box, and the same box
                // is recorded only once.
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    QTimer timer_;
};

// Members are built in declaration order: the temporary drive and the user interface must exist
// before the form that uses them, and the form before the Qt window that shows it. They are
// destroyed in reverse, so the box closer stops first and the drive goes last.
struct WindowFixture {
    TempDir drive;
    app::QtUserInterface ui{"photostamp"};
    // The form looks for its photo, mychildren.JPG, in this temporary folder, so each test starts
    // without one.
    app::TForm1 form{ui, drive.path()};
    app::TQtForm1 window{form};
    BoxCloser boxes;

    WindowFixture() {
        window.show();
        // Showing posts layout and paint events, which are handled here before any check.
        Settle();
    }
    static void Settle() {
        // A few rounds, so that events posted while earlier events were handled, such as a repaint
        // after a layout, are also processed.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    void Click(QPushButton* button) {
        // The click is handled at once; boxes it opens are closed by BoxCloser, and Settle drains
        // what follows.
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
};

// Compares every control against the window definition at the window's start size.
TEST(Window, ControlsFollowTheWindowDefinition) {
    WindowFixture f;
    EXPECT_EQ(f.window.windowTitle(), "Form1");
    EXPECT_EQ(f.window.size(), QSize(775, 609));
    for (const auto& def : app::kWindowDefinition) {
        // The form entry is the window itself and is checked through its title and size above.
        if (def.kind == app::ControlKind::Form) continue;
        // Controls are looked up by object name, so each widget carries the definition's name.
        auto* widget = f.window.findChild<QWidget*>(QString::fromUtf8(def.name.data(), def.name.size()));
        ASSERT_NE(widget, nullptr) << def.name;
        EXPECT_EQ(widget->geometry(), QRect(def.left, def.top, def.width, def.height)) << def.name;
        if (def.kind == app::ControlKind::Button) {
            EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(),
                      QString::fromUtf8(def.caption.data(), def.caption.size()));
        }
    }
    // The overlay view shows the stored picture: red letters on black.
    const QImage overlay = f.window.Image322->grab().toImage();
    EXPECT_EQ(overlay.pixelColor(0, 0), QColor(0, 0, 0));
    // One of two nearby points is checked, so either lands on a red letter stroke.
    EXPECT_EQ(overlay.pixelColor(50, 60).red() > 200 || overlay.pixelColor(40, 60).red() > 200, true);
    // The photo view shows the window colour only.
    EXPECT_EQ(f.window.Image321->grab().toImage().pixelColor(10, 10), QColor(240, 240, 240));

    // Tab order: write, save, load, scroll box, merge, overlay view, keyed merge.
    QWidget* expected[] = {f.window.BtnWrite, f.window.BtnSave, f.window.BtnLoad, f.window.ScrollBox1,
                           f.window.BtnImageMerge, f.window.Image322, f.window.BtnTransfer};
    // Walks the whole focus chain from the first button until it comes back round, keeping only
    // the listed widgets, so other focusable widgets between them do not affect the order
    // compared.
    std::vector<QWidget*> chain;
    QWidget* w = expected[0];
    do {
        if (std::find(std::begin(expected), std::end(expected), w) != std::end(expected)) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != expected[0]);
    EXPECT_EQ(chain, std::vector<QWidget*>(std::begin(expected), std::end(expected)));

    // Hangul captions come from an installed Korean face.
    const QStringList families = f.window.font().families();
    // The window font lists the Korean face among its families, while a button's resolved font is
    // checked separately.
    EXPECT_TRUE(families.contains("NanumGothic"));
    EXPECT_EQ(f.window.font().pixelSize(), 11);
    EXPECT_EQ(QFontInfo(f.window.BtnLoad->font()).family(), "Liberation Sans");
}

TEST(Window, ButtonsRunTheCommandsAndViewsFollowTheirBitmaps) {
    WindowFixture f;
    // Loading always reads mychildren.JPG from the form's folder, so the test photo is copied in
    // under that name.
    apptest::CopyFile(TestData("progressive-1280x1024.jpg"), f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    EXPECT_TRUE(f.boxes.seen.empty());
    // The photo view takes the bitmap's size, 1280 by 1024, larger than the scroll box, so both
    // scroll bars appear.
    EXPECT_EQ(f.window.Image321->size(), QSize(1280, 1024));
    EXPECT_TRUE(f.window.ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(f.window.ScrollBox1->verticalScrollBar()->isVisible());

    // What the widget shows is the photo bitmap, unchanged.
    const QImage shown = f.window.Image321->grab().toImage();
    const auto& photo = *f.form.Photo();
    // Only the low 24 bits are compared, since the grabbed widget and the bitmap may differ in
    // alpha.
    for (QPoint p : {QPoint(0, 0), QPoint(640, 512), QPoint(1279, 1023)})
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, photo.GetPixel(p.x(), p.y()) & 0xFFFFFF);

    // Recompositions are counted around each merge; the repaint forces the paint in which a stale
    // overlay recomposes.
    const int overlay_composed = f.form.Image322.ComposeCount();
    f.Click(f.window.BtnImageMerge);
    f.window.Image322->repaint();
    EXPECT_EQ(f.form.Image322.ComposeCount(), overlay_composed + 1) << "the first merge recomposes the overlay once";
    f.Click(f.window.BtnImageMerge);
    f.window.Image322->repaint();
    EXPECT_EQ(f.form.Image322.ComposeCount(), overlay_composed + 1) << "a second merge changes nothing it shows";

    // The keyed merge runs without error but shows a notice, the only box so far.
    f.Click(f.window.BtnTransfer);
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    EXPECT_EQ(f.boxes.seen[0].text.toStdString(), app::kMsgReloadAfterMerge);
    EXPECT_EQ(f.boxes.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(f.boxes.seen[0].title, "photostamp");

    f.Click(f.window.BtnWrite);
    f.Click(f.window.BtnSave);
    EXPECT_EQ(f.boxes.seen.size(), 1u);
    // Save writes the copy beside the photo as mychildren_copy.JPG, with no further box.
    EXPECT_EQ(apptest::DecodeReference(f.drive.file("mychildren_copy.JPG")).width, 1280);

    // Scrolled to the far corner, a photo of another size keeps the view at
    // (0, 0) of the scrolled area.
    f.window.ScrollBox1->horizontalScrollBar()->setValue(f.window.ScrollBox1->horizontalScrollBar()->maximum());
    // Both scroll bars are at their maximum before a wider photo is loaded.
    f.window.ScrollBox1->verticalScrollBar()->setValue(f.window.ScrollBox1->verticalScrollBar()->maximum());
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    EXPECT_EQ(f.window.Image321->size(), QSize(1680, 1050));
    // The view's position equals minus the scroll offsets, so its top-left corner is the origin of
    // the scrolled area.
    EXPECT_EQ(f.window.Image321->pos(), QPoint(-f.window.ScrollBox1->horizontalScrollBar()->value(),
                                               -f.window.ScrollBox1->verticalScrollBar()->value()));
    EXPECT_LT(f.window.Image321->pos().x(), 0);

    // A photo that fits leaves the scroll box without scroll bars.
    apptest::CopyFile(TestData("photo-640x480.jpg"), f.drive.file("mychildren.JPG"));
    // Decodes, crops to 400 by 200 and re-encodes at quality 90 over the copied file, giving a
    // photo smaller than the scroll box.
    apptest::EncodeReference(apptest::Crop(apptest::DecodeReference(TestData("photo-640x480.jpg")), 400, 200), 90,
                             f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    EXPECT_EQ(f.window.Image321->size(), QSize(400, 200));
    EXPECT_FALSE(f.window.ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(f.window.ScrollBox1->verticalScrollBar()->isVisible());
}

// With no mychildren.JPG present, Load fails.
TEST(Window, AnErrorShowsOneBoxAndTheWindowGoesOn) {
    WindowFixture f;
    f.Click(f.window.BtnLoad);
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    EXPECT_EQ(f.boxes.seen[0].icon, QMessageBox::Critical);
    // The message names the full path and the system's text for the missing file.
    EXPECT_EQ(f.boxes.seen[0].text.toStdString(),
              "Cannot open file " + f.drive.file("mychildren.JPG") + ": No such file or directory.");
    EXPECT_EQ(f.boxes.seen[0].title, "photostamp");
    EXPECT_TRUE(f.window.isVisible());

    // Merging before any photo is loaded shows a notice without the Critical icon.
    f.Click(f.window.BtnImageMerge);
    ASSERT_EQ(f.boxes.seen.size(), 2u);
    EXPECT_EQ(f.boxes.seen[1].text.toStdString(), app::kMsgLoadFirst);
    EXPECT_EQ(f.boxes.seen[1].icon, QMessageBox::NoIcon);

    apptest::CopyFile(TestData("photo-640x480.jpg"), f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    // A successful load adds no box.
    EXPECT_EQ(f.boxes.seen.size(), 2u);
    EXPECT_EQ(f.window.Image321->size(), QSize(640, 480));
}

// Checks that one failed allocation during painting reports once and that the next paint succeeds.
TEST(Window, AViewThatCannotComposeReportsOnceAndRecovers) {
    WindowFixture f;
    // The next recomposition of the overlay view needs a new buffer section;
    // refuse it.
    f.form.Image322.SetBounds(8, 440, 301, 130);
    // Makes exactly one DIB section allocation fail.
    platform::FailNextGdiCalls(platform::GdiFailure::DIBSection, 1);
    f.window.Image322->repaint();
    // The second repaint adds no second box, as the count below shows.
    f.window.Image322->repaint();
    WindowFixture::Settle();
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    EXPECT_EQ(f.boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(f.boxes.seen[0].text.toStdString(), "Can't allocate the DIB handle.");
    // With the failure used up, this paint composes into a buffer of the new width, 301.
    f.window.Image322->repaint();
    EXPECT_FALSE(f.form.Image322.BufferStale());
    EXPECT_EQ(f.form.Image322.Buffer().Width(), 301);
}

TEST(Window, KeyboardFocusIsVisibleOnButtonsAndScrollBox) {
    WindowFixture f;
    for (QWidget* control : std::initializer_list<QWidget*>{f.window.BtnLoad, f.window.BtnWrite, f.window.ScrollBox1,
                                                            f.window.BtnTransfer}) {
        // Focus moves away first, so the grab before focusing shows the control unfocused.
        f.window.BtnImageMerge->setFocus(Qt::TabFocusReason);
        WindowFixture::Settle();
        const QImage without = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        WindowFixture::Settle();
        ASSERT_TRUE(control->hasFocus()) << control->objectName().toStdString();
        // A change in the control's image is taken as its visible focus mark.
        EXPECT_NE(control->grab().toImage(), without) << control->objectName().toStdString();
    }
}

// Tries a short title and one longer than the text line, so the box must widen for the title.
TEST(Window, MessageBoxesAreWideEnoughForTheirTitle) {
    for (const char* title : {"photostamp", "Photostamp-screenshot-with-a-long-program-name"}) {
        QMessageBox box(QMessageBox::Critical, title, "JPEG error #53.");
        app::FitMessageBoxToTitle(box);
        box.show();
        WindowFixture::Settle();
        QFont bold = box.font();
        bold.setBold(true);
        // The margin of 96 pixels is added to the width of the title drawn in bold.
        EXPECT_GT(box.width(), QFontMetrics(bold).horizontalAdvance(title) + 96) << title;
        box.hide();
    }
}

TEST(Window, CtrlWheelZoomsThePhotoAroundTheCursor) {
    WindowFixture f;
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    ASSERT_EQ(f.form.Image321.Scale(), 1.0f);
    // The cursor is given in viewport coordinates, which scroll with the photo under them.
    QWidget* viewport = f.window.ScrollBox1->viewport();
    QScrollBar* h = f.window.ScrollBox1->horizontalScrollBar();
    QScrollBar* v = f.window.ScrollBox1->verticalScrollBar();
    h->setValue(300);
    v->setValue(200);
    const QPoint cursor(120, 90);  // over the photo view
    auto photo_point = [&] {
        const float scale = f.form.Image321.Scale();
        // The photo pixel under the cursor is (scroll offset plus cursor) divided by scale; with h
        // at 300 and cursor x 120 at scale 1 that is 420, and after zooming to 1.5 h must be near
        // 510 for (510 + 120) / 1.5 to stay 420.
        return QPointF((h->value() + cursor.x()) / scale, (v->value() + cursor.y()) / scale);
    };
    const QPointF before = photo_point();
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        // The event goes straight to the photo view, in its own coordinates, at the same screen
        // point as the cursor.
        const QPoint at = f.window.Image321->mapFrom(viewport, cursor);
        // One notch is 120 units of vertical angle delta; the sign picks the zoom direction.
        QWheelEvent event(at, f.window.Image321->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.window.Image321, &event);
        WindowFixture::Settle();
    };
    wheel(120, Qt::ControlModifier);
    // One step up from 1 is 1.5, and the width follows: 1680 times 1.5 is 2520.
    EXPECT_EQ(f.form.Image321.Scale(), 1.5f);
    EXPECT_EQ(f.form.Image321.Width(), 2520);
    EXPECT_NEAR(photo_point().x(), before.x(), 1.0);
    EXPECT_NEAR(photo_point().y(), before.y(), 1.0);
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    // Two steps down from 1.5 pass 1 and land on 2/3, compared exactly with the float 2/3.
    EXPECT_EQ(f.form.Image321.Scale(), 2.0f / 3);
    EXPECT_NEAR(photo_point().x(), before.x(), 2.0);
    // The tolerance is wider after three rounded zoom steps.
    EXPECT_NEAR(photo_point().y(), before.y(), 2.0);
    // Without Ctrl the wheel scrolls and leaves the scale alone.
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(f.form.Image321.Scale(), 2.0f / 3);

    // Ctrl + plus, minus and 0.
    f.window.activateWindow();
    // Ctrl plus and Ctrl equal both zoom in, Ctrl 0 resets to 1 and Ctrl minus zooms out.
    QTest::keyClick(&f.window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(f.form.Image321.Scale(), 1.0f);
    QTest::keyClick(&f.window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(f.form.Image321.Scale(), 1.5f);
    QTest::keyClick(&f.window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(f.form.Image321.Scale(), 1.0f);
    EXPECT_EQ(f.form.Image321.Width(), 1680);
    QTest::keyClick(&f.window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(f.form.Image321.Scale(), 2.0f / 3);

    // Zooming in stops before the scaled photo passes 64 M pixels: 6 times
    // 1680 x 1050 is 63.5 M pixels, 8 times would be 113 M.
    for (int i = 0; i < 10; ++i) QTest::keyClick(&f.window, Qt::Key_Plus, Qt::ControlModifier);
    // From 2/3 the presses reach 1, 1.5, 2, 3, 4 and 6; the remaining presses leave 6 because the
    // next step, 8, would pass the pixel limit.
    EXPECT_EQ(f.form.Image321.Scale(), 6.0f);
    EXPECT_EQ(f.form.Image321.Width(), 10080);

    // The steps stop at 1/8 and 8.
    EXPECT_EQ(app::TQtForm1::ZoomStep(8.0f, 1), 8.0f);
    EXPECT_EQ(app::TQtForm1::ZoomStep(0.125f, -1), 0.125f);
    // Three steps up from 1 pass 1.5 and 2 to reach 3.
    EXPECT_EQ(app::TQtForm1::ZoomStep(1.0f, 3), 3.0f);
    // A scale between steps moves to the nearest step below it, here 1.
    EXPECT_EQ(app::TQtForm1::ZoomStep(1.2f, -1), 1.0f);
}

TEST(Window, OpensThePhotoChosenByPathDropOrCtrlO) {
    WindowFixture f;
    apptest::CopyFile(TestData("photo-640x480.jpg"), f.drive.file("mychildren.JPG"));
    TempDir album;
    const std::string holiday = album.file("holiday.JPG");
    apptest::CopyFile(TestData("photo-640x480.jpg"), holiday);
    apptest::EncodeReference(apptest::Crop(apptest::DecodeReference(TestData("photo-640x480.jpg")), 400, 200), 90,
                             holiday);

    // A path (as from the command line) loads at once; save writes beside it.
    f.window.OpenPhoto(QString::fromStdString(holiday));
    WindowFixture::Settle();
    EXPECT_TRUE(f.boxes.seen.empty());
    EXPECT_EQ(f.window.Image321->size(), QSize(400, 200));
    // The title adds an em dash and the photo's file name.
    EXPECT_EQ(f.window.windowTitle(), QString::fromUtf8("Form1 \u2014 holiday.JPG"));
    f.Click(f.window.BtnWrite);
    f.Click(f.window.BtnSave);
    EXPECT_EQ(apptest::DecodeReference(album.file("holiday_copy.JPG")).width, 400);
    // Save writes beside the chosen photo, not in the form's folder.
    EXPECT_FALSE(apptest::FileExists(f.drive.file("mychildren_copy.JPG")));
    EXPECT_TRUE(f.window.StatusLine->text().endsWith(QString::fromStdString(album.file("holiday_copy.JPG"))))
        << f.window.StatusLine->text().toStdString();
    // Load reads the chosen photo again, undoing the caption.
    f.Click(f.window.BtnLoad);
    EXPECT_EQ(f.window.Image321->size(), QSize(400, 200));

    // A dropped file: accepted on entering, opened on the drop.
    const std::string dropped = album.file("big.jpeg");
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), dropped);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    QMimeData text;
    text.setText("not a file");
    // Plain text is refused on entering and a file URL accepted, so only file drops reach the drop
    // handler.
    for (const QMimeData* data : {&text, &files}) {
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.window, &enter);
        EXPECT_EQ(enter.isAccepted(), data == &files);
    }
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.window, &drop);
    WindowFixture::Settle();
    EXPECT_EQ(f.window.Image321->size(), QSize(1680, 1050));
    EXPECT_EQ(f.window.windowTitle(), QString::fromUtf8("Form1 \u2014 big.jpeg"));
    EXPECT_TRUE(f.window.StatusLine->text().isEmpty()) << "a new photo clears the last save's line";

    // Ctrl+O: a cancelled dialog changes nothing; a chosen file loads.
    QString chosen;
    int asked = 0;
    // Stands in for the open dialog; an empty string means the user cancelled.
    f.window.ChooseOpenFile = [&] {
        ++asked;
        return chosen;
    };
    f.window.activateWindow();
    QTest::keyClick(&f.window, Qt::Key_O, Qt::ControlModifier);
    WindowFixture::Settle();
    // The hook ran once but nothing loaded, so the large photo stays.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.window.Image321->size(), QSize(1680, 1050));
    chosen = QString::fromStdString(holiday);
    QTest::keyClick(&f.window, Qt::Key_O, Qt::ControlModifier);
    WindowFixture::Settle();
    EXPECT_EQ(f.window.Image321->size(), QSize(400, 200));
    EXPECT_EQ(f.window.windowTitle(), QString::fromUtf8("Form1 \u2014 holiday.JPG"));

    // Ctrl+Shift+S saves where the dialog says, and later saves go there too.
    TempDir other;
    // Stands in for the save dialog, returning a fixed path in another folder.
    f.window.ChooseSaveFile = [&] { return QString::fromStdString(other.file("elsewhere.jpg")); };
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    WindowFixture::Settle();
    EXPECT_EQ(apptest::DecodeReference(other.file("elsewhere.jpg")).width, 400);
    EXPECT_TRUE(f.window.StatusLine->text().endsWith(QString::fromStdString(other.file("elsewhere.jpg"))));
    EXPECT_TRUE(f.boxes.seen.empty());
    // A name without an extension is saved with .jpg added.
    f.window.SavePhotoAs(QString::fromStdString(other.file("typed-without-extension")));
    EXPECT_TRUE(apptest::FileExists(other.file("typed-without-extension.jpg")));

    // A chosen file that is not a picture: the error box with its real path,
    // the photo as it was.
    const std::string notes = album.file("notes.txt");
    { std::FILE* file = std::fopen(notes.c_str(), "w"); std::fputs("text", file); std::fclose(file); }
    // No box has been seen yet in this test, so the error is the first.
    f.window.OpenPhoto(QString::fromStdString(notes));
    WindowFixture::Settle();
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    EXPECT_EQ(f.boxes.seen[0].icon, QMessageBox::Critical);
    // A failed open leaves the last photo shown.
    EXPECT_EQ(f.window.Image321->size(), QSize(400, 200));
}

TEST(Window, SaveAsWithoutAPhotoAsksNothingAndSaysLoadFirst) {
    WindowFixture f;
    int asked = 0;
    f.window.ChooseSaveFile = [&] {
        ++asked;
        return QString::fromStdString(f.drive.file("x.jpg"));
    };
    f.window.activateWindow();
    // With no photo loaded, save as shows the load-first notice and never asks for a file.
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    WindowFixture::Settle();
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    EXPECT_EQ(f.boxes.seen[0].text.toStdString(), app::kMsgLoadFirst);
    EXPECT_FALSE(apptest::FileExists(f.drive.file("x.jpg")));
    EXPECT_TRUE(f.window.StatusLine->text().isEmpty());
}

// Resizes the window to smaller, larger and start sizes and checks the layout at each.
TEST(Window, LayoutFollowsTheWindowSize) {
    WindowFixture f;
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), f.drive.file("mychildren.JPG"));
    f.Click(f.window.BtnLoad);
    const std::vector<QWidget*> buttons = {f.window.BtnLoad, f.window.BtnWrite, f.window.BtnSave,
                                           f.window.BtnImageMerge, f.window.BtnTransfer};
    for (QSize size : {QSize(500, 400), QSize(1600, 1000), QSize(775, 609)}) {
        SCOPED_TRACE(size.width());
        f.window.resize(size);
        WindowFixture::Settle();
        ASSERT_EQ(f.window.size(), size);
        const QRect window = f.window.rect();
        const QRect box = f.window.ScrollBox1->geometry();
        const QRect overlay = f.window.Image322->geometry();
        const QRect status = f.window.StatusLine->geometry();
        // The scroll box takes what the buttons and the overlay leave.
        EXPECT_EQ(box, QRect(8, 8, size.width() - 134, size.height() - 200));
        for (QWidget* control : std::vector<QWidget*>{f.window.ScrollBox1, f.window.Image322, f.window.StatusLine}) {
            EXPECT_TRUE(window.contains(control->geometry())) << control->objectName().toStdString();
            EXPECT_TRUE(control->isVisible());
        }
        // The overlay keeps its 300 by 130 size at every window size.
        EXPECT_EQ(overlay.size(), QSize(300, 130));
        EXPECT_FALSE(overlay.intersects(box));
        EXPECT_FALSE(status.intersects(overlay));
        for (QWidget* button : buttons) {
            EXPECT_TRUE(window.contains(button->geometry())) << button->objectName().toStdString();
            EXPECT_TRUE(button->isVisible());
            for (QRect other : {box, overlay, status}) EXPECT_FALSE(button->geometry().intersects(other));
        }
        // The buttons keep their distance to the right edge, the overlay to
        // the bottom edge, as in the definition.
        EXPECT_EQ(window.width() - f.window.BtnLoad->geometry().left(), 775 - 672);
        // At 400 pixels high the overlay's top is 231, keeping its 169-pixel distance to the
        // bottom edge.
        EXPECT_EQ(window.height() - overlay.top(), 609 - 440);
        // The photo fills what the scroll box shows of it.
        EXPECT_EQ(f.window.ScrollBox1->viewport()->grab().toImage().pixel(box.width() / 2, box.height() / 2) & 0xFFFFFF,
                  f.form.Photo()->GetPixel(box.width() / 2 + f.window.ScrollBox1->horizontalScrollBar()->value(),
                                           box.height() / 2 + f.window.ScrollBox1->verticalScrollBar()->value()) &
                      0xFFFFFF);
    }
    // At the definition's size every control is where the definition puts it
    // (ControlsFollowTheWindowDefinition checks them all at start).
    EXPECT_EQ(f.window.BtnTransfer->geometry(), QRect(668, 200, 83, 25));
    // The window cannot be made smaller than its minimum.
    f.window.resize(200, 150);
    WindowFixture::Settle();
    // A resize below the minimum stops at the window's minimum size.
    EXPECT_EQ(f.window.size(), QSize(app::TQtForm1::kMinimumWidth, app::TQtForm1::kMinimumHeight));
    // After a resize the buttons still run their commands.
    f.Click(f.window.BtnImageMerge);
    EXPECT_TRUE(f.boxes.seen.empty());
}

TEST(Window, ShowsTheProgramIcon) {
    WindowFixture f;
    const QIcon icon = f.window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {32, 48, 256}) {
        // Both images are converted to the same format so that comparing them compares pixels
        // only.
        const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage file = QImage(QString::fromStdString(std::string(PHOTOSTAMP_SOURCE_DIR) + "/assets/icons/photostamp-" +
                                                          std::to_string(size) + ".png"))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(shown.size(), file.size()) << size;
        // The icon matches the shipped picture exactly at 32, 48 and 256 pixels.
        EXPECT_TRUE(shown == file) << size;
    }
}

TEST(WindowHelpers, CopyPathAndTitle) {
    const struct {
        const char* photo;
        const char* copy;
    } cases[] = {
        {"/p/holiday.JPG", "/p/holiday_copy.JPG"},
        {"/p/a.b.jpeg", "/p/a.b_copy.jpeg"},
        {"/p/logo.bmp", "/p/logo_copy.jpg"},  // the copy is a JPEG whatever was read
        {"/p/noext", "/p/noext_copy.jpg"},
    };
    // The copy path inserts _copy before the last extension and always ends in a JPEG extension; a
    // jpeg name keeps its own.
    for (const auto& c : cases) EXPECT_EQ(app::CopyPathBeside(c.photo), c.copy) << c.photo;
    EXPECT_EQ(app::WindowTitleFor(""), "Form1");
    // The open dialog lists every readable format, whatever the case of the name.
    const QStringList patterns = app::ReadablePicturePatterns().split(QLatin1Char(' '));
    for (const char* name : {"a.jpg", "b.JPG", "c.Jpeg", "d.png", "e.HEIC", "f.heif", "g.avif", "h.WebP", "i.tif",
                             "j.TIFF", "k.bmp", "l.ico"}) {
        const bool listed = std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                .match(QString::fromLatin1(name))
                .hasMatch();
        });
        EXPECT_TRUE(listed) << name;
    }
    // Non-ASCII file names appear in the title unchanged.
    EXPECT_EQ(app::WindowTitleFor("/p/사진.jpg"), QString::fromUtf8("Form1 \u2014 사진.jpg"));
}

// Double dash ends the options, so a leading minus is a photo name; a help flag wins even after a
// photo; an unknown option, two photos or an empty argument are errors with a message.
TEST(WindowHelpers, CommandLine) {
    using Action = app::WindowArguments::Action;
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string photo;
    } cases[] = {
        {{}, Action::Run, ""},
        {{"a.jpg"}, Action::Run, "a.jpg"},
        {{"--", "-odd.jpg"}, Action::Run, "-odd.jpg"},
        {{"--help"}, Action::Help, ""},
        {{"a.jpg", "-h"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"--zoom"}, Action::Error, ""},
        {{"a.jpg", "b.jpg"}, Action::Error, ""},
        {{""}, Action::Error, ""},
    };
    for (const auto& c : cases) {
        const app::WindowArguments parsed = app::ParseWindowArguments(c.args);
        EXPECT_EQ(parsed.action, c.action) << ::testing::PrintToString(c.args);
        if (c.action == Action::Run) {
            EXPECT_EQ(parsed.photo, c.photo);
        }
        if (c.action == Action::Error) {
            EXPECT_FALSE(parsed.error.empty());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, so the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Runs once before all tests, with ShutDown after all of them, so every fixture shares the
    // same started program state.
    app::StartUp();
    const int result = RUN_ALL_TESTS();
    app::ShutDown();
    return result;
}
