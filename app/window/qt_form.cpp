#include "app/window/qt_form.h"

#include "platform/pictures/picture_formats.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QSettings>
#include <QStyleOption>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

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

// The first local file among dropped URLs, or an empty string.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return url.toLocalFile();
    return {};
}

// The first local folder among dropped URLs, or an empty string.
QString DroppedFolder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) return url.toLocalFile();
    return {};
}

// "Saved a copy: PATH"
constexpr const char* kMsgSaved = "사본을 저장했습니다: ";

}  // namespace

std::string CopyPathBeside(const std::string& photo) {
    const std::filesystem::path path(photo);
    std::string extension = path.extension().string();
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != ".jpg" && lower != ".jpeg") extension = ".jpg";
    return (path.parent_path() / (path.stem().string() + "_copy" + extension)).string();
}

// The dialog's patterns match case by case, and photos come named .jpg,
// .JPG and .Jpg alike.
QString ReadablePicturePatterns() {
    QStringList patterns;
    for (const char* const* extension = platform::ReadablePictureExtensions(); *extension != nullptr; ++extension) {
        QString pattern = QStringLiteral("*.");
        for (const char c : std::string(*extension)) {
            const QChar lower = QChar::fromLatin1(c), upper = lower.toUpper();
            if (lower == upper) pattern += lower;
            else pattern += QStringLiteral("[") + lower + upper + QStringLiteral("]");
        }
        patterns << pattern;
    }
    return patterns.join(QLatin1Char(' '));
}

QString WindowTitleFor(const std::string& photo) {
    const QString form = Caption(Control("Form1").caption);
    if (photo.empty()) return form;
    return form + QStringLiteral(" \u2014 ") + QFileInfo(QString::fromStdString(photo)).fileName();
}

QIcon ProgramIcon() {
    QIcon built_in;
    for (int size : {32, 48, 64, 128, 256})
        built_in.addFile(QStringLiteral(":/icons/photostamp-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("photostamp"), built_in);
}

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
    setWindowIcon(ProgramIcon());
    move(def.left, def.top);
    resize(def.width, def.height);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAcceptDrops(true);
    setFont(FormFont());
    // clBtnFace for the form; every control takes its parent's colour.
    const QColor face(240, 240, 240);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    setPalette(palette);
    setAutoFillBackground(true);

    BtnWrite = MakeButton("BtnWrite", &TForm1::BtnWriteClick);
    BtnSave = new QPushButton(Caption(Control("BtnSave").caption), this);
    Place(BtnSave, Control("BtnSave"));
    connect(BtnSave, &QPushButton::clicked, this, [this] { Save(); });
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
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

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

    // Ctrl+O chooses the photo and loads it; Ctrl+Shift+S saves a copy where
    // the user says.
    // Every picture photostamp reads; "all files" too, since a picture is
    // read by its contents whatever its name.
    const QString pictures =
        QStringLiteral("사진 (") + ReadablePicturePatterns() + QStringLiteral(");;모든 파일 (*)");
    ChooseOpenFile = [this, pictures] {
        return QFileDialog::getOpenFileName(this, QString(), QFileInfo(QString::fromStdString(form_.LoadPath)).path(),
                                            pictures);
    };
    ChooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(form_.SavePath),
                                            QStringLiteral("JPEG (*.jpg *.jpeg)"));
    };
    shortcut(QKeySequence(QKeySequence::Open), [this] {
        const QString path = ChooseOpenFile ? ChooseOpenFile() : QString();
        if (!path.isEmpty()) OpenPhoto(path);
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
        // Without a photo the save command says so; no need to ask where.
        if (form_.Photo()->Empty()) {
            Save();
            return;
        }
        const QString path = ChooseSaveFile ? ChooseSaveFile() : QString();
        if (!path.isEmpty()) SavePhotoAs(path);
    });

    // Visible keyboard focus on the buttons and the scroll box.
    auto* focus_style = new FocusStyle;
    focus_style->setParent(this);
    for (QWidget* control : std::initializer_list<QWidget*>{BtnWrite, BtnSave, BtnLoad, ScrollBox1, BtnImageMerge,
                                                            BtnTransfer})
        control->setStyle(focus_style);
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);

    SetUpStamp();
    BtnPanel->setStyle(focus_style);

    // Tab order of the definition: write, save, load, scroll box, merge,
    // overlay view, keyed merge. The views take no focus themselves. Then
    // the panel's button and the panel.
    QWidget* chain[] = {BtnWrite, BtnSave, BtnLoad, ScrollBox1, BtnImageMerge, Image322, BtnTransfer, BtnPanel};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
    LayOut();
}

