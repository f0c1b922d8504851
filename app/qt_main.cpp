// The window program: start the engine, build the main window with its
// stored overlay picture, run the message loop until the window closes.
// It takes no arguments and always exits with code 0; drive D is the current
// working folder.
#include <QApplication>

#include "app/qt_form.h"
#include "app/qt_user_interface.h"
#include "app/startup.h"
#include "app/unit1.h"

int main(int argc, char** argv) {
    // The program reads no arguments: Qt sees only the program name.
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("photostamp"), nullptr};
    QApplication application(qt_argc, qt_argv);
    app::QtUserInterface ui(app::ApplicationTitle(qt_argv[0]));

    try {
        app::StartUp();
        app::TForm1 form(ui);
        app::TQtForm1 window(form);
        app::Form1 = &form;
        window.show();
        QApplication::exec();
        app::Form1 = nullptr;
    } catch (...) {
        app::Form1 = nullptr;
        if (auto text = app::ErrorDisplayText(std::current_exception())) ui.ShowError(*text);
    }
    app::ShutDown();
    return 0;
}
