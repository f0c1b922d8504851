// Takes the README's picture of the window: builds the main window as the
// program does, with the stamp panel shown and a stamp of its own (settings
// kept in a temporary folder, not the user's), runs load, write and merge on
// the photo PHOTO (a phone photo is turned upright), puts the keyboard focus
// on the load button, and saves what the screen shows as a PNG. Meant to run
// under an X server such as Xvfb:
//
//   photostamp-screenshot OUT.png DRIVE_D [PHOTO]
//
// Without PHOTO it stamps DRIVE_D's mychildren.JPG with the original stamp.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/common/startup.h"
#include "app/common/unit1.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png DRIVE_D [PHOTO]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::string drive_d = argv[2];
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    app::QtUserInterface ui("photostamp");
    app::StartUp();
    int result = 0;
    {
        QTemporaryDir config;
        app::TForm1 form(ui, drive_d);
        app::TQtForm1 window(form);
        window.move(0, 0);
        window.UseSettings(std::make_unique<QSettings>(config.filePath("photostamp.conf"), QSettings::IniFormat));
        if (argc == 4) {
            // A portrait phone photo (3120 x 4208 in the README's picture):
            // an outlined caption at 4 % bottom left, the overlay at 15 % top
            // right, the view zoomed out to 1/8 in a window tall enough to
            // show it whole.
            app::PanelSettings panel = window.StampPanel->Settings();
            panel.stamp.Text = "Merry Christmas\n2026";
            panel.stamp.TextColor = 0xE0FFFFFF;
            panel.stamp.FontName = "DejaVu Sans";
            panel.stamp.Layout.TextAnchor = app::TAnchor::kBottomLeft;
            panel.stamp.Layout.TextSize = app::TLength{4, true};
            panel.stamp.TextEffects.OutlineWidth = 6;
            panel.stamp.TextEffects.OutlineColor = 0xFF202020;
            panel.stamp.TextEffects.Shadow = true;
            panel.stamp.TextEffects.ShadowX = 8;
            panel.stamp.TextEffects.ShadowY = 8;
            panel.stamp.TextEffects.ShadowBlur = 6;
            panel.stamp.Layout.OverlayAnchor = app::TAnchor::kTopRight;
            panel.stamp.Layout.OverlaySize = app::TLength{15, true};
            panel.stamp.Opacity = 200;
            window.StampPanel->SetSettings(panel);
            window.resize(window.width(), 780);
        }
        window.show();
        if (argc == 4) {
            window.OpenPhoto(QString::fromLocal8Bit(argv[3]));
            window.ZoomPhoto(0.125f, QPoint(0, 0));
        } else {
            window.BtnLoad->click();
        }
        for (QPushButton* button : {window.BtnWrite, window.BtnImageMerge}) button->click();
        // Keyboard focus on the first button, as after pressing Tab.
        window.activateWindow();
        window.BtnLoad->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(500, [&] {
            const QPixmap shot = window.screen()->grabWindow(0, 0, 0, window.width(), window.height());
            if (!shot.save(out, "PNG")) result = 1;
            QApplication::quit();
        });
        QApplication::exec();
    }
    app::ShutDown();
    return result;
}
