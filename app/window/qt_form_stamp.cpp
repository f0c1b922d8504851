// The main window's stamp: the panel's settings applied to the commands, the
// photo redrawn from the loaded one when a setting changes, the settings
// kept between runs, the equivalent command line, and folders stamped
// through the command line's batch.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSettings>
#include <algorithm>
#include <thread>

#include "app/common/copy_format.h"
#include "app/common/stamp_arguments.h"
#include "app/window/qt_form.h"
#include "app/window/qt_user_interface.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"

namespace app {

using picture::TBitmap32;

namespace {

// Sizes the target to the source and copies Width × Height 32-bit pixels (a 640 × 480 picture is
// 307,200 longwords), skipping the copy for an empty source, then calls Changed on the target so
// anything watching it sees the new pixels.
void CopyBitmap(const TBitmap32& from, TBitmap32* to) {
    to->SetSize(from.Width(), from.Height());
    if (!from.Empty())
        picture::MoveLongword(const_cast<TBitmap32&>(from).Bits(), to->Bits(), from.Width() * from.Height());
    to->Changed();
}

// Maps the three drawing handlers to the step words the command line uses. Load, save and anything
// else give null, which is how RunCommand decides what is recorded in steps_. StampFolder maps
// these same words back to handlers, so the two mappings must stay in step.
const char* StepName(TForm1::Handler handler) {
    if (handler == &TForm1::BtnWriteClick) return "write";
    if (handler == &TForm1::BtnImageMergeClick) return "merge";
    if (handler == &TForm1::BtnTransferClick) return "keyed";
    return nullptr;
}

// The error display's text for the error being handled, naming `file` when
// the reader's message does not.
std::string ErrorNaming(const std::string& file) {
    // Must run inside a catch handler, since it reads std::current_exception; with no display text
    // the result is just the file name and ": ".
    std::string text = ErrorDisplayText(std::current_exception()).value_or(std::string());
    const std::string shown = platform::ExpandFileName(file);
    // The expanded name is put in front only when the message lacks it: "bad header" for
    // /photos/logo.png becomes "/photos/logo.png: bad header".
    if (text.find(shown) == std::string::npos) text = shown + ": " + text;
    return text;
}

// Notices stay unseen while the window redraws commands the user already ran.
class MutedNotices {
public:
    // The cast is null for an interface that is not the Qt one, and then nothing is muted. The
    // destructor always sets the flag back to false, so the mute lasts exactly as long as this
    // object, also when a replayed step throws.
    explicit MutedNotices(TUserInterface& ui) : ui_(dynamic_cast<QtUserInterface*>(&ui)) {
        if (ui_) ui_->MuteNotices = true;
    }
    ~MutedNotices() {
        if (ui_) ui_->MuteNotices = false;
    }

private:
    QtUserInterface* ui_;
};

}  // namespace

// Clears the view's preview so the image view holds nothing drawn by this window's preview_ once
// the window is gone.
TQtForm1::~TQtForm1() { form_.Image321.SetPreview(nullptr); }

// Builds the panel button, the panel and the folder batch. It takes the panel's first settings as
// the applied ones and snapshots the overlay as read, then wires the signals and the context menu.
// UpdateCommandLine runs last because it reads applied_ and the panel.
void TQtForm1::SetUpStamp() {
    BtnPanel = new QPushButton(QStringLiteral("도장 설정"), this);
    BtnPanel->setObjectName(QStringLiteral("BtnPanel"));
    BtnPanel->setCheckable(true);
    BtnPanel->setToolTip(QStringLiteral("Show or hide the stamp settings"));
    BtnPanel->setAccessibleName(QStringLiteral("도장 설정 보이기"));
    StampPanel = new TStampPanel(this);
    StampPanel->hide();
    FolderBatch = new TFolderBatch(this);
    // applied_ starts equal to the panel, so the first SettingsChanged compares against what the
    // panel really shows.
    applied_ = StampPanel->Settings();
    form_.Stamp = applied_.stamp;
    // overlay_source_ keeps the overlay as read from its file; folder batches start from it, not
    // from the form's current overlay.
    CopyBitmap(*form_.Overlay(), &overlay_source_);

    // A single-shot timer means any number of starts before it fires gives one Restamp. An
    // interval of 0 fires once the events already waiting are handled.
    restamp_timer_.setSingleShot(true);
    restamp_timer_.setInterval(0);
    connect(&restamp_timer_, &QTimer::timeout, this, [this] { Restamp(); });
    connect(BtnPanel, &QPushButton::toggled, this, [this](bool on) { ShowStampPanel(on); });
    connect(StampPanel, &TStampPanel::Changed, this, [this] { SettingsChanged(); });
    // The path is made absolute so the kept settings and the command line do not depend on the
    // working folder. SetSettings emits Changed only when this differs, and SettingsChanged then
    // reads the file.
    connect(StampPanel, &TStampPanel::OverlayFileChosen, this, [this](const QString& path) {
        PanelSettings next = StampPanel->Settings();
        next.overlay_file = QFileInfo(path).absoluteFilePath().toStdString();
        StampPanel->SetSettings(next);
    });
    connect(StampPanel, &TStampPanel::ResetRequested, this, [this] { ResetStamp(); });
    // A replaceable chooser that starts in the folder of the loaded photo. An empty result means
    // cancelled.
    ChooseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("폴더에 도장 찍기"),
                                                 QFileInfo(QString::fromStdString(form_.RealPath(form_.LoadPath))).path());
    };
    auto stamp_folder = [this] {
        const QString folder = ChooseFolder ? ChooseFolder() : QString();
        if (!folder.isEmpty()) StampFolder(folder);
    };
    connect(StampPanel, &TStampPanel::StampFolderRequested, this, stamp_folder);
    // progress_ is null after FolderBatchFinished, so progress reported late is dropped.
    connect(FolderBatch, &TFolderBatch::Progress, this, [this](int done, int total) {
        if (progress_ == nullptr) return;
        progress_->setMaximum(total);
        progress_->setValue(done);
    });
    connect(FolderBatch, &TFolderBatch::Finished, this,
            [this](const TFolderBatch::Summary& summary) { FolderBatchFinished(summary); });

    // The window's menu (right button): the folder, the panel, the reset.
    auto action = [this](const QString& text, const QString& tip, const QKeySequence& keys, auto slot) {
        // Each action is added to the window with a tooltip, and optionally a shortcut, and calls
        // `slot` when triggered.
        auto* item = new QAction(text, this);
        item->setToolTip(tip);
        // The reset entry passes an empty sequence and so gets no shortcut.
        if (!keys.isEmpty()) item->setShortcut(keys);
        connect(item, &QAction::triggered, this, slot);
        addAction(item);
        return item;
    };
    action(QStringLiteral("폴더에 도장 찍기…"), QStringLiteral("Stamp a folder…"),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), stamp_folder);
    action(QStringLiteral("도장 설정 보이기/감추기"), QStringLiteral("Show or hide the stamp settings"),
           QKeySequence(Qt::Key_F9), [this] { ShowStampPanel(StampPanel->isHidden()); });
    action(QStringLiteral("원래 도장으로 되돌리기"), QStringLiteral("Reset to the original stamp"), QKeySequence(),
           [this] { ResetStamp(); });
    // With ActionsContextMenu the actions added above form the right-button menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    UpdateCommandLine();
}

