/*
 * Holds the stamp settings panel and the storage of its settings. PanelSettings pairs the stamp
 * settings with the overlay file path, and WriteStampSettings and ReadStampSettings keep it in a
 * QSettings "stamp" group; a read takes either every value or, on any bad one, the defaults with a
 * warning. SetSettings stores settings and shows them through ShowSettings, while every control
 * edit goes through TakeControls, which rebuilds the settings from the controls. Both emit Changed
 * only for settings that differ. Colour buttons open dialogs and apply through SetSettings, while
 * the overlay file, folder and reset buttons only emit requests for the window to act on.
 */
#include "app/window/qt_stamp_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/copy_format.h"
#include "app/common/stamp_arguments.h"
#include "platform/text/font.h"

namespace app {

namespace {

// The version of the kept settings; a file with a larger one was written by a
// newer program and is not read.
constexpr int kSettingsVersion = 1;
// Positions may lie off the photo; the command line takes the same range.
constexpr int kMaxPosition = 1'000'000;

// Converts with the string's own length rather than stopping at a null byte.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Upper-case hex with a "#", zero-padded to `digits`: 0xFF336699 with 8 gives "#FF336699", 0xABC
// with 6 gives "#000ABC".
QString HexText(uint32_t value, int digits) {
    return QStringLiteral("#%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// "#" and `digits` hexadecimal digits, or nothing.
std::optional<uint32_t> ParseHex(const QString& text, int digits) {
    // The length must be exactly "#" plus `digits`: "#12345" is rejected for 6 digits, while
    // "#ff336699" reads as 0xFF336699 for 8.
    if (text.size() != digits + 1 || !text.startsWith(QLatin1Char('#'))) return std::nullopt;
    bool ok = false;
    const uint32_t value = text.mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

// Rgb ignores the top byte. Argb takes it as alpha, so 0x80FF0000 is red at alpha 128.
QColor Rgb(uint32_t colour) { return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }
QColor Argb(uint32_t colour) {
    return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, (colour >> 24) & 0xFF);
}

// The anchors in the order of the choices, item 0 being none.
constexpr TAnchor kAnchors[] = {TAnchor::kNone,   TAnchor::kTopLeft,    TAnchor::kTop,
                                TAnchor::kTopRight, TAnchor::kLeft,     TAnchor::kCenter,
                                TAnchor::kRight,  TAnchor::kBottomLeft, TAnchor::kBottom,
                                TAnchor::kBottomRight};

// The item order must match kAnchors, since an item's index is used directly as an index into it.
QComboBox* AnchorBox() {
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("위치대로"), QStringLiteral("왼쪽 위"), QStringLiteral("위"), QStringLiteral("오른쪽 위"),
                   QStringLiteral("왼쪽"), QStringLiteral("가운데"), QStringLiteral("오른쪽"), QStringLiteral("왼쪽 아래"),
                   QStringLiteral("아래"), QStringLiteral("오른쪽 아래")});
    return box;
}

// An anchor not in the table shows as item 0, "none".
int AnchorIndex(TAnchor anchor) {
    for (int i = 0; i < static_cast<int>(std::size(kAnchors)); ++i)
        if (kAnchors[i] == anchor) return i;
    return 0;
}

// The copy formats in the order of the choices.
constexpr const char* kFormats[] = {"jpg", "png", "webp", "same"};

// With one decimal and no keyboard tracking, valueChanged fires when typing ends (Enter or leaving
// the field), not after every digit.
QDoubleSpinBox* DoubleSpin(double low, double high, double step) {
    auto* spin = new QDoubleSpinBox;
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setDecimals(1);
    spin->setKeyboardTracking(false);
    return spin;
}

// Index 0 is percent and 1 is pixels; ShowSettings and TakeControls both rely on that order.
QComboBox* UnitBox() {
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("%"), QStringLiteral("px")});
    return box;
}
// Packs 0x00RRGGBB with a zero alpha byte; callers combine their own alpha.
uint32_t FromRgb(const QColor& c) {
    return static_cast<uint32_t>(c.red()) << 16 | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue());
}

// A control with its screen-reader name and English tooltip.
template <typename W>
W* Named(W* widget, const QString& name, const QString& tooltip) {
    // StrongFocus lets each control take focus by both Tab and click.
    widget->setAccessibleName(name);
    widget->setToolTip(tooltip);
    widget->setFocusPolicy(Qt::StrongFocus);
    return widget;
}

// Integer spin box that, like DoubleSpin, reports only finished typing.
QSpinBox* Spin(int low, int high) {
    auto* spin = new QSpinBox;
    spin->setRange(low, high);
    spin->setKeyboardTracking(false);
    return spin;
}

QSlider* Slider(int low, int high) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(low, high);
    // A page step of 16 crosses the 0–255 range in 16 clicks.
    slider->setPageStep(16);
    return slider;
}

}  // namespace

