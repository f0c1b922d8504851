// The stamp panel of the window, on Qt's offscreen platform: its settings as
// photostamp-cli's options, the window's copy equal to the command line's,
// the photo redrawn from the loaded one, settings kept between runs, phone
// photos upright, an unreadable overlay, folders stamped through the batch,
// and the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/cli/cli_options.h"
#include "app/common/stamp_arguments.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using apptest::TempDir;
using apptest::TestData;

struct SeenBox {
    std::string text;
    QMessageBox::Icon icon;
};

// Closes every message box that opens (with OK) and records it.
class BoxCloser {
public:
    // The timer fires only while events are processed, by Settle, by qWait or inside a modal box's
    // own event loop. A box that opens modally runs that loop, so the timer finds it as the active
    // modal widget, records it and clicks OK. That click returns control to the code that opened
    // the box.
    BoxCloser() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // qobject_cast gives null for any other modal widget, such as the folder's progress
            // dialog, so only message boxes are recorded and closed.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back({box->text().toStdString(), box->icon()});
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    // Boxes are kept in the order they appeared; tests clear this list between steps to count the
    // boxes of one step alone.
    std::vector<SeenBox> seen;

private:
    // The lambda captures this, and the timer is a member, so it stops with the BoxCloser that
    // owns it.
    QTimer timer_;
};

// Three passes deliver events that were queued by slots run in the pass before, up to three deep.
// This is a fixed count, not a wait: a delayed timer is not waited for here.
void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Members are built in declaration order because each takes an earlier one: the drive's path goes
// to form, ui to form, form to window. They are destroyed in reverse, so the BoxCloser stops first
// and the temporary drive is removed last.
struct Window {
    TempDir drive;
    app::QtUserInterface ui{"photostamp"};
    // The form loads from and saves to the temporary folder, which is where the tests put
    // mychildren.JPG and look for its copy.
    app::TForm1 form{ui, drive.path()};
    app::TQtForm1 window{form};
    BoxCloser boxes;

    // Showing the window and settling before any step gives the widgets the sizes and state a user
    // would see.
    Window() {
        window.show();
        Settle();
    }
    // Set reads the panel's whole current settings, lets the test change some fields and writes
    // the struct back. Fields the test does not touch keep their values, and the panel then reacts
    // as it would to a user's change.
    void Set(const std::function<void(app::PanelSettings&)>& change) {
        app::PanelSettings panel = window.StampPanel->Settings();
        change(panel);
        window.StampPanel->SetSettings(panel);
        Settle();
    }
    // click() emits the button's signal at once; Settle then delivers whatever the slots queued.
    void Click(QPushButton* button) {
        button->click();
        Settle();
    }
    // Runs until the folder batch has finished.
    void WaitForBatch() {
        // This allows up to 6000 waits of 10 ms, about 60 seconds, while the batch reports that it
        // is running. qWait keeps the event loop going, so the batch's work and the BoxCloser both
        // advance. If the limit is reached, the test carries on and the checks after it decide.
        for (int i = 0; i < 6000 && window.FolderBatch->Running(); ++i) QTest::qWait(10);
        Settle();
    }
};

void WriteText(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The file names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting lets two folders' listings be compared as equal.
    std::sort(names.begin(), names.end());
    return names;
}