void TQtForm1::OpenPhoto(const QString& path) {
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    form_.LoadPath = file;
    form_.SavePath = CopyPathBeside(file);
    save_path_chosen_ = false;
    setWindowTitle(WindowTitleFor(file));
    StatusLine->clear();
    RunCommand(&TForm1::BtnLoadClick);
}

void TQtForm1::SavePhotoAs(const QString& path) {
    // The copy is a JPEG: a name typed without an extension gets ".jpg".
    const QString named = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".jpg") : path;
    form_.SavePath = QFileInfo(named).absoluteFilePath().toStdString();
    save_path_chosen_ = true;
    Save();
}

void TQtForm1::Save() {
    // An empty photo makes the command show its notice and write nothing.
    FlushRestamp();
    const bool photo = !form_.Photo()->Empty();
    // The copy beside the photo is named for the panel's format; a name the
    // user chose is kept.
    const std::string chosen = form_.SavePath;
    form_.SavePath = SaveTarget();
    const bool saved = form_.Click(&TForm1::BtnSaveClick);
    const std::string written = form_.RealPath(form_.SavePath);
    form_.SavePath = chosen;
    // The status line names the file on this machine (drive D's real folder).
    if (saved && photo) StatusLine->setText(QString::fromUtf8(kMsgSaved) + QString::fromStdString(written));
    UpdateCommandLine();
}

void TQtForm1::LayOut() {
    // At the definition's size every control is where the definition puts
    // it. A larger or smaller window moves the buttons with the right edge
    // and the overlay view with the bottom edge; the scroll box takes the
    // rest. The status line runs along the bottom, below the overlay view.
    // The stamp panel, when shown, takes a column at the right edge and the
    // rest of the window lays out as without it.
    const ControlDefinition& form = Control("Form1");
    const int panel = StampPanel->isHidden() ? 0 : TStampPanel::kWidth + 8;
    const int dx = width() - panel - form.width;
    const int dy = height() - form.height;
    for (QPushButton* button : {BtnWrite, BtnSave, BtnLoad, BtnImageMerge, BtnTransfer}) {
        const ControlDefinition& def = Control(button->objectName().toStdString());
        button->setGeometry(def.left + dx, def.top, def.width, def.height);
    }
    const ControlDefinition& box = Control("ScrollBox1");
    ScrollBox1->setGeometry(box.left, box.top, box.width + dx, box.height + dy);
    TImage32& overlay = form_.Image322;
    const int overlay_top = Control("Image322").top + dy;
    if (overlay.Top() != overlay_top) overlay.SetBounds(overlay.Left(), overlay_top, overlay.Width(), overlay.Height());
    const int status_height = fontMetrics().height() + 4;
    StatusLine->setGeometry(box.left, height() - status_height - 4, width() - 2 * box.left, status_height);
    const ControlDefinition& transfer = Control("BtnTransfer");
    BtnPanel->setGeometry(transfer.left + dx, transfer.top + 40, transfer.width, transfer.height);
    StampPanel->setGeometry(width() - panel, box.top, TStampPanel::kWidth, height() - status_height - 8 - box.top);
}

void TQtForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TQtForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty() || !DroppedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TQtForm1::dropEvent(QDropEvent* event) {
    // A dropped folder is stamped, once the drop has finished.
    if (const QString folder = DroppedFolder(event->mimeData()); !folder.isEmpty()) {
        event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, folder] { StampFolder(folder); });
        return;
    }
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Loading may show an error box: do it after the drop has finished, so
    // the drag source is not left waiting on a modal box.
    QTimer::singleShot(0, this, [this, path] { OpenPhoto(path); });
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
    FlushRestamp();  // a preview is drawn for one scale only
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
    connect(button, &QPushButton::clicked, this, [this, handler] { RunCommand(handler); });
    return button;
}

}  // namespace app