// Some fields are compared by name and the overlay path is compared too; fields not named, such as
// the save format, count only as far as StampArguments puts them in its list. TakeControls and
// SetSettings use this equality to decide whether Changed is emitted.
bool PanelSettings::operator==(const PanelSettings& o) const {
    const TStampSettings& a = stamp;
    const TStampSettings& b = o.stamp;
    return a.Text == b.Text && a.TextX == b.TextX && a.TextY == b.TextY && a.TextColor == b.TextColor &&
           a.FontName == b.FontName && a.FontSize == b.FontSize && a.TextLevel == b.TextLevel &&
           a.OverlayX == b.OverlayX && a.OverlayY == b.OverlayY && a.Opacity == b.Opacity &&
           a.KeyColor == b.KeyColor && a.Quality == b.Quality && a.AutoOrient == b.AutoOrient &&
           a.KeepMetadata == b.KeepMetadata && overlay_file == o.overlay_file &&
           StampArguments(a, overlay_file) == StampArguments(b, o.overlay_file) &&
           a.Layout.TextAnchor == b.Layout.TextAnchor && a.Layout.OverlayAnchor == b.Layout.OverlayAnchor;
}

// An empty overlay file stands for the built-in picture.
PanelSettings DefaultPanelSettings() { return PanelSettings{WindowStampDefaults(), {}}; }

// Writes every value under the "stamp" group with the version first; colours are written as "#"
// hex text. The group is closed at the end so later keys, such as the window's panel flag, are not
// written inside it.
void WriteStampSettings(QSettings& q, const PanelSettings& panel) {
    const TStampSettings& s = panel.stamp;
    q.beginGroup(QStringLiteral("stamp"));
    q.setValue("version", kSettingsVersion);
    q.setValue("text", Utf8(s.Text));
    q.setValue("text_x", s.TextX);
    q.setValue("text_y", s.TextY);
    q.setValue("text_color", HexText(s.TextColor, 8));
    q.setValue("font", Utf8(s.FontName));
    q.setValue("font_size", s.FontSize);
    q.setValue("text_level", s.TextLevel);
    q.setValue("overlay_file", Utf8(panel.overlay_file));
    q.setValue("overlay_x", s.OverlayX);
    q.setValue("overlay_y", s.OverlayY);
    q.setValue("opacity", s.Opacity);
    // The key colour keeps only its low 24 bits: 0xFF336699 is written as "#336699".
    q.setValue("key_color", HexText(s.KeyColor & 0xFFFFFF, 6));
    q.setValue("quality", s.Quality);
    q.setValue("auto_orient", s.AutoOrient);
    q.setValue("keep_metadata", s.KeepMetadata);
    q.setValue("format", QString::fromStdString(s.SaveFormat));
    const TStampLayout& l = s.Layout;
    q.setValue("text_anchor", AnchorName(l.TextAnchor));
    q.setValue("overlay_anchor", AnchorName(l.OverlayAnchor));
    q.setValue("margin", QString::fromStdString(LengthText(l.Margin)));
    // An empty string marks "no size"; reading treats an empty length as absent.
    q.setValue("text_size", l.TextSize ? QString::fromStdString(LengthText(*l.TextSize)) : QString());
    q.setValue("overlay_size", l.OverlaySize ? QString::fromStdString(LengthText(*l.OverlaySize)) : QString());
    const picture::TTextEffects& e = s.TextEffects;
    // A width of 0 is written as empty, so reading leaves the default outline width in place.
    q.setValue("outline", e.OutlineWidth > 0 ? QString::fromStdString(LengthText({e.OutlineWidth, e.OutlinePercent}))
                                             : QString());
    q.setValue("outline_color", HexText(e.OutlineColor, 8));
    q.setValue("shadow", e.Shadow);
    q.setValue("shadow_x", e.ShadowX);
    q.setValue("shadow_y", e.ShadowY);
    q.setValue("shadow_blur", e.ShadowBlur);
    q.setValue("shadow_color", HexText(e.ShadowColor, 8));
    q.setValue("box", e.Box);
    q.setValue("box_padding", e.BoxPadding);
    q.setValue("box_color", HexText(e.BoxColor, 8));
    q.endGroup();
}

