// The window program: read the command line, start the engine, build the main
// window with its stored overlay picture, open the photo named on the command
// line, run the message loop until the window closes. It exits with code 0
// (2 for a bad command line); drive D is the current working folder. The stamp
// panel's settings are kept in the user's configuration folder.
#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "app/common/startup.h"
#include "app/common/unit1.h"
#include "app/window/qt_arguments.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"

#ifndef PHOTOSTAMP_VERSION
#define PHOTOSTAMP_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    const app::WindowArguments args = app::ParseWindowArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (args.action) {
        case app::WindowArguments::Action::Help:
            std::fputs(app::WindowUsage().c_str(), stdout);
            return 0;
        case app::WindowArguments::Action::Version:
            std::printf("photostamp %s\n", PHOTOSTAMP_VERSION);
            return 0;
        case app::WindowArguments::Action::Error:
            std::fprintf(stderr, "photostamp: %s\nTry 'photostamp --help'.\n", args.error.c_str());
            return 2;
        case app::WindowArguments::Action::Run:
            break;
    }

    // Qt sees only the program name: the command line is ours.
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("photostamp"), nullptr};
    QApplication application(qt_argc, qt_argv);
    // The task bar finds the icon through the desktop entry (Wayland) or the
    // window's own icon (X11).
    QGuiApplication::setDesktopFileName(QStringLiteral("photostamp"));
    QApplication::setWindowIcon(app::ProgramIcon());
    app::QtUserInterface ui(app::ApplicationTitle(qt_argv[0]));

    try {
        app::StartUp();
        app::TForm1 form(ui);
        app::TQtForm1 window(form);
        app::Form1 = &form;
        // The stamp settings live in the user's configuration folder
        // (~/.config/photostamp/photostamp.ini).
        window.UseSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                       QStringLiteral("photostamp"), QStringLiteral("photostamp")));
        window.show();
        if (!args.photo.empty()) window.OpenPhoto(QString::fromLocal8Bit(args.photo.c_str()));
        QApplication::exec();
        app::Form1 = nullptr;
    } catch (...) {
        app::Form1 = nullptr;
        if (auto text = app::ErrorDisplayText(std::current_exception())) ui.ShowError(*text);
    }
    app::ShutDown();
    return 0;
}
