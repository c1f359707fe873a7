// Joins the window to everything that touches the table: turns arrivals and departures into
// DeviceArrival/DeviceDeparture, starts one update at a time and relays the worker's signals.
// Owned by the main window; lives in the GUI thread, but its arrival and departure slots run in
// the notifier's thread or a pool thread, serialised with the window's calls by a recursive mutex.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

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

    /// Looks once, on a pool thread, for a table that was connected before the program started.
    void StartNotification();
    /// True while the worker of the last update has not finished.
    bool IsUpdateRunning() const;
    /// True when no update runs, a table is shown and it has not been updated since it arrived.
    bool IsUpdatePossible() const;
    /// The image for the next update; ignored while an update runs.
    void SetFirmwareImage(const QByteArray& xImage);
    /// Starts an update of the shown table with the image set last; refused while one runs.
    void StartUpdate(bool xCustomFW);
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

public slots:
    void slotTabrixArrival(QString xPath);
    void slotTabrixDeparture(QString xPath);
    void slotThreadError(QString xCaption, QString xText, QString xWhat);
    void slotSuccessfulUpdate(bool xRequiresReconnect);
    void slotProgressEvent(int xValue);
    void slotProgessAnimate(bool xStart);
    void slotSilentMessage(QString xMsg);

private:
    bool updateRunningLocked() const;

    mutable QRecursiveMutex mMutex;
    TabrixNotifier* mNotifier = nullptr;
    TabrixFWUpdater* mUpdater = nullptr;
    UpdaterThread* mThread = nullptr;
};