// Missing keys keep their defaults. Any present value that is bad makes the whole read give the
// defaults with the "damaged" warning. No version key means nothing was kept yet: defaults with no
// warning. Version "2" gets the newer-version warning, and "abc" or "0" the damaged one.
PanelSettings ReadStampSettings(QSettings& q, QString* warning) {
    const PanelSettings defaults = DefaultPanelSettings();
    auto fail = [&](const QString& why) {
        if (warning) *warning = why;
        return defaults;
    };
    if (q.status() != QSettings::NoError)
        return fail(QStringLiteral("설정 파일을 읽을 수 없어 원래 도장을 씁니다 (the settings file is damaged; "
                                   "using the original stamp): ") +
                    q.fileName());
    q.beginGroup(QStringLiteral("stamp"));
    // Closes the group on every return that follows beginGroup.
    struct Ender {
        QSettings& q;
        ~Ender() { q.endGroup(); }
    } ender{q};
    if (!q.contains("version")) return defaults;  // nothing kept yet
    bool ok = false;
    const int version = q.value("version").toInt(&ok);
    if (ok && version > kSettingsVersion)
        return fail(QStringLiteral("더 새로운 판이 쓴 설정이라 원래 도장을 씁니다 (settings written by a newer "
                                   "version; using the original stamp): ") +
                    q.fileName());
    const QString damaged = QStringLiteral("설정이 손상되어 원래 도장을 씁니다 (damaged settings; using the "
                                           "original stamp): ") +
                            q.fileName();
    if (!ok || version < 1) return fail(damaged);

    PanelSettings p = defaults;
    TStampSettings& s = p.stamp;
    bool good = true;
    // The bounds are inclusive, and the value is cast to the target's type. An opacity of "300"
    // fails the 0–255 check and marks the read damaged.
    auto integer = [&](const char* key, int low, int high, auto& out) {
        if (!q.contains(key)) return;
        bool is_number = false;
        const int v = q.value(key).toInt(&is_number);
        if (!is_number || v < low || v > high) {
            good = false;
            return;
        }
        out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    };
    auto colour = [&](const char* key, int digits, uint32_t& out) {
        if (!q.contains(key)) return;
        const auto v = ParseHex(q.value(key).toString(), digits);
        if (!v) {
            good = false;
            return;
        }
        out = *v;
    };
    // Only the exact words "true" and "false" pass; "1" or "yes" mark the read damaged.
    auto flag = [&](const char* key, bool& out) {
        if (!q.contains(key)) return;
        const QString v = q.value(key).toString();
        if (v != "true" && v != "false") {
            good = false;
            return;
        }
        out = v == "true";
    };
    if (q.contains("text")) s.Text = q.value("text").toString().toStdString();
    integer("text_x", -kMaxPosition, kMaxPosition, s.TextX);
    integer("text_y", -kMaxPosition, kMaxPosition, s.TextY);
    colour("text_color", 8, s.TextColor);
    if (q.contains("font")) {
        s.FontName = q.value("font").toString().toStdString();
        // The limit matches the font box's maximum length, so a name that passes here can be shown
        // and typed.
        if (s.FontName.empty() || s.FontName.size() >= platform::LF_FACESIZE) good = false;
    }
    integer("font_size", 1, 400, s.FontSize);
    integer("text_level", 0, 255, s.TextLevel);
    // The path is not checked here; UseSettings probes the file before using it.
    if (q.contains("overlay_file")) p.overlay_file = q.value("overlay_file").toString().toStdString();
    integer("overlay_x", -kMaxPosition, kMaxPosition, s.OverlayX);
    integer("overlay_y", -kMaxPosition, kMaxPosition, s.OverlayY);
    integer("opacity", 0, 255, s.Opacity);
    colour("key_color", 6, s.KeyColor);
    integer("quality", 1, 100, s.Quality);
    flag("auto_orient", s.AutoOrient);
    flag("keep_metadata", s.KeepMetadata);
    if (q.contains("format")) {
        s.SaveFormat = q.value("format").toString().toStdString();
        if (!IsCopyFormat(s.SaveFormat)) good = false;
    }
    TStampLayout& l = s.Layout;
    // An empty or missing value leaves the default, and an unknown name marks the read damaged.
    auto anchor = [&](const char* key, TAnchor& out) {
        const QString v = q.value(key).toString();
        if (v.isEmpty()) return;
        const auto a = ParseAnchor(v.toStdString());
        if (!a) good = false;
        else out = *a;
    };
    // A length; `percent_only` for the sizes, which are of the photo.
    auto length = [&](const char* key, bool percent_only) -> std::optional<TLength> {
        const QString v = q.value(key).toString();
        if (v.isEmpty()) return std::nullopt;
        const auto parsed = ParseLength(v.toStdString());
        if (!parsed || parsed->value > 100000 || (parsed->percent && parsed->value > 100) ||
            (percent_only && (!parsed->percent || parsed->value <= 0))) {
            good = false;
            return std::nullopt;
        }
        return parsed;
    };
    anchor("text_anchor", l.TextAnchor);
    anchor("overlay_anchor", l.OverlayAnchor);
    if (const auto margin = length("margin", false)) l.Margin = *margin;
    // Assigned even when the key is absent, so a missing size means "no size" rather than the
    // default's.
    l.TextSize = length("text_size", true);
    l.OverlaySize = length("overlay_size", true);
    picture::TTextEffects& e = s.TextEffects;
    // With no outline key the default width and unit stay.
    if (const auto outline = length("outline", false)) {
        e.OutlineWidth = outline->value;
        e.OutlinePercent = outline->percent;
    }
    colour("outline_color", 8, e.OutlineColor);
    flag("shadow", e.Shadow);
    integer("shadow_x", -1000, 1000, e.ShadowX);
    integer("shadow_y", -1000, 1000, e.ShadowY);
    integer("shadow_blur", 0, 1000, e.ShadowBlur);
    colour("shadow_color", 8, e.ShadowColor);
    flag("box", e.Box);
    integer("box_padding", 0, 1000, e.BoxPadding);
    colour("box_color", 8, e.BoxColor);
    if (!good) return fail(damaged);
    return p;
}

