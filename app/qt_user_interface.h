// Notices and errors as modal message boxes captioned with the application's
// title: notices with an OK button and no icon, errors with the error icon.
#pragma once

#include <QString>

#include "app/error_display.h"

class QMessageBox;

namespace app {

class QtUserInterface : public TUserInterface {
public:
    explicit QtUserInterface(const std::string& title);

    void ShowNotice(const std::string& text) override;
    void ShowError(const std::string& text) override;

    const QString& Title() const { return title_; }

private:
    void Show(QMessageBox& box);

    QString title_;
};

}  // namespace app
