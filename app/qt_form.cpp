#include "app/qt_form.h"

#include <QAbstractScrollArea>
#include <QKeySequence>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

QString Caption(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void Place(QWidget* widget, const ControlDefinition& def) {
    widget->setObjectName(Caption(def.name));
    widget->setGeometry(def.left, def.top, def.width, def.height);
}

// Draws the keyboard focus on the buttons and the scroll box whenever they
// have it: a dotted rectangle inside a focused button, a highlight-coloured
// frame around a focused scroll box. Many styles show focus only after a key
// press, or on a scroll box not at all; the window should always show it.
class FocusStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if ((option->state & State_HasFocus) == 0) return;
        if (element == CE_PushButton) {
            painter->save();
            painter->setPen(QPen(option->palette.color(QPalette::WindowText), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
            painter->restore();
        } else if (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget) != nullptr) {
            painter->save();
            painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }
};

}  // namespace

QFont FormFont() {
    QFont font;
    // "MS Sans Serif" is not installed here; Liberation Sans is the nearest
    // plain sans, and NanumGothic supplies the Hangul of the captions.
    font.setFamilies({Caption(kFormFontName), QStringLiteral("Liberation Sans"), QStringLiteral("NanumGothic")});
    font.setPixelSize(-kFormFontHeight);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

TQtForm1::TQtForm1(TForm1& form) : QWidget(nullptr), form_(form) {
    const ControlDefinition& def = Control("Form1");
    setObjectName(Caption(def.name));
    setWindowTitle(Caption(def.caption));
    move(def.left, def.top);
    resize(def.width, def.height);
    setFont(FormFont());
    // clBtnFace for the form; every control takes its parent's colour.
    const QColor face(240, 240, 240);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    setPalette(palette);
    setAutoFillBackground(true);

    BtnWrite = MakeButton("BtnWrite", &TForm1::BtnWriteClick);
    BtnSave = MakeButton("BtnSave", &TForm1::BtnSaveClick);
    BtnLoad = MakeButton("BtnLoad", &TForm1::BtnLoadClick);

    ScrollBox1 = new QScrollArea(this);
    Place(ScrollBox1, Control("ScrollBox1"));
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    Image321 = new TImage32Widget(form.Image321, nullptr);
    Image321->setObjectName(QStringLiteral("Image321"));
    ScrollBox1->setWidget(Image321);

    BtnImageMerge = MakeButton("BtnImageMerge", &TForm1::BtnImageMergeClick);
    Image322 = new TImage32Widget(form.Image322, this);
    Image322->setObjectName(QStringLiteral("Image322"));
    BtnTransfer = MakeButton("BtnTransfer", &TForm1::BtnTransferClick);
    for (TImage32Widget* view : {Image321, Image322})
        view->OnPaintError = [this](const std::string& text) { form_.UI().ShowError(text); };

    // Ctrl + mouse wheel over the photo zooms it around the cursor; Ctrl + plus,
    // minus and 0 zoom around the middle of the scroll box, 0 back to 1:1.
    ScrollBox1->viewport()->installEventFilter(this);
    Image321->installEventFilter(this);
    auto centre = [this] { return ScrollBox1->viewport()->rect().center(); };
    auto shortcut = [this](const QKeySequence& keys, auto action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)})
        shortcut(keys, [this, centre] { ZoomPhoto(ZoomStep(form_.Image321.Scale(), 1), centre()); });
    shortcut(QKeySequence(QKeySequence::ZoomOut),
             [this, centre] { ZoomPhoto(ZoomStep(form_.Image321.Scale(), -1), centre()); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this, centre] { ZoomPhoto(1.0f, centre()); });

    // Visible keyboard focus on the buttons and the scroll box.
    auto* focus_style = new FocusStyle;
    focus_style->setParent(this);
    for (QWidget* control : std::initializer_list<QWidget*>{BtnWrite, BtnSave, BtnLoad, ScrollBox1, BtnImageMerge,
                                                            BtnTransfer})
        control->setStyle(focus_style);
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);

    // Tab order of the definition: write, save, load, scroll box, merge,
    // overlay view, keyed merge. The views take no focus themselves.
    QWidget* chain[] = {BtnWrite, BtnSave, BtnLoad, ScrollBox1, BtnImageMerge, Image322, BtnTransfer};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
}

float TQtForm1::ZoomStep(float scale, int steps) {
    static constexpr std::array<float, 12> kSteps = {0.125f, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1.0f,
                                                     1.5f,   2.0f,  3.0f,     4.0f, 6.0f,     8.0f};
    for (; steps > 0; --steps) {
        const auto next = std::upper_bound(kSteps.begin(), kSteps.end(), scale * 1.0001f);
        if (next == kSteps.end()) break;
        scale = *next;
    }
    for (; steps < 0; ++steps) {
        const auto next = std::lower_bound(kSteps.begin(), kSteps.end(), scale * 0.9999f);
        if (next == kSteps.begin()) break;
        scale = *(next - 1);
    }
    return scale;
}

void TQtForm1::ZoomPhoto(float scale, QPoint anchor) {
    TImage32& view = form_.Image321;
    const float old = view.Scale();
    if (scale == old) return;
    // The view composes a buffer of its whole scaled size: zooming in stops
    // before that buffer passes 64 M pixels (256 MB).
    constexpr double kMaxZoomedPixels = 64.0 * 1024 * 1024;
    const double pixels = static_cast<double>(view.Bitmap()->Width()) * view.Bitmap()->Height() * scale * scale;
    if (scale > old && scale > 1.0f && pixels > kMaxZoomedPixels) return;
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    // The photo point under the anchor, in photo pixels.
    const double x = (h->value() + anchor.x()) / static_cast<double>(old);
    const double y = (v->value() + anchor.y()) / static_cast<double>(old);
    view.SetScale(scale);  // the view resizes and the scroll range follows
    h->setValue(static_cast<int>(std::lround(x * scale - anchor.x())));
    v->setValue(static_cast<int>(std::lround(y * scale - anchor.y())));
}

bool TQtForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if ((wheel->modifiers() & Qt::ControlModifier) != 0 && wheel->angleDelta().y() != 0) {
            QWidget* from = static_cast<QWidget*>(watched);
            const QPoint anchor = from->mapTo(ScrollBox1->viewport(), wheel->position().toPoint());
            ZoomPhoto(ZoomStep(form_.Image321.Scale(), wheel->angleDelta().y() > 0 ? 1 : -1), anchor);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPushButton* TQtForm1::MakeButton(const char* name, TForm1::Handler handler) {
    const ControlDefinition& def = Control(name);
    auto* button = new QPushButton(Caption(def.caption), this);
    Place(button, def);
    connect(button, &QPushButton::clicked, this, [this, handler] { form_.Click(handler); });
    return button;
}

}  // namespace app