// A vertically scrolling column of grouped controls, starting from the default settings. The
// controls are filled by ShowSettings before any signal is connected, so the first fill calls no
// TakeControls.
TStampPanel::TStampPanel(QWidget* parent) : QScrollArea(parent), settings_(DefaultPanelSettings()) {
    setObjectName(QStringLiteral("StampPanel"));
    setAccessibleName(QStringLiteral("도장 설정"));
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);

    // Each call appends a titled group box holding a form layout to the column and returns that
    // layout.
    auto group = [&](const QString& title, const QString& tooltip) {
        auto* box = new QGroupBox(title);
        box->setToolTip(tooltip);
        auto* form = new QFormLayout(box);
        form->setContentsMargins(6, 4, 6, 4);
        form->setSpacing(4);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        column->addWidget(box);
        return form;
    };
    // Puts two widgets side by side without margins; pairs are nested to make rows of three or
    // four.
    auto pair = [](QWidget* a, QWidget* b) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(a);
        layout->addWidget(b);
        return row;
    };

    // The caption.
    QFormLayout* caption = group(QStringLiteral("글자"), QStringLiteral("The caption the write button draws"));
    Text = Named(new QPlainTextEdit, QStringLiteral("글자 내용"),
                 QStringLiteral("Caption text, taken as typed; each line is a line of the caption"));
    // Tab moves to the next control instead of typing a tab into the caption.
    Text->setTabChangesFocus(true);
    Text->setFixedHeight(44);
    caption->addRow(QStringLiteral("내용"), Text);
    FontName = Named(new QComboBox, QStringLiteral("글꼴"), QStringLiteral("Font of the caption, drawn bold"));
    // Typed names are not added to the list, and the length limit matches what ReadStampSettings
    // and TakeControls accept.
    FontName->setEditable(true);
    FontName->setInsertPolicy(QComboBox::NoInsert);
    FontName->addItems(QFontDatabase::families());
    FontName->lineEdit()->setMaxLength(platform::LF_FACESIZE - 1);
    caption->addRow(QStringLiteral("글꼴"), FontName);
    FontSize = Named(Spin(1, 400), QStringLiteral("글자 크기"), QStringLiteral("Font size in points"));
    FontSize->setSuffix(QStringLiteral(" pt"));
    // 0 shows the special text and means the size in points is used; TakeControls turns 0 into "no
    // size".
    TextSizePercent = Named(DoubleSpin(0, 100, 0.5), QStringLiteral("글자 크기 퍼센트"),
                            QStringLiteral("Line height in % of the photo's shorter side (0: the size in points)"));
    TextSizePercent->setSuffix(QStringLiteral(" %"));
    TextSizePercent->setSpecialValueText(QStringLiteral("% 안 씀"));
    caption->addRow(QStringLiteral("크기"), pair(FontSize, TextSizePercent));
    // The control goes to 4 while the stored level can be higher; see ShowSettings and
    // TakeControls.
    TextLevel = Named(Spin(0, 4), QStringLiteral("글자 매끄럽게"),
                      QStringLiteral("Smoothing of the caption's edges: 0 none, 4 the finest"));
    caption->addRow(QStringLiteral("매끄럽게"), TextLevel);
    TextColor = Named(new QPushButton, QStringLiteral("글자 색"), QStringLiteral("Colour of the caption"));
    // The slider is the alpha byte of TextColor; the colour button sets the other three bytes.
    TextOpacity = Named(Slider(0, 255), QStringLiteral("글자 불투명도"),
                        QStringLiteral("Opacity of the caption, 0 (invisible) to 255 (solid)"));
    caption->addRow(QStringLiteral("색"), pair(TextColor, TextOpacity));
    // The same range as ReadStampSettings accepts.
    TextX = Named(Spin(-kMaxPosition, kMaxPosition), QStringLiteral("글자 가로 위치"),
                  QStringLiteral("Left edge of the caption, in photo pixels"));
    TextY = Named(Spin(-kMaxPosition, kMaxPosition), QStringLiteral("글자 세로 위치"),
                  QStringLiteral("Top edge of the caption, in photo pixels"));
    caption->addRow(QStringLiteral("위치"), pair(TextX, TextY));
    TextAnchor = Named(AnchorBox(), QStringLiteral("글자 자리"),
                       QStringLiteral("Where the caption goes on every photo (at the position: its top-left corner "
                                      "at X, Y)"));
    caption->addRow(QStringLiteral("자리"), TextAnchor);
    Margin = Named(DoubleSpin(0, 1000, 0.5), QStringLiteral("여백"),
                   QStringLiteral("Distance of an anchored caption and overlay from the photo's edges"));
    MarginUnit = Named(UnitBox(), QStringLiteral("여백 단위"),
                       QStringLiteral("Margin in % of the photo's shorter side or in pixels"));
    caption->addRow(QStringLiteral("여백"), pair(Margin, MarginUnit));
    OutlineWidth = Named(DoubleSpin(0, 1000, 0.5), QStringLiteral("테두리 두께"),
                         QStringLiteral("Outline around the letters (0: none)"));
    OutlineUnit = Named(UnitBox(), QStringLiteral("테두리 단위"),
                        QStringLiteral("Outline width in % of the line height or in pixels"));
    OutlineColor = Named(new QPushButton, QStringLiteral("테두리 색"), QStringLiteral("Colour and opacity of the outline"));
    caption->addRow(QStringLiteral("테두리"), pair(pair(OutlineWidth, OutlineUnit), OutlineColor));
    Shadow = Named(new QCheckBox(QStringLiteral("그림자")), QStringLiteral("그림자"),
                   QStringLiteral("A soft shadow behind the caption"));
    ShadowColor = Named(new QPushButton, QStringLiteral("그림자 색"), QStringLiteral("Colour and opacity of the shadow"));
    caption->addRow(pair(Shadow, ShadowColor));
    ShadowX = Named(Spin(-1000, 1000), QStringLiteral("그림자 가로"), QStringLiteral("Shadow offset to the right, pixels"));
    ShadowY = Named(Spin(-1000, 1000), QStringLiteral("그림자 세로"), QStringLiteral("Shadow offset downwards, pixels"));
    ShadowBlur = Named(Spin(0, 1000), QStringLiteral("그림자 흐림"), QStringLiteral("Shadow blur, pixels"));
    caption->addRow(QStringLiteral("어긋남"), pair(pair(ShadowX, ShadowY), ShadowBlur));
    Box = Named(new QCheckBox(QStringLiteral("상자")), QStringLiteral("상자"),
                QStringLiteral("A box behind the caption's lines"));
    BoxPadding = Named(Spin(0, 1000), QStringLiteral("상자 여유"), QStringLiteral("Box padding around the lines, pixels"));
    BoxColor = Named(new QPushButton, QStringLiteral("상자 색"), QStringLiteral("Colour and opacity of the box"));
    caption->addRow(pair(pair(Box, BoxPadding), BoxColor));

    // The overlay picture.
    QFormLayout* overlay =
        group(QStringLiteral("그림"), QStringLiteral("The picture the merge buttons blend onto the photo"));
    OverlayFile = Named(new QLineEdit, QStringLiteral("그림 파일"),
                        QStringLiteral("The overlay picture file (empty: the built-in picture)"));
    // Read-only: the file changes only through the two buttons below and the window's handling of
    // the choice.
    OverlayFile->setReadOnly(true);
    OverlayFile->setPlaceholderText(QStringLiteral("기본 그림"));
    overlay->addRow(QStringLiteral("파일"), OverlayFile);
    ChooseOverlay = Named(new QPushButton(QStringLiteral("파일 고르기…")), QStringLiteral("그림 파일 고르기"),
                          QStringLiteral("Choose any picture as the overlay"));
    BuiltInOverlay = Named(new QPushButton(QStringLiteral("기본 그림")), QStringLiteral("기본 그림 쓰기"),
                           QStringLiteral("Use the built-in overlay picture"));
    overlay->addRow(QString(), pair(ChooseOverlay, BuiltInOverlay));
    OverlayX = Named(Spin(-kMaxPosition, kMaxPosition), QStringLiteral("그림 가로 위치"),
                     QStringLiteral("Left edge of the overlay, in photo pixels"));
    OverlayY = Named(Spin(-kMaxPosition, kMaxPosition), QStringLiteral("그림 세로 위치"),
                     QStringLiteral("Top edge of the overlay, in photo pixels"));
    overlay->addRow(QStringLiteral("위치"), pair(OverlayX, OverlayY));
    OverlayAnchor = Named(AnchorBox(), QStringLiteral("그림 자리"),
                          QStringLiteral("Where the overlay goes on every photo (at the position: its top-left "
                                         "corner at X, Y)"));
    OverlaySizePercent = Named(DoubleSpin(0, 100, 0.5), QStringLiteral("그림 크기"),
                               QStringLiteral("Overlay width in % of the photo's shorter side (0: as the picture is)"));
    OverlaySizePercent->setSuffix(QStringLiteral(" %"));
    // 0 shows as the special text and means the picture keeps its own size.
    OverlaySizePercent->setSpecialValueText(QStringLiteral("그대로"));
    overlay->addRow(QStringLiteral("자리"), pair(OverlayAnchor, OverlaySizePercent));
    Opacity = Named(Slider(0, 255), QStringLiteral("그림 불투명도"),
                    QStringLiteral("Opacity of the overlay in both merges, 0 to 255"));
    KeyColor = Named(new QPushButton, QStringLiteral("투명하게 할 색"),
                     QStringLiteral("The colour the keyed merge makes transparent"));
    overlay->addRow(QStringLiteral("불투명도"), pair(KeyColor, Opacity));

    // Saving and the photo.
    QFormLayout* photo = group(QStringLiteral("사진"), QStringLiteral("How load reads the photo and save writes it"));
    Quality = Named(Spin(1, 100), QStringLiteral("JPEG 품질"), QStringLiteral("JPEG quality of the saved copy"));
    Format = Named(new QComboBox, QStringLiteral("사본 형식"),
                   QStringLiteral("Format of the saved copy: JPEG, PNG (lossless), WebP (at the quality), or the "
                                  "photo's own where it is PNG or WebP"));
    // The order must match kFormats, which maps an index to a format word.
    Format->addItems({QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WebP"), QStringLiteral("원본대로")});
    photo->addRow(QStringLiteral("품질"), pair(Quality, Format));
    AutoOrient = Named(new QCheckBox(QStringLiteral("휴대폰 사진 바로 세우기")), QStringLiteral("휴대폰 사진 바로 세우기"),
                       QStringLiteral("Turn phone photos upright as their EXIF Orientation says (--auto-orient)"));
    photo->addRow(AutoOrient);
    KeepMetadata = Named(new QCheckBox(QStringLiteral("카메라 정보 남기기")), QStringLiteral("카메라 정보 남기기"),
                         QStringLiteral("Keep the photo's camera data (EXIF, XMP, ICC) in the copy (--keep-metadata)"));
    photo->addRow(KeepMetadata);

    // The same stamp on the command line, folders, and the original stamp.
    QFormLayout* command =
        group(QStringLiteral("명령줄"), QStringLiteral("The photostamp-cli command that stamps the same way"));
    CommandLine = Named(new QPlainTextEdit, QStringLiteral("명령줄"),
                        QStringLiteral("photostamp-cli command giving the same copy as the window"));
    // Read-only; only SetCommandLine changes its text.
    CommandLine->setReadOnly(true);
    CommandLine->setTabChangesFocus(true);
    CommandLine->setFixedHeight(58);
    CommandLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command->addRow(CommandLine);
    CopyCommand = Named(new QPushButton(QStringLiteral("명령줄 복사")), QStringLiteral("명령줄 복사"),
                        QStringLiteral("Copy the command line to the clipboard"));
    command->addRow(CopyCommand);
    StampFolder = Named(new QPushButton(QStringLiteral("폴더에 찍기…")), QStringLiteral("폴더에 도장 찍기"),
                        QStringLiteral("Stamp a folder… : every picture in a folder, copies beside them"));
    Reset = Named(new QPushButton(QStringLiteral("원래 도장으로")), QStringLiteral("원래 도장으로 되돌리기"),
                  QStringLiteral("Reset to the original stamp"));
    column->addWidget(pair(StampFolder, Reset));
    column->addStretch(1);
    setWidget(inner);

    // A replaceable chooser; the alpha channel is shown only when asked for. A cancelled dialog
    // gives an invalid colour, which every caller ignores.
    ChooseColor = [this](const QColor& initial, const QString& title, bool with_alpha) {
        return QColorDialog::getColor(initial, this, title,
                                      with_alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
    };
    // A replaceable chooser; an empty result means cancelled.
    ChooseOverlayFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("그림 파일"), QString(),
                                            QStringLiteral("그림 (*.png *.PNG *.bmp *.BMP *.jpg *.jpeg *.JPG *.JPEG "
                                                           "*.ico *.ICO *.dat);;모든 파일 (*)"));
    };

    // Fills the controls before anything is connected.
    ShowSettings();
    // Every value control rebuilds the settings through TakeControls.
    for (QSpinBox* spin : {FontSize, TextX, TextY, TextLevel, OverlayX, OverlayY, Quality, ShadowX, ShadowY,
                           ShadowBlur, BoxPadding})
        connect(spin, &QSpinBox::valueChanged, this, [this] { TakeControls(); });
    for (QDoubleSpinBox* spin : {TextSizePercent, Margin, OutlineWidth, OverlaySizePercent})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { TakeControls(); });
    for (QComboBox* box : {TextAnchor, MarginUnit, OutlineUnit, OverlayAnchor, Format})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { TakeControls(); });
    for (QCheckBox* check : {Shadow, Box}) connect(check, &QCheckBox::toggled, this, [this] { TakeControls(); });
    // The three effect colours carry alpha, set in their dialogs.
    ConnectColour(
        OutlineColor, QStringLiteral("테두리 색"), true,
        [](const PanelSettings& p) { return p.stamp.TextEffects.OutlineColor; },
        [](PanelSettings& p, uint32_t c) { p.stamp.TextEffects.OutlineColor = c; });
    ConnectColour(
        ShadowColor, QStringLiteral("그림자 색"), true,
        [](const PanelSettings& p) { return p.stamp.TextEffects.ShadowColor; },
        [](PanelSettings& p, uint32_t c) { p.stamp.TextEffects.ShadowColor = c; });
    ConnectColour(
        BoxColor, QStringLiteral("상자 색"), true, [](const PanelSettings& p) { return p.stamp.TextEffects.BoxColor; },
        [](PanelSettings& p, uint32_t c) { p.stamp.TextEffects.BoxColor = c; });
    // A slider reports every step while dragged, so each step becomes a separate change for the
    // window to coalesce.
    for (QSlider* slider : {TextOpacity, Opacity})
        connect(slider, &QSlider::valueChanged, this, [this] { TakeControls(); });
    for (QCheckBox* check : {AutoOrient, KeepMetadata})
        connect(check, &QCheckBox::toggled, this, [this] { TakeControls(); });
    connect(Text, &QPlainTextEdit::textChanged, this, [this] { TakeControls(); });
    connect(FontName, &QComboBox::currentTextChanged, this, [this] { TakeControls(); });
    connect(TextColor, &QPushButton::clicked, this, [this] {
        const QColor chosen = ChooseColor(Rgb(settings_.stamp.TextColor), QStringLiteral("글자 색"), false);
        if (!chosen.isValid()) return;
        PanelSettings next = settings_;
        // The opacity byte from the slider is kept and only the RGB comes from the dialog:
        // 0x80FFFFFF with pure red chosen becomes 0x80FF0000.
        next.stamp.TextColor = (settings_.stamp.TextColor & 0xFF000000u) | FromRgb(chosen);
        SetSettings(next);
    });
    connect(KeyColor, &QPushButton::clicked, this, [this] {
        const QColor chosen = ChooseColor(Rgb(settings_.stamp.KeyColor), QStringLiteral("투명하게 할 색"), false);
        if (!chosen.isValid()) return;
        PanelSettings next = settings_;
        // The key colour is stored as 24-bit RGB with a zero top byte.
        next.stamp.KeyColor = FromRgb(chosen);
        SetSettings(next);
    });
    connect(ChooseOverlay, &QPushButton::clicked, this, [this] {
        const QString path = ChooseOverlayFile ? ChooseOverlayFile() : QString();
        // The path is not applied here; the window makes it absolute and calls SetSettings.
        if (!path.isEmpty()) emit OverlayFileChosen(path);
    });
    connect(BuiltInOverlay, &QPushButton::clicked, this, [this] {
        PanelSettings next = settings_;
        // An empty file means the built-in overlay; the window reads it when Changed arrives.
        next.overlay_file.clear();
        SetSettings(next);
    });
    connect(CopyCommand, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(CommandLine->toPlainText()); });
    connect(StampFolder, &QPushButton::clicked, this, [this] { emit StampFolderRequested(); });
    connect(Reset, &QPushButton::clicked, this, [this] { emit ResetRequested(); });
}

