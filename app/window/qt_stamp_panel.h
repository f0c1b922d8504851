// The stamp panel beside the photo: what the five buttons draw and how save
// writes, set by the user. Every setting is one of photostamp-cli's options
// (stamp_arguments.h), the panel shows the command line that stamps the
// photo the same way, and the settings are kept between runs (QSettings).
// Labels are Korean like the buttons, with English tooltips; every control
// takes the keyboard focus by Tab and has a name a screen reader reads.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <string>

#include "app/common/unit1.h"

class QSettings;

namespace app {

// What the panel sets: the stamp and the overlay file (empty: the built-in
// overlay picture).
struct PanelSettings {
    TStampSettings stamp;
    std::string overlay_file;
    bool operator==(const PanelSettings& other) const;
};

// The window's original stamp (WindowStampDefaults, the built-in overlay).
PanelSettings DefaultPanelSettings();

// The settings as kept in `settings` (group "stamp", with a version number).
void WriteStampSettings(QSettings& settings, const PanelSettings& panel);
// The kept settings. Nothing kept gives the defaults; settings written by a
// newer version of the program, or damaged ones (a value out of range, a file
// that does not parse), give the defaults too and set `warning` to say so.
PanelSettings ReadStampSettings(QSettings& settings, QString* warning);

class TStampPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit TStampPanel(QWidget* parent);

    PanelSettings Settings() const { return settings_; }
    // Shows `panel` in the controls; emits Changed once when it differs from
    // what was shown.
    void SetSettings(const PanelSettings& panel);
    void SetCommandLine(const QString& text);

    // The width the window gives the panel.
    static constexpr int kWidth = 300;

    QPlainTextEdit* Text;
    QComboBox* FontName;
    QSpinBox* FontSize;
    QDoubleSpinBox* TextSizePercent;  // 0: FontSize in points
    QPushButton* TextColor;
    QSlider* TextOpacity;
    QSpinBox* TextX;
    QSpinBox* TextY;
    QSpinBox* TextLevel;
    QComboBox* TextAnchor;  // item 0: at TextX, TextY
    QDoubleSpinBox* Margin;
    QComboBox* MarginUnit;  // "%" of the shorter side, or pixels
    QDoubleSpinBox* OutlineWidth;  // 0: none
    QComboBox* OutlineUnit;
    QPushButton* OutlineColor;
    QCheckBox* Shadow;
    QSpinBox* ShadowX;
    QSpinBox* ShadowY;
    QSpinBox* ShadowBlur;
    QPushButton* ShadowColor;
    QCheckBox* Box;
    QSpinBox* BoxPadding;
    QPushButton* BoxColor;
    QLineEdit* OverlayFile;
    QPushButton* ChooseOverlay;
    QPushButton* BuiltInOverlay;
    QComboBox* OverlayAnchor;
    QSpinBox* OverlayX;
    QSpinBox* OverlayY;
    QDoubleSpinBox* OverlaySizePercent;  // 0: as the picture is
    QSlider* Opacity;
    QPushButton* KeyColor;
    QSpinBox* Quality;
    QComboBox* Format;  // jpg, png, webp, same
    QCheckBox* AutoOrient;
    QCheckBox* KeepMetadata;
    QPlainTextEdit* CommandLine;
    QPushButton* CopyCommand;
    QPushButton* StampFolder;
    QPushButton* Reset;

    // The dialogs the panel opens; tests replace them. ChooseColor returns
    // an invalid colour when the user cancels (with_alpha: the opacity is
    // chosen too), ChooseOverlayFile an empty string.
    std::function<QColor(const QColor& initial, const QString& title, bool with_alpha)> ChooseColor;
    std::function<QString()> ChooseOverlayFile;

signals:
    // Any setting changed by the user (or by SetSettings).
    void Changed();
    // The user chose an overlay file; the window reads it and, when it can,
    // calls SetSettings with it.
    void OverlayFileChosen(const QString& path);
    void StampFolderRequested();
    void ResetRequested();

private:
    void ShowSettings();
    void TakeControls();
    void ShowColour(QPushButton* button, QColor colour, bool with_alpha = false);
    // A colour button: the dialog, then `set` with the colour as #AARRGGBB.
    void ConnectColour(QPushButton* button, const QString& title, bool with_alpha,
                       std::function<uint32_t(const PanelSettings&)> get,
                       std::function<void(PanelSettings&, uint32_t)> set);

    PanelSettings settings_;
    bool showing_ = false;
};

}  // namespace app
