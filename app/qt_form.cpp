#include "app/qt_form.h"

#include <QScrollBar>

namespace app {

namespace {

QString Caption(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void Place(QWidget* widget, const ControlDefinition& def) {
    widget->setObjectName(Caption(def.name));
    widget->setGeometry(def.left, def.top, def.width, def.height);
}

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

    // Tab order of the definition: write, save, load, scroll box, merge,
    // overlay view, keyed merge. The views take no focus themselves.
    QWidget* chain[] = {BtnWrite, BtnSave, BtnLoad, ScrollBox1, BtnImageMerge, Image322, BtnTransfer};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
}

QPushButton* TQtForm1::MakeButton(const char* name, TForm1::Handler handler) {
    const ControlDefinition& def = Control(name);
    auto* button = new QPushButton(Caption(def.caption), this);
    Place(button, def);
    connect(button, &QPushButton::clicked, this, [this, handler] { form_.Click(handler); });
    return button;
}

}  // namespace app
