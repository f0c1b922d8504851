#include "app/window/qt_user_interface.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace app {

void FitMessageBoxToTitle(QMessageBox& box) {
    // The window manager draws the title; its font is not known here, so
    // measure in a bold form of the box's font with a fifth to spare, and
    // leave room for the window icon and three title-bar buttons.
    QFont title_font = box.font();
    title_font.setBold(true);
    const int title_width = QFontMetrics(title_font).horizontalAdvance(box.windowTitle()) * 6 / 5;
    constexpr int kTitleBarExtras = 4 * 32;
    // QMessageBox sizes itself from its layout and ignores a minimum width
    // set on the box, so the width goes in as a spacer across the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(title_width + kTitleBarExtras, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QtUserInterface::QtUserInterface(const std::string& title) : title_(QString::fromStdString(title)) {}

void QtUserInterface::Show(QMessageBox& box) {
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    FitMessageBoxToTitle(box);
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
}

void QtUserInterface::ShowNotice(const std::string& text) {
    if (MuteNotices) return;
    QMessageBox box(QMessageBox::NoIcon, title_, QString::fromStdString(text));
    Show(box);
}

void QtUserInterface::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, title_, QString::fromStdString(text));
    Show(box);
}

}  // namespace app
