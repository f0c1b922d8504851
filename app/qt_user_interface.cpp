/*
 * Shows notices and errors as blocking, application-modal message boxes captioned with the stored
 * title; both go through Show, which gives them one OK button and centres them on the primary
 * screen.
 */
#include "app/qt_user_interface.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace app {

QtUserInterface::QtUserInterface(const std::string& title) : title_(QString::fromStdString(title)) {}

void QtUserInterface::Show(QMessageBox& box) {
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // adjustSize has already run, so taking half the width and height off the centre of the
        // screen's free area centres the box.
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
}

void QtUserInterface::ShowNotice(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, title_, QString::fromStdString(text));
    Show(box);
}

void QtUserInterface::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, title_, QString::fromStdString(text));
    Show(box);
}

}  // namespace app
