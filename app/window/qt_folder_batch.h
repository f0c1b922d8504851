// Stamping a folder from the window: photostamp-cli's batch (RunBatch) on
// worker threads with the panel's settings, reporting each file as it is
// done to the window's thread, cancellable (the saves in progress finish,
// no new file starts).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli_options.h"

namespace app {

// The pictures in `folder` (not its subfolders) the window stamps: regular
// files, not hidden, whose extension is one the picture loader reads (JPEG,
// PNG, HEIC/AVIF, WebP, TIFF, BMP, icons; case ignored), sorted by name.
std::vector<std::string> PicturesInFolder(const std::string& folder);

class TFolderBatch : public QObject {
    Q_OBJECT
public:
    explicit TFolderBatch(QObject* parent = nullptr);
    // Stops a running batch and waits for it.
    ~TFolderBatch() override;

    bool Running() const { return running_; }
    // Starts the batch of `options` (options.batch and options.files set).
    void Start(CliOptions options);
    // No new file starts; the files being saved finish. Finished follows.
    void Cancel() { stop_.store(true); }

    struct Summary {
        int stamped = 0, skipped = 0, failed = 0, not_done = 0;
        QStringList failures;  // "FILE: message", one a failed file
        bool cancelled = false;
    };

signals:
    void Progress(int done, int total);
    void Finished(const app::TFolderBatch::Summary& summary);

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
    int total_ = 0;
    Summary summary_;  // filled on the window's thread
};

}  // namespace app