// For each change to a default stamp, StampArguments must give exactly the options for the changed
// fields. Parsing those options must then give a stamp that produces the same options again.
TEST(StampPanel, SettingsAreTheCommandLinesOptions) {
    const app::TStampSettings original;
    const struct {
        std::function<void(app::TStampSettings&)> change;
        std::string overlay;
        std::vector<std::string> args;
    } cases[] = {
        {[](app::TStampSettings&) {}, "", {}},
        {[](app::TStampSettings& s) { s.Text = "메리 크리스마스\nit's 2026"; }, "", {"--text", "메리 크리스마스\nit's 2026"}},
        {[](app::TStampSettings& s) { s.TextX = -5, s.TextY = 700; }, "", {"--text-at", "-5,700"}},
        {[](app::TStampSettings& s) { s.TextColor = 0x0A00FF7F; }, "", {"--text-color", "#0A00FF7F"}},
        {[](app::TStampSettings& s) { s.FontName = "DejaVu Serif", s.FontSize = 12; },
         "",
         {"--font", "DejaVu Serif", "--font-size", "12"}},
        {[](app::TStampSettings& s) { s.TextLevel = 4; }, "", {}},  // the renderer takes 200 as 4
        {[](app::TStampSettings& s) { s.TextLevel = 0; }, "", {"--text-level", "0"}},
        {[](app::TStampSettings& s) { s.OverlayX = 0, s.OverlayY = 1; }, "/p/logo.png",
         {"--overlay", "/p/logo.png", "--overlay-at", "0,1"}},
        {[](app::TStampSettings& s) { s.Opacity = 255, s.KeyColor = 0xFFFFFF; }, "",
         {"--opacity", "255", "--key-color", "#FFFFFF"}},
        {[](app::TStampSettings& s) { s.Quality = 100, s.AutoOrient = true, s.KeepMetadata = true; }, "",
         {"--quality", "100", "--auto-orient", "--keep-metadata"}},
        {[](app::TStampSettings& s) { s.SaveFormat = "webp"; }, "", {"--format", "webp"}},
        // Typed as is: no escapes, no template fields.
        {[](app::TStampSettings& s) { s.Text = "C:\\new {name}"; }, "", {"--text", "C:\\\\new {{name}}"}},
        {[](app::TStampSettings& s) {
             // With an anchor and a size in %, the expected arguments carry the anchors, margin
             // and sizes. They carry neither --font-size nor --text-at, so the FontSize and TextX
             // set here leave no trace.
             s.Layout.TextAnchor = app::TAnchor::kBottomRight;
             s.Layout.TextSize = app::TLength{4, true};
             s.FontSize = 99;  // not used under a size in %
             s.TextX = 5;      // nor the corner under an anchor
             s.Layout.OverlayAnchor = app::TAnchor::kTopLeft;
             s.Layout.OverlaySize = app::TLength{15, true};
             s.Layout.Margin = app::TLength{12, false};
         },
         "",
         {"--text-anchor", "bottom-right", "--overlay-anchor", "top-left", "--margin", "12", "--text-size", "4%",
          "--overlay-size", "15%"}},
        {[](app::TStampSettings& s) {
             // Only some effect fields are changed. The other numbers in the expected outline,
             // shadow and box options are those of an unchanged stamp; for example, the shadow
             // keeps 2,2 and #A0000000 beside the new -3.
             s.TextEffects.OutlineWidth = 2.5;
             s.TextEffects.OutlinePercent = true;
             s.TextEffects.Shadow = true;
             s.TextEffects.ShadowX = -3;
             s.TextEffects.Box = true;
             s.TextEffects.BoxColor = 0x40FFFFFF;
         },
         "",
         {"--text-outline", "2.5%,#FF000000", "--text-shadow", "-3,2,2,#A0000000", "--text-box=6,#40FFFFFF"}},
    };
    // Each case starts from a fresh default stamp, so a case's arguments show only its own change.
    for (const auto& c : cases) {
        app::TStampSettings stamp;
        c.change(stamp);
        // The overlay file is passed beside the stamp rather than inside it, and it appears in the
        // arguments only when it is not empty.
        const std::vector<std::string> args = app::StampArguments(stamp, c.overlay);
        EXPECT_EQ(args, c.args);
        // The command line reads them back as the same stamp (the overlay
        // file is left out: it would be read).
        std::vector<std::string> line = {"photostamp-cli"};
        // Incrementing i and then continuing steps over both --overlay and its path. --overlay-at
        // stays in, because the round trip below must reproduce it.
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--overlay") {
                ++i;
                continue;
            }
            line.push_back(args[i]);
        }
        // A step name follows the options, as every command line in these tests ends with its
        // steps.
        line.push_back("load");
        std::vector<const char*> argv;
        for (const std::string& a : line) argv.push_back(a.c_str());
        // The argv pointers point into line's strings, which live until this iteration ends. The
        // result is either the options or a CliError, and the error's message is printed if
        // parsing fails.
        const auto parsed = app::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(std::holds_alternative<app::CliOptions>(parsed)) << std::get<app::CliError>(parsed).message;
        const app::TStampSettings& back = std::get<app::CliOptions>(parsed).stamp;
        // A caption with braces comes back as a template of text only (the
        // copies' bytes are compared in TheWindowsCopyEqualsTheCommandLines).
        if (stamp.Text.find_first_of("{}") == std::string::npos) {
            // Re-serialising the parsed stamp compares only what the arguments carry. Fields such
            // as FontSize under a size in % do not make the round trip fail.
            EXPECT_EQ(app::StampArguments(back, c.overlay), args);
        } else {
            // As a worked example, the typed C:\new {name} goes out as C:\\new {{name}}, so the
            // parser sees a template whose text has no fields.
            ASSERT_TRUE(back.Layout.Template.has_value());
            EXPECT_FALSE(back.Layout.Template->HasFields());
        }
    }
    // The window's defaults differ from a plain stamp in auto-orientation alone, so their
    // arguments are just --auto-orient.
    EXPECT_EQ(app::StampArguments(app::WindowStampDefaults(), ""), std::vector<std::string>{"--auto-orient"});
    // The expected text shows the shell quoting. An argument with a quote, space or newline goes
    // in single quotes, and an inner quote becomes '\'' . Plain words such as 9 stay bare.
    EXPECT_EQ(app::CommandLineText({"--text", "it's\nme", "--opacity", "9", "/a b/c.jpg"}),
              "photostamp-cli --text 'it'\\''s\nme' --opacity 9 '/a b/c.jpg'");
}

