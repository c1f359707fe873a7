#include "updater/UpdaterController.h"

#include "updater/MessageException.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/TabrixNotifier.h"
#include "updater/TabrixVersionInfo.h"
#include "updater/UpdaterThread.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <exception>

using namespace Kalder::Tabrix;

namespace {

constexpr double kEstimatedUpdateSeconds = 50.0;

} // namespace

UpdaterController::UpdaterController(QObject* parent) : QObject(parent)
{
    // The notifier comes with StartNotification, once the window listens to this controller.
    mUpdater = new TabrixFWUpdater(this);
}

UpdaterController::~UpdaterController()
{
    // The notifier goes first: its end waits for the arrivals and departures still running in its
    // threads, and none starts afterwards.
    delete mNotifier;
    mNotifier = nullptr;
    // A running download cannot be abandoned half-way without leaving the table unusable, and the
    // worker uses the updater until it ends.
    if (mThread != nullptr)
        mThread->wait();
    delete mUpdater;
    mUpdater = nullptr;
}

void UpdaterController::StartNotification()
{
    if (mNotifier == nullptr) {
        mNotifier = new TabrixNotifier(nullptr);
        // Direct: the slots run in the notifier's thread or the scan's pool thread. A table that
        // arrived before these connections existed is found by the scan below.
        connect(mNotifier, &TabrixNotifier::TabrixArrival, this, &UpdaterController::slotTabrixArrival,
                Qt::DirectConnection);
        connect(mNotifier, &TabrixNotifier::TabrixDeparture, this, &UpdaterController::slotTabrixDeparture,
                Qt::DirectConnection);
        connect(mNotifier, &TabrixNotifier::NoTablePresent, this, &UpdaterController::slotNoTablePresent,
                Qt::DirectConnection);
    }
    mNotifier->ScanConnectedDevices();
}

bool UpdaterController::updateRunningLocked() const
{
    return mUpdateRunning || mStartPending;
}

bool UpdaterController::IsUpdateRunning() const
{
    QMutexLocker lock(&mState);
    return updateRunningLocked();
}

bool UpdaterController::IsUpdatePossible() const
{
    QMutexLocker lock(&mState);
    if (updateRunningLocked() || !mShownTableRead)
        return false;
    return !mUpdater->DevicePath().isEmpty() && mUpdater->FirmwareVersionAfterUpdate() == 0;
}

void UpdaterController::SetFirmwareImage(const QByteArray& xImage, const QString& xFileName)
{
    QMutexLocker lock(&mState);
    if (updateRunningLocked())
        return;
    mUpdater->SetFirmwareImage(xImage, xFileName);
}

void UpdaterController::StartUpdate(bool xCustomFW)
{
    {
        QMutexLocker lock(&mState);
        if (!updateRunningLocked()) {
            if (mReadsInProgress > 0) {
                // The worker would open a table that an arrival is reading; it starts once that ends.
                mStartPending = true;
                mPendingCustomFW = xCustomFW;
            } else {
                startWorkerLocked(xCustomFW);
            }
            return;
        }
    }
    emit ShowError(tr("Update in progress"), tr("Wait until download has been completed."), QStringLiteral(""));
}

void UpdaterController::startPendingUpdate()
{
    QMutexLocker lock(&mState);
    if (!mStartPending || mReadsInProgress > 0)
        return;
    mStartPending = false;
    startWorkerLocked(mPendingCustomFW);
}

void UpdaterController::startWorkerLocked(bool xCustomFW)
{
    if (mThread != nullptr) {
        // Its outcome has been relayed; only the thread's own end may still be under way.
        mThread->wait();
        delete mThread;
    }
    mUpdateRunning = true;
    mDepartedDuringUpdate.clear();
    mArrivalMissed = false;
    mThread = new UpdaterThread(this, mUpdater, xCustomFW);
    if (mStopPending)
        mThread->RequestStop();
    mStopPending = false;
    connect(mThread, &UpdaterThread::Error, this, &UpdaterController::slotThreadError);
    connect(mThread, &UpdaterThread::SuccessfulUpdate, this, &UpdaterController::slotSuccessfulUpdate);
    connect(mThread, &UpdaterThread::ProgressEvent, this, &UpdaterController::slotProgressEvent);
    connect(mThread, &UpdaterThread::ProgessAnimate, this, &UpdaterController::slotProgessAnimate);
    connect(mThread, &UpdaterThread::SilentMessage, this, &UpdaterController::slotSilentMessage);
    connect(mThread, &UpdaterThread::TableRead, this, &UpdaterController::TableRead);
    connect(mThread, &UpdaterThread::RecoveryNeeded, this, &UpdaterController::RecoveryNeeded);
    // A worker that ended without an outcome must not leave the controller updating for ever.
    const UpdaterThread* thread = mThread;
    connect(mThread, &QThread::finished, this, [this, thread] { finishUpdate(thread); });
    mThread->start(QThread::InheritPriority);
}

