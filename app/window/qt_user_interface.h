// Notices and errors as modal message boxes captioned with the application's
// title: notices with an OK button and no icon, errors with the error icon.
#pragma once

#include <QString>

#include "app/common/error_display.h"

class QMessageBox;

namespace app {

// Makes a message box at least as wide as its title needs in a title bar
// (the title in a bold face, plus room for the icon and the window buttons),
// so a short message never cuts the title. Call before showing the box.
void FitMessageBoxToTitle(QMessageBox& box);

class QtUserInterface : public TUserInterface {
public:
    explicit QtUserInterface(const std::string& title);

    void ShowNotice(const std::string& text) override;
    void ShowError(const std::string& text) override;

    const QString& Title() const { return title_; }

    // While set, notices are not shown: the window redraws the commands the
    // user already ran (their notices were seen then) after a setting changed.
    bool MuteNotices = false;

private:
    void Show(QMessageBox& box);

    QString title_;
};

}  // namespace app