// The copy the window saves must equal, byte for byte, the copy photostamp-cli makes from the
// arguments the window shows for the same photo and settings.
TEST(StampPanel, TheWindowsCopyEqualsTheCommandLines) {
    TempDir files;
    const std::string logo = files.file("logo.bmp");
    apptest::CopyFile(TestData("bmp32-alpha-bi_rgb-300x130.bmp"), logo);
    const struct {
        const char* name;
        std::string photo;
        std::function<void(app::PanelSettings&)> settings;
        // These are pointers to TQtForm1 members, so the cases can name buttons before any window
        // exists; window.*button picks each one from the case's own window.
        std::vector<QPushButton* app::TQtForm1::*> buttons;
        // This is the default copy name; the png case names photo_copy.png, since its SaveFormat
        // changes the copy's extension.
        std::string copy = "photo_copy.jpg";
    } cases[] = {
        {"original stamp", "photo-640x480.jpg", [](app::PanelSettings&) {},
         {&app::TQtForm1::BtnWrite, &app::TQtForm1::BtnImageMerge, &app::TQtForm1::BtnTransfer}},
        {"phone photo, two lines, camera data", "photo-640x428-exif-rotated.jpg",
         [](app::PanelSettings& p) {
             p.stamp.Text = "메리 크리스마스\nMerry Christmas";
             p.stamp.TextColor = 0xC0FFFFFF;
             p.stamp.FontName = "DejaVu Sans";
             p.stamp.FontSize = 20;
             p.stamp.TextX = 20;
             p.stamp.TextY = 540;
             p.stamp.Quality = 92;
             p.stamp.KeepMetadata = true;
         },
         {&app::TQtForm1::BtnWrite, &app::TQtForm1::BtnImageMerge}},
        {"placed and outlined", "photo-640x428-exif-rotated.jpg",
         [&](app::PanelSettings& p) {
             p.stamp.Text = "{name} \\o/";
             p.stamp.Layout.TextAnchor = app::TAnchor::kBottomRight;
             p.stamp.Layout.TextSize = app::TLength{4, true};
             p.stamp.TextEffects.OutlineWidth = 2;
             p.stamp.TextEffects.Shadow = true;
             p.stamp.TextEffects.Box = true;
             p.overlay_file = logo;
             p.stamp.Layout.OverlayAnchor = app::TAnchor::kTop;
             p.stamp.Layout.OverlaySize = app::TLength{15, true};
             p.stamp.Layout.Margin = app::TLength{3, true};
             p.stamp.SaveFormat = "png";
         },
         {&app::TQtForm1::BtnWrite, &app::TQtForm1::BtnImageMerge},
         "photo_copy.png"},
        {"own overlay, keyed, not turned", "photo-640x428-exif-rotated.jpg",
         [&](app::PanelSettings& p) {
             p.overlay_file = logo;
             p.stamp.OverlayX = -40;
             p.stamp.OverlayY = 300;
             p.stamp.Opacity = 200;
             p.stamp.KeyColor = 0xFFFFFF;
             p.stamp.TextLevel = 1;
             p.stamp.AutoOrient = false;
         },
         {&app::TQtForm1::BtnTransfer, &app::TQtForm1::BtnWrite, &app::TQtForm1::BtnTransfer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Window per case keeps settings, boxes and drive files from carrying over into the
        // next case.
        Window w;
        const std::string photo = w.drive.file("photo.jpg");
        apptest::CopyFile(TestData(c.photo), photo);
        w.window.OpenPhoto(QString::fromStdString(photo));
        // The buttons run with the original stamp first; the settings then
        // redraw the photo from the loaded one.
        for (auto button : c.buttons) w.Click(w.window.*button);
        // The settings are changed after the steps have run, so the window must replay those steps
        // on the loaded photo with the new settings, which the command line does from the start.
        w.Set(c.settings);
        w.Click(w.window.BtnSave);
        EXPECT_TRUE(w.boxes.seen.size() <= 2u);  // the keyed merge's reminders
        // Any box that appears must be the reload reminder; an error box would fail here.
        for (const SeenBox& box : w.boxes.seen) EXPECT_EQ(box.text, app::kMsgReloadAfterMerge);

        std::vector<std::string> args = w.window.CommandLineArguments();
        // The window's arguments name its copy after --out. The test checks that name, then points
        // the option at cli.jpg so the program does not overwrite the window's copy.
        const auto out = std::find(args.begin(), args.end(), "--out");
        ASSERT_NE(out, args.end());
        EXPECT_EQ(*(out + 1), w.drive.file(c.copy));
        *(out + 1) = w.drive.file("cli.jpg");
        // CommandLineArguments is called again here, so this compares the panel's text with the
        // window's own arguments, not with the edited copy.
        EXPECT_EQ(w.window.StampPanel->CommandLine->toPlainText().toStdString(),
                  app::CommandLineText(w.window.CommandLineArguments()));
        const apptest::RunResult cli = apptest::RunCli(args);
        ASSERT_EQ(cli.exit_code, 0) << cli.err;
        const std::string window_copy = apptest::ReadFile(w.drive.file(c.copy));
        EXPECT_TRUE(w.window.StatusLine->text().endsWith(QString::fromStdString(w.drive.file(c.copy))));
        ASSERT_FALSE(window_copy.empty());
        // The bytes are compared with == so that a failure prints the command line rather than two
        // binary files.
        EXPECT_TRUE(window_copy == apptest::ReadFile(w.drive.file("cli.jpg"))) << app::CommandLineText(args);
        // The address picks out the first case, the original stamp.
        if (&c == &cases[0]) {
            // The original stamp turns phone photos upright, and a photo
            // without an EXIF Orientation gives the bytes it gave without.
            ASSERT_EQ(args.front(), "--auto-orient");
            // The same run without --auto-orient, written to cli.jpg again, must give the same
            // bytes for this 640x480 photo.
            args.erase(args.begin());
            ASSERT_EQ(apptest::RunCli(args).exit_code, 0);
            EXPECT_TRUE(window_copy == apptest::ReadFile(w.drive.file("cli.jpg")));
        }
    }
}

// The form keeps the photo as loaded and redraws from it on each setting change, replaying the
// steps run since the load.
TEST(StampPanel, AChangedSettingRedrawsFromTheLoadedPhoto) {
    Window w;
    // The Load button reads mychildren.JPG from the drive, so the photo is copied in under that
    // name first.
    apptest::CopyFile(TestData("photo-640x480.jpg"), w.drive.file("mychildren.JPG"));
    w.Click(w.window.BtnLoad);
    const apptest::Image loaded = apptest::FromBitmap(*w.form.Photo());
    // Nothing run since the load: a setting changes nothing drawn.
    w.Set([](app::PanelSettings& p) { p.stamp.Text = "A"; });
    // With only a load done, a changed caption draws nothing, so the pixels stay those of the
    // loaded photo.
    EXPECT_TRUE(apptest::FromBitmap(*w.form.Photo()).pixels == loaded.pixels);
    w.Click(w.window.BtnWrite);
    const apptest::Image with_a = apptest::FromBitmap(*w.form.Photo());
    EXPECT_FALSE(with_a.pixels == loaded.pixels);
    // Moving the caption away and back gives the same pixels: the old one is
    // not left behind.
    w.Set([](app::PanelSettings& p) { p.stamp.TextX = 300; });
    EXPECT_FALSE(apptest::FromBitmap(*w.form.Photo()).pixels == with_a.pixels);
    // 96 is the position the caption had when with_a was drawn, so coming back to it must give
    // identical pixels.
    w.Set([](app::PanelSettings& p) { p.stamp.TextX = 96; });
    EXPECT_TRUE(apptest::FromBitmap(*w.form.Photo()).pixels == with_a.pixels);
    // A click of the slider in the panel does the same as the setting.
    w.window.StampPanel->TextX->setValue(300);
    Settle();
    EXPECT_EQ(w.window.StampPanel->Settings().stamp.TextX, 300);
    EXPECT_FALSE(apptest::FromBitmap(*w.form.Photo()).pixels == with_a.pixels);
    // Reset: the original stamp again.
    w.window.ResetStamp();
    Settle();
    EXPECT_TRUE(w.window.StampPanel->Settings() == app::DefaultPanelSettings());
    w.Set([](app::PanelSettings& p) { p.stamp.Text = "A"; });
    EXPECT_TRUE(apptest::FromBitmap(*w.form.Photo()).pixels == with_a.pixels);
    // No box may appear at any point in this sequence.
    EXPECT_TRUE(w.boxes.seen.empty());
}

TEST(StampPanel, AZoomedOutViewPreviewsAtItsSizeAndTheFullPhotoFollows) {
    Window w;
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), w.drive.file("mychildren.JPG"));
    w.Click(w.window.BtnLoad);
    w.Click(w.window.BtnWrite);
    w.Click(w.window.BtnImageMerge);
    // At a zoom of 0.25, the 1680-wide photo is shown 420 wide, the width checked below.
    w.window.ZoomPhoto(0.25f, QPoint(0, 0));
    Settle();
    // This is a reference, so later reads see the view's state at that time.
    app::TImage32& view = w.form.Image321;
    const apptest::Image before = apptest::FromBitmap(*w.form.Photo());
    const apptest::Image shown_before = apptest::FromBitmap(view.Buffer());
    w.Set([](app::PanelSettings& p) {
        p.stamp.Text = "Preview";
        p.stamp.FontSize = 120;
        p.stamp.OverlayX = 900;
    });
    // The view shows the preview at its own size; the full-size photo waits.
    EXPECT_TRUE(view.Previewing());
    // Right after the change the view holds a 420-wide preview, while the full-size photo keeps
    // its old pixels until the delay passes.
    EXPECT_EQ(view.Width(), 420);
    EXPECT_TRUE(apptest::FromBitmap(*w.form.Photo()).pixels == before.pixels);
    const apptest::Image shown = apptest::FromBitmap(view.Buffer());
    EXPECT_EQ(shown.width, 420);
    EXPECT_FALSE(shown.pixels == shown_before.pixels);
    // Once the setting rests, the full-size photo is redrawn and shown.
    for (int i = 0; i < 500 && view.Previewing(); ++i) QTest::qWait(app::TQtForm1::kFullRedrawDelayMs / 10);
    EXPECT_FALSE(view.Previewing());
    const apptest::Image after = apptest::FromBitmap(*w.form.Photo());
    EXPECT_FALSE(after.pixels == before.pixels);
    // The same as setting it before the commands ran.
    Window fresh;
    apptest::CopyFile(TestData("photo-1680x1050.jpg"), fresh.drive.file("mychildren.JPG"));
    fresh.Set([](app::PanelSettings& p) {
        p.stamp.Text = "Preview";
        p.stamp.FontSize = 120;
        p.stamp.OverlayX = 900;
    });
    fresh.Click(fresh.window.BtnLoad);
    fresh.Click(fresh.window.BtnWrite);
    fresh.Click(fresh.window.BtnImageMerge);
    EXPECT_TRUE(apptest::FromBitmap(*fresh.form.Photo()).pixels == after.pixels);
    // A save while previewing writes the full-size photo of the new settings.
    w.Set([](app::PanelSettings& p) { p.stamp.Text = "Saved"; });
    EXPECT_TRUE(view.Previewing());
    w.Click(w.window.BtnSave);
    // Saving while a preview is shown ends the preview and writes the full-size photo, which must
    // equal the fresh window's copy.
    EXPECT_FALSE(view.Previewing());
    fresh.Set([](app::PanelSettings& p) { p.stamp.Text = "Saved"; });
    fresh.Click(fresh.window.BtnSave);
    EXPECT_TRUE(apptest::ReadFile(w.drive.file("mychildren_copy.JPG")) ==
                apptest::ReadFile(fresh.drive.file("mychildren_copy.JPG")));
}