void UpdaterController::endUpdateFrom(QObject* xSender)
{
    // The outcome is the worker's last act: once its thread has returned, nothing uses the updater.
    if (xSender == nullptr || xSender != mThread)
        return;
    mThread->wait();
    finishUpdate(mThread);
}

void UpdaterController::finishUpdate(const UpdaterThread* xThread)
{
    bool look = false;
    {
        QMutexLocker lock(&mState);
        if (xThread != mThread || !mUpdateRunning)
            return;
        mUpdateRunning = false;
        if (!mDepartedDuringUpdate.isEmpty() && mDepartedDuringUpdate == mUpdater->DevicePath()) {
            clearShownTableLocked();
            look = true;
        }
        look = look || mArrivalMissed;
        mDepartedDuringUpdate.clear();
        mArrivalMissed = false;
    }
    // The table that left may be back by now, in the same port or another one.
    if (look)
        lookForTables(QString());
}

void UpdaterController::RequestStop()
{
    QMutexLocker lock(&mState);
    if (mStartPending)
        mStopPending = true;
    else if (mThread != nullptr && mUpdateRunning)
        mThread->RequestStop();
}

QString UpdaterController::UpdatedFirmwareVersion() const
{
    QMutexLocker lock(&mState);
    const std::uint16_t version = mUpdater->FirmwareVersionAfterUpdate();
    return version == 0 ? QStringLiteral("-") : TabrixVersionInfo::versionText(version);
}

double UpdaterController::EstimatedUpdateSeconds() const
{
    return kEstimatedUpdateSeconds;
}

void UpdaterController::post(std::function<void()> xCall)
{
    QMetaObject::invokeMethod(this, std::move(xCall), Qt::QueuedConnection);
}

void UpdaterController::clearShownTableLocked()
{
    mUpdater->SetDevicePath(QString());
    mShownTableRead = false;
    ++mShownGeneration;
    post([this] { emit DeviceDeparture(); });
}

void UpdaterController::lookForTables(const QString& xSkippedPath)
{
    if (mNotifier != nullptr)
        mNotifier->ScanConnectedDevices(xSkippedPath);
}

void UpdaterController::slotTabrixArrival(QString xPath)
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&mState);
        // Nothing changes while an update runs; the tables present are looked for at its end.
        if (mUpdateRunning) {
            mArrivalMissed = true;
            return;
        }
        // Only one table is shown, the first to arrive.
        if (!mUpdater->DevicePath().isEmpty())
            return;
        mUpdater->SetDevicePath(xPath);
        mShownTableRead = false;
        generation = ++mShownGeneration;
        ++mReadsInProgress;
    }

    // The table is read without the lock: a table that is slow to answer holds up only this
    // thread, never the window.
    std::function<void()> announce;
    try {
        TabrixVersionInfo info;
        {
            TabrixConnection connection(xPath);
            info = TabrixFWUpdater::ReadVersionInfo(connection);
        }
        announce = [this, serial = info.serialNumber,
                    version = TabrixVersionInfo::shownFirmwareVersion(info.firmwareVersion)] {
            emit DeviceArrival(serial, version);
        };
    } catch (const MessageException& e) {
        announce = [this, caption = e.caption(), text = e.text(), detail = e.detail()] {
            emit ShowError(caption, text, detail);
        };
    } catch (const std::exception& e) {
        // This runs on the notification or a pool thread: nothing may escape to end the program.
        announce = [this, detail = QString::fromLocal8Bit(e.what())] {
            emit ShowError(QString(), QStringLiteral(""), detail);
        };
    } catch (...) {
        announce = [this] { emit ShowError(QString(), QStringLiteral(""), QStringLiteral("")); };
    }

    QMutexLocker lock(&mState);
    --mReadsInProgress;
    // A table that left while it was read is not announced after its departure. A failed reading
    // keeps the path: the table is there, and an update tells what is wrong with it.
    if (generation == mShownGeneration) {
        mShownTableRead = true;
        post(std::move(announce));
    }
    if (mStartPending && mReadsInProgress == 0)
        post([this] { startPendingUpdate(); });
}

void UpdaterController::slotTabrixDeparture(QString xPath)
{
    {
        QMutexLocker lock(&mState);
        if (xPath.isEmpty() || xPath != mUpdater->DevicePath())
            return; // a departure of any other table
        if (mUpdateRunning) {
            // The worker is using the path; the departure is applied when it has ended.
            mDepartedDuringUpdate = xPath;
            return;
        }
        clearShownTableLocked();
    }
    // Another table may have been plugged in while this one was shown.
    lookForTables(xPath);
}

void UpdaterController::slotNoTablePresent()
{
    QMutexLocker lock(&mState);
    // Only when nothing is shown: a table may have arrived while the look was under way.
    if (!mUpdateRunning && mUpdater->DevicePath().isEmpty())
        post([this] { emit NoTableConnected(); });
}

void UpdaterController::slotThreadError(QString xCaption, QString xText, QString xWhat)
{
    endUpdateFrom(sender());
    emit ShowError(xCaption, xText, xWhat);
}

void UpdaterController::slotSuccessfulUpdate(bool xRequiresReconnect)
{
    endUpdateFrom(sender());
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