// The button's checked state leads. A call that disagrees with it only flips the button, and the
// toggled signal re-enters with the same value. When not maximized or full screen, the window
// grows or shrinks by the panel width plus 8 so the photo area keeps its size. The state is stored
// when a settings store is in use.
void TQtForm1::ShowStampPanel(bool shown) {
    if (shown != BtnPanel->isChecked()) {
        BtnPanel->setChecked(shown);  // comes back here through toggled
        return;
    }
    // Already in the asked state: returning here keeps the resize from being applied twice.
    if (shown == !StampPanel->isHidden()) return;
    StampPanel->setVisible(shown);
    const int extra = TStampPanel::kWidth + 8;
    if (!isMaximized() && !isFullScreen()) resize(width() + (shown ? extra : -extra), height());
    LayOut();
    if (settings_) settings_->setValue("window/panel", shown);
}

// The store is dropped first, so the writes SettingsChanged does while the read settings are
// applied at the SetSettings call go nowhere. The store is taken back afterwards and written once
// from applied_.
void TQtForm1::UseSettings(std::unique_ptr<QSettings> settings) {
    settings_.reset();
    QString warning;
    PanelSettings kept = ReadStampSettings(*settings, &warning);
    // The overlay file is only probed here for readability and content. On any failure, including
    // an empty picture, the built-in picture is used and the warning replaces any warning from
    // reading the settings. SettingsChanged reads the file again when it is applied.
    if (!kept.overlay_file.empty()) {
        TBitmap32 probe;
        try {
            ReadOverlayFile(kept.overlay_file, &probe);
            if (probe.Empty()) throw platform::Exception(kept.overlay_file + ": holds no picture");
        } catch (...) {
            warning = QStringLiteral("그림 파일을 읽을 수 없어 기본 그림을 씁니다 (the overlay file cannot be read; "
                                     "using the built-in picture): ") +
                      QString::fromStdString(ErrorNaming(kept.overlay_file));
            kept.overlay_file.clear();
        }
    }
    // Emits Changed when this differs from what the panel shows, which runs SettingsChanged and
    // updates applied_.
    StampPanel->SetSettings(kept);
    // A store with no panel key shows the panel.
    const bool panel = settings->value("window/panel", true).toBool();
    settings_ = std::move(settings);
    ShowStampPanel(panel);
    // What was taken is what is kept from now on (also in place of settings
    // that could not be used).
    WriteStampSettings(*settings_, applied_);
    // The warning goes to the status line, not to a dialog box.
    if (!warning.isEmpty()) StatusLine->setText(warning);
}