TEST(StampPanel, PhonePhotosAreTurnedUprightUnlessTurnedOff) {
    Window w;
    const std::string phone = w.drive.file("phone.jpg");
    apptest::CopyFile(TestData("photo-640x428-exif-rotated.jpg"), phone);
    w.window.OpenPhoto(QString::fromStdString(phone));
    Settle();
    // The 640x428 photo carries an EXIF rotation, and the window's defaults turn it upright, hence
    // 428 x 640.
    EXPECT_EQ(w.window.Image321->size(), QSize(428, 640));
    // Unticking auto-orient changes the form's stamp and shows the photo as stored, 640 x 428.
    w.window.StampPanel->AutoOrient->click();
    Settle();
    EXPECT_FALSE(w.form.Stamp.AutoOrient);
    EXPECT_EQ(w.window.Image321->size(), QSize(640, 428));
    EXPECT_TRUE(w.boxes.seen.empty());
}

TEST(StampPanel, SettingsAreKeptBetweenRunsAndBadOnesFallBack) {
    TempDir config;
    const QString file = QString::fromStdString(config.file("photostamp.conf"));
    // chosen is declared outside the scopes so that the second window can compare against the
    // first window's settings.
    app::PanelSettings chosen;
    {
        Window w;
        // An INI file in a temporary folder is used, so the user's real settings are not touched.
        // The file does not exist yet, hence the panel shows and the status line is empty.
        w.window.UseSettings(std::make_unique<QSettings>(file, QSettings::IniFormat));
        EXPECT_FALSE(w.window.StampPanel->isHidden()) << "the panel shows at first";
        EXPECT_TRUE(w.window.StatusLine->text().isEmpty());
        w.Set([](app::PanelSettings& p) {
            p.stamp.Text = "첫 줄\nsecond line";
            p.stamp.TextColor = 0x40123456;
            p.stamp.FontSize = 72;
            p.stamp.OverlayX = -3;
            p.stamp.KeyColor = 0xABCDEF;
            p.stamp.Quality = 55;
            p.stamp.AutoOrient = false;
            p.stamp.KeepMetadata = true;
            p.stamp.SaveFormat = "webp";
            p.stamp.Layout.TextAnchor = app::TAnchor::kBottom;
            p.stamp.Layout.TextSize = app::TLength{3.5, true};
            p.stamp.Layout.OverlayAnchor = app::TAnchor::kCenter;
            p.stamp.Layout.OverlaySize = app::TLength{20, true};
            p.stamp.Layout.Margin = app::TLength{7, false};
            p.stamp.TextEffects.OutlineWidth = 1.5;
            p.stamp.TextEffects.OutlineColor = 0x80112233;
            p.stamp.TextEffects.Shadow = true;
            p.stamp.TextEffects.ShadowBlur = 9;
            p.stamp.TextEffects.Box = true;
            p.stamp.TextEffects.BoxPadding = 11;
        });
        w.window.ShowStampPanel(false);
        // chosen is read back from the panel after Set, so it holds exactly what the panel
        // accepted.
        chosen = w.window.StampPanel->Settings();
    }
    {
        Window w;
        w.window.UseSettings(std::make_unique<QSettings>(file, QSettings::IniFormat));
        // The first window was destroyed at the closing brace, so its settings must already be in
        // the file. The whole PanelSettings must match, and the form's stamp must match too.
        EXPECT_TRUE(w.window.StampPanel->Settings() == chosen);
        EXPECT_EQ(w.form.Stamp.FontSize, 72);
        EXPECT_TRUE(w.window.StampPanel->isHidden());
        EXPECT_EQ(w.window.StampPanel->Text->toPlainText(), QString::fromUtf8("첫 줄\nsecond line"));
    }
    const struct {
        const char* name;
        std::string content;
    } bad[] = {
        {"newer", "[stamp]\nversion=2\nfont_size=20\n"},
        {"out of range", "[stamp]\nversion=1\nfont_size=4000\n"},
        {"not a number", "[stamp]\nversion=1\nquality=high\n"},
        {"bad colour", "[stamp]\nversion=1\ntext_color=red\n"},
        {"bad anchor", "[stamp]\nversion=1\ntext_anchor=upstairs\n"},
        {"bad size", "[stamp]\nversion=1\noverlay_size=300%\n"},
        {"bad format", "[stamp]\nversion=1\nformat=gif\n"},
        {"missing overlay", "[stamp]\nversion=1\noverlay_file=/nonexistent/logo.png\n"},
    };
    // Each bad file must fall back to every default, not just the bad field; "newer" is refused
    // even though its font_size is valid. The status line reports this, and no box may appear.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // The same file name is rewritten for each case, and each new window reads it afresh.
        WriteText(config.file("bad.conf"), c.content);
        Window w;
        w.window.UseSettings(
            std::make_unique<QSettings>(QString::fromStdString(config.file("bad.conf")), QSettings::IniFormat));
        EXPECT_TRUE(w.window.StampPanel->Settings() == app::DefaultPanelSettings());
        EXPECT_FALSE(w.window.StatusLine->text().isEmpty());
        EXPECT_TRUE(w.boxes.seen.empty());
    }
}

