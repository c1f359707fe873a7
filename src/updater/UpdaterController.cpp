#include "updater/UpdaterController.h"

#include "updater/MessageException.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/TabrixNotifier.h"
#include "updater/TabrixVersionInfo.h"
#include "updater/UpdaterThread.h"

#include <QMutexLocker>

#include <exception>

namespace {

constexpr double kEstimatedUpdateSeconds = 50.0;

} // namespace

UpdaterController::UpdaterController(QObject* parent) : QObject(parent)
{
    mNotifier = new TabrixNotifier(nullptr);
    mUpdater = new TabrixFWUpdater(this);
    // Direct: the slots run in the notifier's thread or the scan's pool thread, under the mutex.
    connect(mNotifier, &TabrixNotifier::TabrixArrival, this, &UpdaterController::slotTabrixArrival,
            Qt::DirectConnection);
    connect(mNotifier, &TabrixNotifier::TabrixDeparture, this, &UpdaterController::slotTabrixDeparture,
            Qt::DirectConnection);
}

UpdaterController::~UpdaterController()
{
    // The notifier goes first and without the mutex: an arrival in progress on the notification
    // thread waits for the mutex, and the notifier's end waits for that arrival to finish.
    delete mNotifier;
    mNotifier = nullptr;
    // A running download cannot be abandoned half-way without leaving the table unusable, and the
    // worker uses the updater until it ends.
    if (mThread != nullptr)
        mThread->wait();
    QMutexLocker lock(&mMutex);
    delete mUpdater;
    mUpdater = nullptr;
}

void UpdaterController::StartNotification()
{
    mNotifier->ScanConnectedDevices();
}

bool UpdaterController::updateRunningLocked() const
{
    return mThread != nullptr && !mThread->isFinished();
}

bool UpdaterController::IsUpdateRunning() const
{
    QMutexLocker lock(&mMutex);
    return updateRunningLocked();
}

bool UpdaterController::IsUpdatePossible() const
{
    QMutexLocker lock(&mMutex);
    if (updateRunningLocked())
        return false;
    return !mUpdater->DevicePath().isEmpty() && mUpdater->FirmwareVersionAfterUpdate() == 0;
}

void UpdaterController::SetFirmwareImage(const QByteArray& xImage)
{
    QMutexLocker lock(&mMutex);
    if (updateRunningLocked())
        return;
    mUpdater->SetFirmwareImage(xImage);
}

void UpdaterController::StartUpdate(bool xCustomFW)
{
    QMutexLocker lock(&mMutex);
    if (updateRunningLocked()) {
        emit ShowError(tr("Update in progress"), tr("Wait until download has been completed."), QStringLiteral(""));
        return;
    }
    delete mThread; // finished: checked above
    mThread = new UpdaterThread(this, mUpdater, xCustomFW);
    connect(mThread, &UpdaterThread::Error, this, &UpdaterController::slotThreadError);
    connect(mThread, &UpdaterThread::SuccessfulUpdate, this, &UpdaterController::slotSuccessfulUpdate);
    connect(mThread, &UpdaterThread::ProgressEvent, this, &UpdaterController::slotProgressEvent);
    connect(mThread, &UpdaterThread::ProgessAnimate, this, &UpdaterController::slotProgessAnimate);
    connect(mThread, &UpdaterThread::SilentMessage, this, &UpdaterController::slotSilentMessage);
    mThread->start(QThread::InheritPriority);
}

QString UpdaterController::UpdatedFirmwareVersion() const
{
    QMutexLocker lock(&mMutex);
    const std::uint16_t version = mUpdater->FirmwareVersionAfterUpdate();
    return version == 0 ? QStringLiteral("-") : TabrixVersionInfo::versionText(version);
}

double UpdaterController::EstimatedUpdateSeconds() const
{
    return kEstimatedUpdateSeconds;
}

void UpdaterController::slotTabrixArrival(QString xPath)
{
    QMutexLocker lock(&mMutex);
    // Only one table is shown, the first to arrive; nothing changes while an update runs.
    if (updateRunningLocked() || !mUpdater->DevicePath().isEmpty())
        return;
    mUpdater->SetDevicePath(xPath);
    try {
        TabrixVersionInfo info;
        {
            TabrixConnection connection(xPath);
            info = TabrixFWUpdater::ReadVersionInfo(connection);
        }
        emit DeviceArrival(info.serialNumber, info.firmwareVersionText());
    } catch (const MessageException& e) {
        emit ShowError(e.caption(), e.text(), e.detail());
    } catch (const std::exception& e) {
        // This runs on the notification or a pool thread: nothing may escape to end the program.
        emit ShowError(QString(), QStringLiteral(""), QString::fromLocal8Bit(e.what()));
    }
}

void UpdaterController::slotTabrixDeparture(QString xPath)
{
    QMutexLocker lock(&mMutex);
    if (updateRunningLocked())
        return;
    if (!xPath.isEmpty() && xPath == mUpdater->DevicePath()) {
        mUpdater->SetDevicePath(QString());
        emit DeviceDeparture();
    }
}

void UpdaterController::slotThreadError(QString xCaption, QString xText, QString xWhat)
{
    emit ShowError(xCaption, xText, xWhat);
}

void UpdaterController::slotSuccessfulUpdate(bool xRequiresReconnect)
{
    emit SuccessfulUpdate(xRequiresReconnect);
}

void UpdaterController::slotProgressEvent(int xValue)
{
    emit ProgressEvent(xValue);
}

void UpdaterController::slotProgessAnimate(bool xStart)
{
    emit ProgessAnimate(xStart);
}

void UpdaterController::slotSilentMessage(QString xMsg)
{
    emit SilentMessage(xMsg);
}
