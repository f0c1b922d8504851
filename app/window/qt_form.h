// The main window in Qt: the form, its five buttons, the scroll box with the
// photo view and the overlay view, laid out from the window definition. Each
// button runs its TForm1 handler through TForm1::Click.
//
// Beyond the definition the window lets the user choose the photo (a path on
// the command line, a file dropped on the window, Ctrl+O) and where a copy goes
// (Ctrl+Shift+S), shows the photo's name in its title and where the last save
// went in a status line, and follows its size: the scroll box grows with the
// window, the buttons keep to its right edge and the overlay view to its
// bottom edge.
//
// The stamp panel (qt_stamp_panel.h) sets what the buttons draw. The window
// keeps the photo as loaded and the commands run on it since, so that a
// changed setting redraws the photo from the loaded one with the new
// settings. A folder is stamped through photostamp-cli's batch
// (qt_folder_batch.h).
#pragma once

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common/stamp_preview.h"
#include "app/common/unit1.h"
#include "app/window/qt_folder_batch.h"
#include "app/window/qt_image_view.h"
#include "app/window/qt_stamp_panel.h"

class QProgressDialog;
class QSettings;

namespace app {

class TQtForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TQtForm1(TForm1& form);
    ~TQtForm1() override;

    TForm1& Form() { return form_; }
    QPushButton* BtnWrite;
    QPushButton* BtnSave;
    QPushButton* BtnLoad;
    QScrollArea* ScrollBox1;
    TImage32Widget* Image321;
    QPushButton* BtnImageMerge;
    TImage32Widget* Image322;
    QPushButton* BtnTransfer;
    // Where the window says what the last save wrote (below the overlay view).
    QLabel* StatusLine;
    // Shows or hides the stamp panel (below the buttons).
    QPushButton* BtnPanel;
    // The stamp panel, at the right edge when shown; hidden at first.
    TStampPanel* StampPanel;
    TFolderBatch* FolderBatch;

    // Shows or hides the stamp panel; the window grows or shrinks by its width.
    void ShowStampPanel(bool shown);
    // Takes the stamp settings kept in `settings` (a warning in the status
    // line when they cannot be used) and keeps every change there from now on.
    void UseSettings(std::unique_ptr<QSettings> settings);
    // The panel back to the window's original stamp and the built-in overlay.
    void ResetStamp();
    // The photostamp-cli arguments that stamp the loaded photo as the window
    // has: the panel's options, --in and --out with the files' real paths,
    // then load, the commands run since the load (write and merge when none),
    // and save.
    std::vector<std::string> CommandLineArguments() const;
    // Stamps every picture in `folder` with the panel's settings and the
    // commands of CommandLineArguments, copies beside them; a progress dialog
    // with a cancel button, then a summary.
    void StampFolder(const QString& folder);
    // The folder dialog of "Stamp a folder…"; tests replace it.
    std::function<QString()> ChooseFolder;

    // The smallest size the window can be made: every control stays whole
    // and apart from the others.
    static constexpr int kMinimumWidth = 420;
    static constexpr int kMinimumHeight = 360;

    // How long the full-size photo waits after a change previewed at a
    // zoomed-out view's size (each further change waits again).
    static constexpr int kFullRedrawDelayMs = 250;

    // Makes `path` the photo that load reads (saving then writes
    // CopyPathBeside(path)), shows its name in the title and loads it at
    // once. An error of the load goes to the error box, as from the button.
    void OpenPhoto(const QString& path);
    // Saves the photo to `path` (".jpg" added when it has no extension),
    // which later saves also write to.
    void SavePhotoAs(const QString& path);
    // Runs the save command; on success the status line names the copy.
    void Save();

    // The file dialogs of Ctrl+O and Ctrl+Shift+S; each returns the chosen
    // path or an empty string when the user cancels. Tests replace them.
    std::function<QString()> ChooseOpenFile;
    std::function<QString()> ChooseSaveFile;

    // Zooms the photo view to `scale`, keeping the photo point under
    // `anchor` (a point of the scroll box's viewport) where it is. Zooming in
    // stops where the scaled photo would pass 64 M pixels.
    void ZoomPhoto(float scale, QPoint anchor);
    // One zoom step in (steps > 0) or out (steps < 0) from `scale`; the steps
    // run from 1/8 to 8 and include 1.
    static float ZoomStep(float scale, int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPushButton* MakeButton(const char* name, TForm1::Handler handler);
    void LayOut();
    // Builds the stamp panel, the folder batch and their actions (qt_form_stamp.cpp).
    void SetUpStamp();
    // Runs a command as its button does and keeps what the redraw needs.
    void RunCommand(TForm1::Handler handler);
    // Redraws a pending change of the settings now (before a command runs).
    void FlushRestamp();
    void Restamp();
    void SettingsChanged();
    bool SetOverlayPicture(const std::string& file, bool error_box);
    void UpdateCommandLine();
    void FolderBatchFinished(const TFolderBatch::Summary& summary);
    // Where save writes: SavePath, with the extension of the panel's format
    // unless the user chose the name (Ctrl+Shift+S).
    std::string SaveTarget() const;

    TForm1& form_;
    // The photo as the last load left it, the overlay as it was then, and
    // the commands run since (write, merge, keyed).
    picture::TBitmap32 loaded_photo_;
    picture::TBitmap32 loaded_overlay_;
    bool photo_loaded_ = false;
    std::vector<TForm1::Handler> steps_;
    // The overlay picture as read (the built-in one or the user's file).
    picture::TBitmap32 overlay_source_;
    PanelSettings applied_;
    // The preview a zoomed-out view shows while the full-size photo waits
    // for the setting to stop changing.
    TStampPreview preview_;
    uint64_t loaded_generation_ = 0;
    std::unique_ptr<QSettings> settings_;
    QTimer restamp_timer_;
    QProgressDialog* progress_ = nullptr;
    QString batch_folder_;
    bool save_path_chosen_ = false;
};

// The window's font: the closest installed face to the definition's
// "MS Sans Serif" at 11 pixels, with Hangul from an installed Korean face.
QFont FormFont();

// Where save writes the copy of a photo the user chose: NAME_copy.EXT beside
// it for a .jpg or .jpeg photo (the extension's case kept), NAME_copy.jpg for
// any other, since the copy is always a JPEG.
std::string CopyPathBeside(const std::string& photo);

// The window's title: "Form1", and "Form1 — NAME" once a photo file is chosen.
QString WindowTitleFor(const std::string& photo);

// The open dialog's picture patterns: every format photostamp reads, each
// extension in any mix of case ("*.[jJ][pP][gG] *.[pP][nN][gG] ...").
QString ReadablePicturePatterns();

// The program's icon: the installed one from the icon theme (hicolor), or
// the same pictures built into the program when the theme has none.
QIcon ProgramIcon();

}  // namespace app