TEST(StampPanel, AnUnreadableOverlayShowsTheErrorAndKeepsThePreviousOne) {
    Window w;
    const std::string good = w.drive.file("logo.bmp");
    apptest::CopyFile(TestData("bmp24-150x57.bmp"), good);
    // Emitting the panel's signal drives the same path as a chosen file without opening a file
    // dialog.
    emit w.window.StampPanel->OverlayFileChosen(QString::fromStdString(good));
    Settle();
    ASSERT_EQ(w.window.StampPanel->Settings().overlay_file, good);
    EXPECT_EQ(w.form.Overlay()->Width(), 150);
    const std::string broken = w.drive.file("broken.png");
    WriteText(broken, "\x89PNG\r\n\x1a\n but nothing more");
    // The broken file and the missing one must each give exactly one Critical box naming that
    // file. The panel's file and the form's 150-wide overlay must stay the good ones.
    for (const std::string& file : {broken, w.drive.file("missing.png")}) {
        w.boxes.seen.clear();
        emit w.window.StampPanel->OverlayFileChosen(QString::fromStdString(file));
        Settle();
        ASSERT_EQ(w.boxes.seen.size(), 1u) << file;
        EXPECT_EQ(w.boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_NE(w.boxes.seen[0].text.find(file), std::string::npos) << w.boxes.seen[0].text;
        EXPECT_EQ(w.window.StampPanel->Settings().overlay_file, good);
        EXPECT_EQ(w.form.Overlay()->Width(), 150);
    }
    // The built-in picture again.
    w.window.StampPanel->BuiltInOverlay->click();
    Settle();
    // The built-in overlay is the 300-wide picture.
    EXPECT_EQ(w.form.Overlay()->Width(), 300);
}

TEST(StampPanel, TheStatusLineNamesTheCopyOnDriveD) {
    Window w;
    apptest::CopyFile(TestData("photo-640x480.jpg"), w.drive.file("mychildren.JPG"));
    w.Click(w.window.BtnLoad);
    w.Click(w.window.BtnSave);
    // The copy takes the photo's name with _copy before its extension: mychildren.JPG becomes
    // mychildren_copy.JPG.
    EXPECT_TRUE(w.window.StatusLine->text().endsWith(QString::fromStdString(w.drive.file("mychildren_copy.JPG"))))
        << w.window.StatusLine->text().toStdString();
}

TEST(StampPanel, AFolderIsStampedAsTheCommandLinesBatchDoes) {
    Window w;
    w.Set([](app::PanelSettings& p) {
        p.stamp.Text = "folder";
        p.stamp.Opacity = 150;
    });
    // folder and reference get the same files: the window stamps the first, photostamp-cli the
    // second, and their names and copies are compared.
    TempDir folder, reference, empty;
    for (const char* name : {"photo-640x480.jpg", "photo-640x428-exif-rotated.jpg", "bmp24-150x57.bmp"}) {
        apptest::CopyFile(TestData(name), folder.file(name));
        apptest::CopyFile(TestData(name), reference.file(name));
    }
    for (const std::string& dir : {folder.path(), reference.path()}) {
        // empty.jpg must fail and notes.txt is not counted at all. That gives three stamped and
        // one failed in the summary below.
        WriteText(dir + "/empty.jpg", "");
        WriteText(dir + "/notes.txt", "not a picture");
    }
    // A folder with no pictures says so.
    w.window.StampFolder(QString::fromStdString(empty.path()));
    Settle();
    ASSERT_EQ(w.boxes.seen.size(), 1u);
    EXPECT_NE(w.boxes.seen[0].text.find(empty.path()), std::string::npos);
    w.boxes.seen.clear();

    // Dropped on the window; a second folder while it runs is refused.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.path()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &enter);
    // The drag must be accepted on entry before the drop; the drop starts the batch, which is
    // still running after one pass of events.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &drop);
    QApplication::processEvents();
    ASSERT_TRUE(w.window.FolderBatch->Running());
    // This second folder is refused while the batch runs, so the window never stamps reference.
    w.window.StampFolder(QString::fromStdString(reference.path()));
    w.WaitForBatch();
    // Two boxes are expected: the refusal, then the batch's summary.
    ASSERT_EQ(w.boxes.seen.size(), 2u);
    EXPECT_NE(w.boxes.seen[0].text.find("folder is being stamped"), std::string::npos) << w.boxes.seen[0].text;
    // The summary lists the failure with its message.
    EXPECT_EQ(w.boxes.seen[1].icon, QMessageBox::Critical);
    EXPECT_NE(w.boxes.seen[1].text.find("3 stamped, 0 skipped, 1 failed"), std::string::npos) << w.boxes.seen[1].text;
    EXPECT_NE(w.boxes.seen[1].text.find("\n" + folder.file("empty.jpg")), std::string::npos) << w.boxes.seen[1].text;

    std::vector<std::string> args = app::StampArguments(w.window.StampPanel->Settings().stamp, "");
    // The panel's stamp without an overlay file, one job and the batch's steps, run over the four
    // files in reference, must make what the window's batch made.
    args.insert(args.end(), {"--jobs", "1", "load", "write", "merge", "save", "--"});
    for (const char* name : {"photo-640x480.jpg", "photo-640x428-exif-rotated.jpg", "bmp24-150x57.bmp", "empty.jpg"})
        args.push_back(reference.file(name));
    const apptest::RunResult cli = apptest::RunCli(args);
    // empty.jpg fails, so the command line ends with status 1.
    EXPECT_EQ(cli.exit_code, 1) << cli.err;
    // Equal listings mean the same copies were made in both folders and nothing extra was written.
    EXPECT_EQ(Names(folder.path()), Names(reference.path()));
    for (const char* copy : {"photo-640x480_copy.jpg", "photo-640x428-exif-rotated_copy.jpg", "bmp24-150x57_copy.jpg"}) {
        const std::string bytes = apptest::ReadFile(folder.file(copy));
        EXPECT_FALSE(bytes.empty()) << copy;
        EXPECT_TRUE(bytes == apptest::ReadFile(reference.file(copy))) << copy;
    }
}

TEST(StampPanel, ACancelledFolderLeavesNoPartialFile) {
    Window w;
    TempDir folder;
    std::vector<std::string> inputs;
    // Eight large photos keep the batch running long enough for the cancel below to land before it
    // ends.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        apptest::CopyFile(TestData("photo-1680x1050.jpg"), folder.file(name));
        inputs.push_back(name);
    }
    w.window.StampFolder(QString::fromStdString(folder.path()));
    ASSERT_TRUE(w.window.FolderBatch->Running());
    // The progress dialog is found by its object name; the first push button found in it is
    // clicked as cancel.
    auto* progress = w.window.findChild<QProgressDialog*>("FolderProgress");
    ASSERT_NE(progress, nullptr);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    w.WaitForBatch();
    EXPECT_FALSE(w.window.FolderBatch->Running());
    // Cancelling gives one box whose text says cancelled.
    ASSERT_EQ(w.boxes.seen.size(), 1u);
    EXPECT_NE(w.boxes.seen[0].text.find("cancelled"), std::string::npos) << w.boxes.seen[0].text;
    // Every file is an input or a whole copy: nothing half-written, no
    // temporary file left.
    const std::string expected_copy_width = "1680";
    for (const std::string& name : Names(folder.path())) {
        if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
        // "_copy.jpg" is nine characters, so a name must be longer than that and end with it; any
        // other leftover file fails here.
        ASSERT_TRUE(name.size() > 9 && name.substr(name.size() - 9) == "_copy.jpg") << name;
        // Each copy must decode at the photos' full width of 1680, so a cut-off copy does not
        // pass.
        EXPECT_EQ(apptest::DecodeReference(folder.file(name)).width, 1680) << name;
    }
}