// A 28 × 12 swatch and the colour's hex name, "#AARRGGBB" with alpha or "#RRGGBB" without.
void TStampPanel::ShowColour(QPushButton* button, QColor colour, bool with_alpha) {
    QPixmap swatch(28, 12);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
    button->setText(colour.name(with_alpha ? QColor::HexArgb : QColor::HexRgb).toUpper());
}

// get and set pick the colour out of the settings. The chosen alpha goes into the top byte, and a
// dialog without an alpha channel gives 255 there. The result is applied through SetSettings.
void TStampPanel::ConnectColour(QPushButton* button, const QString& title, bool with_alpha,
                                std::function<uint32_t(const PanelSettings&)> get,
                                std::function<void(PanelSettings&, uint32_t)> set) {
    connect(button, &QPushButton::clicked, this, [this, title, with_alpha, get, set] {
        const QColor chosen = ChooseColor(Argb(get(settings_)), title, with_alpha);
        if (!chosen.isValid()) return;
        PanelSettings next = settings_;
        set(next, static_cast<uint32_t>(chosen.alpha()) << 24 | FromRgb(chosen));
        SetSettings(next);
    });
}

void TStampPanel::ShowSettings() {
    // Each setValue below emits its control's signal; the flag makes TakeControls ignore them
    // while the controls are half-filled.
    showing_ = true;
    const TStampSettings& s = settings_.stamp;
    // Text and font are set only when different, so a change caused by typing does not replace the
    // text being edited.
    if (Text->toPlainText() != Utf8(s.Text)) Text->setPlainText(Utf8(s.Text));
    if (FontName->currentText() != Utf8(s.FontName)) FontName->setCurrentText(Utf8(s.FontName));
    FontSize->setValue(s.FontSize);
    const TStampLayout& l = s.Layout;
    TextSizePercent->setValue(l.TextSize ? l.TextSize->value : 0.0);
    // The size in points is disabled while a size in percent is set, and the positions below are
    // disabled under any anchor.
    FontSize->setEnabled(!l.TextSize);
    TextAnchor->setCurrentIndex(AnchorIndex(l.TextAnchor));
    TextX->setEnabled(l.TextAnchor == TAnchor::kNone);
    TextY->setEnabled(l.TextAnchor == TAnchor::kNone);
    Margin->setValue(l.Margin.value);
    MarginUnit->setCurrentIndex(l.Margin.percent ? 0 : 1);
    const picture::TTextEffects& e = s.TextEffects;
    OutlineWidth->setValue(e.OutlineWidth);
    OutlineUnit->setCurrentIndex(e.OutlinePercent ? 0 : 1);
    ShowColour(OutlineColor, Argb(e.OutlineColor), true);
    Shadow->setChecked(e.Shadow);
    ShadowX->setValue(e.ShadowX);
    ShadowY->setValue(e.ShadowY);
    ShadowBlur->setValue(e.ShadowBlur);
    ShowColour(ShadowColor, Argb(e.ShadowColor), true);
    Box->setChecked(e.Box);
    BoxPadding->setValue(e.BoxPadding);
    ShowColour(BoxColor, Argb(e.BoxColor), true);
    OverlayAnchor->setCurrentIndex(AnchorIndex(l.OverlayAnchor));
    OverlayX->setEnabled(l.OverlayAnchor == TAnchor::kNone);
    OverlayY->setEnabled(l.OverlayAnchor == TAnchor::kNone);
    OverlaySizePercent->setValue(l.OverlaySize ? l.OverlaySize->value : 0.0);
    ShowColour(TextColor, Rgb(s.TextColor));
    TextOpacity->setValue(static_cast<int>(s.TextColor >> 24));
    TextX->setValue(s.TextX);
    TextY->setValue(s.TextY);
    // A stored level of 200 shows as 4.
    TextLevel->setValue(std::clamp(s.TextLevel, 0, 4));
    OverlayFile->setText(Utf8(settings_.overlay_file));
    OverlayX->setValue(s.OverlayX);
    OverlayY->setValue(s.OverlayY);
    Opacity->setValue(s.Opacity);
    ShowColour(KeyColor, Rgb(s.KeyColor));
    Quality->setValue(s.Quality);
    // An unknown format makes find_if stop at the end (index 4), and the modulo turns that into 0,
    // JPEG; "same" gives 3.
    Format->setCurrentIndex(static_cast<int>(
        std::find_if(std::begin(kFormats), std::end(kFormats), [&](const char* f) { return s.SaveFormat == f; }) -
        std::begin(kFormats)) % 4);
    AutoOrient->setChecked(s.AutoOrient);
    KeepMetadata->setChecked(s.KeepMetadata);
    showing_ = false;
}