// Going through SetSettings makes the reset a normal change: Changed is emitted, the built-in
// overlay is read and the photo is redrawn.
void TQtForm1::ResetStamp() { StampPanel->SetSettings(DefaultPanelSettings()); }

// An empty name means the built-in picture, and errors then name kOverlayFile. On failure nothing
// is changed and false is returned, with a box only when asked for. On success the picture goes
// into all three copies: the batch source, the form's current overlay and the base that Restamp
// starts from.
bool TQtForm1::SetOverlayPicture(const std::string& file, bool error_box) {
    TBitmap32 read;
    try {
        if (file.empty()) {
            ReadOverlayPicture(&read);
        } else {
            ReadOverlayFile(file, &read);
            if (read.Empty()) throw platform::Exception("holds no picture");
        }
    } catch (...) {
        const std::string text = ErrorNaming(file.empty() ? std::string(kOverlayFile) : file);
        if (error_box) form_.UI().ShowError(text);
        return false;
    }
    CopyBitmap(read, &overlay_source_);
    CopyBitmap(read, form_.Overlay());
    CopyBitmap(read, &loaded_overlay_);
    // Bumped so that later preview_.Draw calls get a new generation with the changed overlay.
    ++loaded_generation_;
    return true;
}

void TQtForm1::SettingsChanged() {
    PanelSettings next = StampPanel->Settings();
    // When the new overlay cannot be read, SetSettings below emits Changed synchronously. This
    // call then re-enters with the old file restored and applies any other changed settings, so
    // returning here loses nothing.
    if (next.overlay_file != applied_.overlay_file && !SetOverlayPicture(next.overlay_file, true)) {
        // The previous overlay stays, and the panel says so.
        next.overlay_file = applied_.overlay_file;
        StampPanel->SetSettings(next);
        return;
    }
    // These two settings act during load, so only they force a new load; everything else is
    // redrawn from the loaded photo.
    const bool reload =
        next.stamp.AutoOrient != applied_.stamp.AutoOrient || next.stamp.KeepMetadata != applied_.stamp.KeepMetadata;
    applied_ = next;
    form_.Stamp = next.stamp;
    // Every accepted change is stored at once.
    if (settings_) WriteStampSettings(*settings_, applied_);
    UpdateCommandLine();
    if (!photo_loaded_) return;
    if (reload) {
        // Turning phone photos upright and taking their camera data are part
        // of the load: load again, then redraw.
        restamp_timer_.stop();
        // Loading clears steps_, so the recorded steps are saved and put back, then replayed on
        // the photo just loaded. If the load fails, loaded_photo_ keeps the previous photo and the
        // replay uses that.
        const std::vector<TForm1::Handler> steps = steps_;
        RunCommand(&TForm1::BtnLoadClick);
        steps_ = steps;
        Restamp();
        return;
    }
    // With no steps the photo shows as loaded, so no setting affects it.
    if (steps_.empty()) return;
    // A zoomed-out view shows the preview at its own size at once and the
    // full-size photo follows when the setting rests; at 1:1 and above the
    // view shows full-size pixels, so those are drawn (once the events
    // waiting now are done, so a dragged slider is not queued up).
    const float scale = form_.Image321.Scale();
    // A scale of 0.5 takes the preview path here; at 1.0 or above the full redraw is queued
    // directly.
    if (scale < 1.0f) {
        TImage32& view = form_.Image321;
        view.SetPreview(
            preview_.Draw(loaded_photo_, loaded_overlay_, loaded_generation_, scale, applied_.stamp, steps_));
        // start restarts a running timer, so each further change pushes the full redraw back until
        // changes stop for kFullRedrawDelayMs.
        restamp_timer_.start(kFullRedrawDelayMs);
    } else {
        // Restarting a zero timer for every slider step still gives one Restamp per batch of
        // waiting events.
        restamp_timer_.start(0);
    }
}

