// Runs one firmware update away from the GUI thread: the update core's whole update (read, decide,
// download, read again), its progress and outcome turned into signals and its messages translated.
// Created, started once and deleted by the update controller; nothing escapes run().
#pragma once

#include "updater/core/UpdateCore.h"

#include <QString>
#include <QThread>

#include <atomic>

class TabrixFWUpdater;

namespace Kalder::Tabrix::History {
class HistoryLog;
}

class UpdaterThread : public QThread {
    Q_OBJECT

public:
    /// Progress reported at the start, after the table was read, and after the download.
    static constexpr int kProgressStarted = Kalder::Tabrix::UpdateCore::Progress::kStarted;
    static constexpr int kProgressPrepared = Kalder::Tabrix::UpdateCore::Progress::kPrepared;
    static constexpr int kProgressDownloaded = Kalder::Tabrix::UpdateCore::Progress::kDownloaded;

    UpdaterThread(QObject* parent, TabrixFWUpdater* xUpdater, bool xCustomFW);
    ~UpdaterThread() override;
    UpdaterThread(const UpdaterThread&) = delete;
    UpdaterThread& operator=(const UpdaterThread&) = delete;

    /// Waits until no update thread runs any more. The program's exit does so by itself (the
    /// window's display may go away mid-update, and the toolkit then ends the program): the
    /// static objects that a worker uses are destroyed only after its update has ended.
    static void WaitForRunningUpdates();

    /// Asks the update to stop where that leaves the table as it was: before anything is written
    /// it ends with an error, once the download has begun it runs to its end. Any thread.
    void RequestStop();

signals:
    void SuccessfulUpdate(bool xRequiresReconnect);
    void Error(QString xCaption, QString xText, QString xWhat);
    void ProgressEvent(int xValue);
    void ProgessAnimate(bool xStart);
    void SilentMessage(QString xMsg);
    /// The table has been read: before the update, and again after a failed download (a completed
    /// one reports its version read back through SuccessfulUpdate), so that the window shows what
    /// the table holds.
    void TableRead(QString xSerialNumber, QString xFirmwareVersion);
    /// Sent just before Error when the download failed after the table was sent into its bootloader
    /// and the table, read again, showed no working firmware (or could not be read): it may be
    /// left in its bootloader. xCustomFW tells whether a chosen file was being written.
    void RecoveryNeeded(bool xCustomFW);

public slots:
    /// Turns the updater's remaining-time estimate into a value between 15 and 90.
    void slotProgressEvent(int xCurrentValue, int xTotalTime);

protected:
    void run() override;

private:
    class Observer;

    /// Reads the table after a failed download; true when it reported a working firmware.
    bool ReadTableAgain();
    /// Says in the window's log why update records could not be written, each reason once.
    void ReportHistoryProblems();

    TabrixFWUpdater* mUpdater;
    bool mCustomFW;
    /// Where this update is recorded (WindowHistory::Log() when it was created); null for nowhere.
    Kalder::Tabrix::History::HistoryLog* mHistory;
    std::atomic<bool> mStopRequested{false};
    /// The download has begun: after a failure the table is read again.
    bool mDownloadStarted = false;
    /// The image has been handed to the download, which then sends the table into its bootloader.
    bool mBootloaderEntry = false;
};
