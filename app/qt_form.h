// The main window in Qt: the form, its five buttons, the scroll box with the
// photo view and the overlay view, laid out from the window definition. Each
// button runs its TForm1 handler through TForm1::Click.
#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include "app/qt_image_view.h"
#include "app/unit1.h"

namespace app {

class TQtForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TQtForm1(TForm1& form);

    TForm1& Form() { return form_; }
    QPushButton* BtnWrite;
    QPushButton* BtnSave;
    QPushButton* BtnLoad;
    QScrollArea* ScrollBox1;
    TImage32Widget* Image321;
    QPushButton* BtnImageMerge;
    TImage32Widget* Image322;
    QPushButton* BtnTransfer;

    // Zooms the photo view to `scale`, keeping the photo point under
    // `anchor` (a point of the scroll box's viewport) where it is. Zooming in
    // stops where the scaled photo would pass 64 M pixels.
    void ZoomPhoto(float scale, QPoint anchor);
    // One zoom step in (steps > 0) or out (steps < 0) from `scale`; the steps
    // run from 1/8 to 8 and include 1.
    static float ZoomStep(float scale, int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* MakeButton(const char* name, TForm1::Handler handler);

    TForm1& form_;
};

// The window's font: the closest installed face to the definition's
// "MS Sans Serif" at 11 pixels, with Hangul from an installed Korean face.
QFont FormFont();

}  // namespace app