// Called before anything that uses the photo, so a pending or preview-only redraw is finished
// first and the photo matches applied_. When no redraw is pending and no preview shows, it does
// nothing.
void TQtForm1::FlushRestamp() {
    if (!restamp_timer_.isActive() && !form_.Image321.Previewing()) return;
    restamp_timer_.stop();
    Restamp();
}

// Removes any preview, then restores the loaded photo and its overlay and runs each recorded step
// again through form_.Click, ignoring each step's result. Without a loaded photo or recorded
// steps, only the preview is removed.
void TQtForm1::Restamp() {
    form_.Image321.SetPreview(nullptr);
    if (!photo_loaded_ || steps_.empty()) return;
    // From the loaded photo and the overlay as it was then, the commands
    // again with the new settings: nothing drawn before stays.
    TBitmap32* photo = form_.Photo();
    MutedNotices muted(form_.UI());
    CopyBitmap(loaded_overlay_, form_.Overlay());
    CopyBitmap(loaded_photo_, photo);
    for (const TForm1::Handler step : steps_) form_.Click(step);
}

// The pending redraw is flushed first so the command acts on the photo as the settings show it. A
// successful load becomes the new base and clears the steps. A drawing step is recorded only if it
// succeeded on a loaded, non-empty photo. For load, write, merge, save, steps_ ends as {write,
// merge}; save is never recorded.
void TQtForm1::RunCommand(TForm1::Handler handler) {
    FlushRestamp();
    const bool ok = form_.Click(handler);
    if (ok && handler == &TForm1::BtnLoadClick) {
        CopyBitmap(*form_.Photo(), &loaded_photo_);
        CopyBitmap(*form_.Overlay(), &loaded_overlay_);
        photo_loaded_ = true;
        ++loaded_generation_;
        steps_.clear();
    } else if (ok && StepName(handler) != nullptr && photo_loaded_ && !form_.Photo()->Empty()) {
        steps_.push_back(handler);
    }
    // Runs after every command, failed ones included.
    UpdateCommandLine();
}

// Stamp options first, then the input and output paths, then load, the recorded steps (or write
// and merge when none ran yet), then save. After a load and one merge this ends in "load merge
// save"; before any command it ends in "load write merge save".
std::vector<std::string> TQtForm1::CommandLineArguments() const {
    std::vector<std::string> args = StampArguments(applied_.stamp, applied_.overlay_file);
    args.insert(args.end(), {"--in", form_.RealPath(form_.LoadPath), "--out", form_.RealPath(SaveTarget()), "load"});
    if (steps_.empty()) {
        args.insert(args.end(), {"write", "merge"});
    } else {
        for (const TForm1::Handler step : steps_) args.emplace_back(StepName(step));
    }
    args.emplace_back("save");
    return args;
}

// JPEG copies, and any save path the user picked, keep SavePath as it is. Otherwise, for example
// with format png, the extension is replaced by what CopyFormatFor gives for that format and the
// loaded file.
std::string TQtForm1::SaveTarget() const {
    const std::string& format = applied_.stamp.SaveFormat;
    if (format == "jpg" || save_path_chosen_) return form_.SavePath;
    return WithExtension(form_.SavePath, CopyFormatFor(format, form_.RealPath(form_.LoadPath)));
}

// The panel rewrites its text only when it differs.
void TQtForm1::UpdateCommandLine() { StampPanel->SetCommandLine(QString::fromStdString(CommandLineText(CommandLineArguments()))); }