TEST(StampPanel, EveryControlIsReachedByTabAndNamed) {
    Window w;
    w.window.ShowStampPanel(true);
    Settle();
    // With the panel shown, the window is 775 wide plus the panel's width plus 8.
    EXPECT_EQ(w.window.width(), 775 + app::TStampPanel::kWidth + 8);
    // The definition's controls stay where they were, the panel to their right.
    EXPECT_EQ(w.window.ScrollBox1->geometry(), QRect(8, 8, 641, 409));
    EXPECT_EQ(w.window.BtnLoad->geometry(), QRect(672, 16, 75, 25));
    EXPECT_GE(w.window.StampPanel->geometry().left(), 751);
    // Tab from the first button round the window, as a keyboard user does.
    w.window.activateWindow();
    // Tabbing starts from BtnWrite, with the reason a keyboard user's Tab gives.
    w.window.BtnWrite->setFocus(Qt::TabFocusReason);
    Settle();
    std::vector<QWidget*> chain;
    // This records the focused widget at each of 80 Tab presses; a control not reached within them
    // fails the chain check below.
    for (int i = 0; i < 80; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        chain.push_back(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    const QList<QWidget*> controls = w.window.StampPanel->widget()->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* control : controls) {
        // Only visible controls taking Tab and click focus are checked.
        if (control->focusPolicy() != Qt::StrongFocus || !control->isVisibleTo(&w.window)) continue;
        // The editors inside spin and combo boxes are parts of those.
        if (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) || qobject_cast<QComboBox*>(control->parentWidget()))
            continue;
        ++checked;
        // Each control must have an accessible name, a tooltip and a place in the chain.
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->accessibleName().toStdString();
        EXPECT_NE(std::find(chain.begin(), chain.end(), control), chain.end()) << control->accessibleName().toStdString();
    }
    // At least 20 controls must be checked, so the test cannot pass by finding none.
    EXPECT_GE(checked, 20);
    // The caption box passes Tab on instead of typing it.
    EXPECT_TRUE(w.window.StampPanel->Text->tabChangesFocus());
}

}  // namespace