// Starts from the stored settings and overwrites each field from its control. A font name that is
// empty or too long keeps the old one. Nothing happens while ShowSettings is filling the controls,
// or when the result equals the stored settings.
void TStampPanel::TakeControls() {
    if (showing_) return;
    PanelSettings next = settings_;
    TStampSettings& s = next.stamp;
    s.Text = Text->toPlainText().toStdString();
    const std::string font = FontName->currentText().toStdString();
    if (!font.empty() && font.size() < platform::LF_FACESIZE) s.FontName = font;
    s.FontSize = FontSize->value();
    s.TextColor = static_cast<uint32_t>(TextOpacity->value()) << 24 | (s.TextColor & 0xFFFFFF);
    s.TextX = TextX->value();
    s.TextY = TextY->value();
    // The level shown is the renderer's (4 for anything above); the original
    // stamp's 200 stays until the user picks another.
    if (TextLevel->value() != std::clamp(s.TextLevel, 0, 4)) s.TextLevel = TextLevel->value();
    s.OverlayX = OverlayX->value();
    s.OverlayY = OverlayY->value();
    s.Opacity = static_cast<uint8_t>(Opacity->value());
    s.Quality = Quality->value();
    // The index is clamped so a combo box with no selection (-1) still gives a valid format.
    s.SaveFormat = kFormats[std::clamp(Format->currentIndex(), 0, 3)];
    s.AutoOrient = AutoOrient->isChecked();
    s.KeepMetadata = KeepMetadata->isChecked();
    TStampLayout& l = s.Layout;
    // Only a positive percentage makes a size; 0 gives none.
    l.TextSize = TextSizePercent->value() > 0 ? std::optional<TLength>(TLength{TextSizePercent->value(), true})
                                              : std::nullopt;
    l.TextAnchor = kAnchors[std::clamp(TextAnchor->currentIndex(), 0, 9)];
    l.OverlayAnchor = kAnchors[std::clamp(OverlayAnchor->currentIndex(), 0, 9)];
    l.Margin = TLength{Margin->value(), MarginUnit->currentIndex() == 0};
    l.OverlaySize = OverlaySizePercent->value() > 0
                        ? std::optional<TLength>(TLength{OverlaySizePercent->value(), true})
                        : std::nullopt;
    picture::TTextEffects& e = s.TextEffects;
    e.OutlineWidth = OutlineWidth->value();
    e.OutlinePercent = OutlineUnit->currentIndex() == 0;
    e.Shadow = Shadow->isChecked();
    e.ShadowX = ShadowX->value();
    e.ShadowY = ShadowY->value();
    e.ShadowBlur = ShadowBlur->value();
    e.Box = Box->isChecked();
    e.BoxPadding = BoxPadding->value();
    if (next == settings_) return;
    // A control the new settings disable (the position under an anchor,
    // the points under a size in %) shows it at once.
    settings_ = next;
    ShowSettings();
    // Emitted after storing, so a listener calling Settings() gets the new values.
    emit Changed();
}

void TStampPanel::SetSettings(const PanelSettings& panel) {
    // Equal settings emit nothing, which ends loops such as the window writing back the settings
    // it just received.
    if (panel == settings_) return;
    settings_ = panel;
    ShowSettings();
    emit Changed();
}

void TStampPanel::SetCommandLine(const QString& text) {
    // Setting the same text again would reset the selection in the read-only box, so only a
    // different text is set.
    if (CommandLine->toPlainText() != text) CommandLine->setPlainText(text);
}

}  // namespace app