// Refuses while a batch runs and when the folder has no pictures; both cases show a notice.
// Otherwise it flushes any pending redraw, builds the batch options from the applied settings and
// the overlay as read, and uses the shown command line's steps. It opens a progress dialog and
// starts the batch, whose result arrives in FolderBatchFinished.
void TQtForm1::StampFolder(const QString& folder) {
    TUserInterface& ui = form_.UI();
    if (FolderBatch->Running()) {
        ui.ShowNotice("폴더에 도장을 찍는 중입니다. 끝나거나 취소한 뒤에 하세요 (a folder is being stamped; "
                      "wait for it or cancel it first): " +
                      folder.toStdString());
        return;
    }
    const std::string dir = QFileInfo(folder).absoluteFilePath().toStdString();
    CliOptions options;
    options.files = PicturesInFolder(dir);
    if (options.files.empty()) {
        ui.ShowNotice("이 폴더에는 사진이 없습니다 (no pictures in this folder): " + dir);
        return;
    }
    FlushRestamp();
    options.batch = true;
    options.stamp = applied_.stamp;
    options.overlay = std::make_shared<TBitmap32>();
    CopyBitmap(overlay_source_, options.overlay.get());
    // The commands of the command line shown: load, what ran since, save.
    const std::vector<std::string> args = CommandLineArguments();
    // Everything before "load" is option text. From "load" on, each word maps to a handler, and
    // any word other than the four named ones, which here is the final "save", maps to the save
    // handler.
    const auto load = std::find(args.begin(), args.end(), std::string("load"));
    for (auto it = load; it != args.end(); ++it) {
        TForm1::Handler handler = *it == "load"    ? &TForm1::BtnLoadClick
                                  : *it == "write" ? &TForm1::BtnWriteClick
                                  : *it == "merge" ? &TForm1::BtnImageMergeClick
                                  : *it == "keyed" ? &TForm1::BtnTransferClick
                                                   : &TForm1::BtnSaveClick;
        options.steps.push_back({handler, {}, false});
    }
    // hardware_concurrency gives 0 when unknown; the clamp turns that into 1 job and caps large
    // machines at 256.
    options.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 256);
    // Kept for the summary line when the batch finishes.
    batch_folder_ = QString::fromStdString(dir);

    // The range runs from 0 to the file count. The dialog is non-modal so the window stays usable.
    // It neither closes nor resets at the maximum and shows at once, and it stays until
    // FolderBatchFinished hides it.
    progress_ = new QProgressDialog(QStringLiteral("폴더에 도장 찍는 중 (stamping): ") + batch_folder_,
                                    QStringLiteral("취소"), 0, static_cast<int>(options.files.size()), this);
    progress_->setObjectName(QStringLiteral("FolderProgress"));
    progress_->setWindowTitle(windowTitle());
    progress_->setAccessibleName(QStringLiteral("폴더에 도장 찍는 중"));
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setValue(0);
    // Cancel asks the batch to stop and shows the dialog again with a cancelling label, so it
    // stays up until the batch reports Finished.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        FolderBatch->Cancel();
        if (progress_) {
            progress_->setLabelText(QStringLiteral("취소하는 중: 저장 중인 사진을 마칩니다 (cancelling: finishing "
                                                   "the copies being saved)"));
            progress_->show();
        }
    });
    progress_->show();
    FolderBatch->Start(std::move(options));
}

// The dialog is deleted later rather than at once, and the pointer is cleared so progress reported
// afterwards is ignored. The status line gets the counts and the folder. The box adds each failure
// on its own line and is an error box only when at least one photo failed.
void TQtForm1::FolderBatchFinished(const TFolderBatch::Summary& summary) {
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    const QString n = QString::number(summary.stamped), s = QString::number(summary.skipped),
                  f = QString::number(summary.failed), left = QString::number(summary.not_done);
    QString line = QStringLiteral("%1장 도장, %2장 건너뜀, %3장 실패 (%1 stamped, %2 skipped, %3 failed)").arg(n, s, f);
    // The cancel clause appears only when photos were left unstamped; a cancel that came after the
    // last photo reads like a normal finish.
    if (summary.cancelled && summary.not_done > 0)
        line += QStringLiteral("; 취소되어 %1장은 찍지 않았습니다 (cancelled; %1 not stamped)").arg(left);
    line += QStringLiteral(": ") + batch_folder_;
    StatusLine->setText(line);
    for (const QString& failure : summary.failures) line += QStringLiteral("\n") + failure;
    if (summary.failed > 0)
        form_.UI().ShowError(line.toStdString());
    else
        form_.UI().ShowNotice(line.toStdString());
}

}  // namespace app
