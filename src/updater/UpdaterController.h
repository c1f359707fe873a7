// Joins the window to everything that touches the table: turns arrivals and departures into
// DeviceArrival/DeviceDeparture, starts one update at a time and relays the worker's signals.
// Owned by the main window; lives in the GUI thread, but its arrival and departure slots run in
// the notifier's thread or a pool thread. Its state sits under a short lock that is never held
// while a table is read, so the window's calls never wait for a table.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class TabrixFWUpdater;
class TabrixNotifier;
class UpdaterThread;

class UpdaterController : public QObject {
    Q_OBJECT

public:
    explicit UpdaterController(QObject* parent = nullptr);
    ~UpdaterController() override;
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    /// Starts listening for tables plugged in and pulled out, then looks once, on a pool thread,
    /// for a table already connected. Called by the window once its slots are connected, so that
    /// no arrival is announced before anyone hears it.
    void StartNotification();
    /// True from StartUpdate until the worker has ended (also while the start waits for an
    /// arriving table to be read).
    bool IsUpdateRunning() const;
    /// True when no update runs, a table has been read and it has not been updated since it arrived.
    bool IsUpdatePossible() const;
    /// The image for the next update and the file it was read from (empty: the built-in image);
    /// ignored while an update runs.
    void SetFirmwareImage(const QByteArray& xImage, const QString& xFileName = QString());
    /// Starts an update of the shown table with the image set last; refused while one runs. While
    /// an arriving table is being read the start waits for the reading to end.
    void StartUpdate(bool xCustomFW);
    /// Asks a running update to stop where that leaves the table as it was (UpdaterThread::RequestStop).
    void RequestStop();
    /// The firmware version found after the last update ("1.07"), or "-" when unknown.
    QString UpdatedFirmwareVersion() const;
    /// How long an update takes, in seconds, for the window's progress animation.
    double EstimatedUpdateSeconds() const;

signals:
    void DeviceArrival(QString xSerialNumber, QString xFirmwareVersion);
    void DeviceDeparture();
    void SilentMessage(QString xMsg);
    void ShowError(QString xCaption, QString xText, QString xError);
    void SuccessfulUpdate(bool xRequiresReconnect);
    void ProgressEvent(int xValue);
    void ProgessAnimate(bool xStart);
    /// The worker has read the shown table: what it holds now (relayed from the worker).
    void TableRead(QString xSerialNumber, QString xFirmwareVersion);
    /// The failed update may have left the table in its bootloader (relayed from the worker, just
    /// before its ShowError).
    void RecoveryNeeded(bool xCustomFW);
    /// A look for tables already connected found none, and no table is shown.
    void NoTableConnected();

public slots:
    void slotTabrixArrival(QString xPath);
    void slotTabrixDeparture(QString xPath);
    /// The notifier's look for connected tables found none.
    void slotNoTablePresent();
    void slotThreadError(QString xCaption, QString xText, QString xWhat);
    void slotSuccessfulUpdate(bool xRequiresReconnect);
    void slotProgressEvent(int xValue);
    void slotProgessAnimate(bool xStart);
    void slotSilentMessage(QString xMsg);

private:
    bool updateRunningLocked() const;
    void startWorkerLocked(bool xCustomFW);
    void startPendingUpdate();
    /// Ends the update of this worker once: applies a departure it held back and looks again for
    /// tables when one came or went meanwhile.
    void finishUpdate(const UpdaterThread* xThread);
    void endUpdateFrom(QObject* xSender);
    void clearShownTableLocked();
    /// Asks the notifier to report a table present, other than the one that just left.
    void lookForTables(const QString& xSkippedPath);
    /// Runs the call in the GUI thread, after whatever was posted before: announcements made
    /// under the lock reach the window in the order the lock saw them.
    void post(std::function<void()> xCall);

    TabrixNotifier* mNotifier = nullptr;
    TabrixFWUpdater* mUpdater = nullptr;
    UpdaterThread* mThread = nullptr;

    // Under mState, which is held only for short decisions, never while a table is read.
    mutable QMutex mState;
    bool mUpdateRunning = false;
    bool mStartPending = false;
    bool mPendingCustomFW = false;
    /// A stop was asked for while the start waited: the worker gets it as it starts.
    bool mStopPending = false;
    /// The arrival reading of the shown table has ended (with or without success).
    bool mShownTableRead = false;
    /// Changes whenever the shown table does, so that a reading that ends late is not announced.
    quint64 mShownGeneration = 0;
    int mReadsInProgress = 0;
    /// The shown table's departure, held back while the worker uses the table.
    QString mDepartedDuringUpdate;
    /// An arrival was dropped while the worker ran.
    bool mArrivalMissed = false;
};
