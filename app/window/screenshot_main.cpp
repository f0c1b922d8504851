// Takes the README's picture of the window: builds the main window as the
// program does, runs load, write and merge on the photo in DRIVE_D, puts the
// keyboard focus on the load button, and saves what the screen shows as a PNG. Meant to run under an X server such as Xvfb:
//
//   photostamp-screenshot OUT.png DRIVE_D
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/common/startup.h"
#include "app/common/unit1.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.png DRIVE_D\n", argv[0]);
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
        app::TForm1 form(ui, drive_d);
        app::TQtForm1 window(form);
        window.move(0, 0);
        window.show();
        for (auto handler : {&app::TForm1::BtnLoadClick, &app::TForm1::BtnWriteClick, &app::TForm1::BtnImageMergeClick})
            if (!form.Click(handler)) result = 1;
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
