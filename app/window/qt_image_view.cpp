#include "app/window/qt_image_view.h"

#include <QAbstractScrollArea>
#include <algorithm>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "app/common/error_display.h"

namespace app {

TImage32Widget::TImage32Widget(TImage32& view, QWidget* parent) : QWidget(parent), view_(view) {
    // The buffer covers the whole widget with opaque pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    view_.OnInvalidate = [this] { update(); };
    view_.OnBoundsChanged = [this] { FollowBounds(); };
    FollowBounds();
}

TImage32Widget::~TImage32Widget() {
    view_.OnInvalidate = nullptr;
    view_.OnBoundsChanged = nullptr;
}

void TImage32Widget::FollowBounds() {
    // Inside a scroll area the area places the view (scrolled from its (0, 0));
    // only the size follows the view there.
    const bool scrolled = parentWidget() != nullptr &&
                          qobject_cast<QAbstractScrollArea*>(parentWidget()->parentWidget()) != nullptr;
    if (scrolled)
        resize(view_.Width(), view_.Height());
    else
        setGeometry(view_.Left(), view_.Top(), view_.Width(), view_.Height());
}

void TImage32Widget::paintEvent(QPaintEvent* event) {
    // Only the exposed part is composed: a zoomed-in view inside a scroll
    // area can be far larger than what is on the screen.
    const QRect exposed = event->rect();
    const platform::TRect area{exposed.left(), exposed.top(), exposed.right() + 1, exposed.bottom() + 1};
    const picture::TBitmap32* composed = nullptr;
    try {
        composed = &view_.Buffer(area);
        paint_failed_ = false;
    } catch (...) {
        // Leave the widget unpainted and report once, outside the paint.
        const auto text = ErrorDisplayText(std::current_exception());
        if (!paint_failed_ && text && OnPaintError)
            QTimer::singleShot(0, this, [this, message = *text] {
                if (OnPaintError) OnPaintError(message);
            });
        paint_failed_ = true;
        return;
    }
    const picture::TBitmap32& buffer = *composed;
    if (buffer.Empty()) return;
    // TColor32 in memory runs blue, green, red, alpha: Qt's 32-bit RGB layout
    // on a little-endian machine. The screen has no alpha, so it is ignored.
    const QImage image(reinterpret_cast<const uchar*>(buffer.Bits()), buffer.Width(), buffer.Height(),
                       static_cast<qsizetype>(buffer.Width()) * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(std::max(area.Left, 0), std::max(area.Top, 0), image);
}

}  // namespace app
