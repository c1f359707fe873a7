#include "updater/UpdaterThread.h"

#include "updater/BuiltInFirmware.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/TabrixVersionInfo.h"
#include "utilities/MessageException.h"

#include <algorithm>
#include <cmath>
#include <exception>

UpdaterThread::UpdaterThread(QObject* parent, TabrixFWUpdater* xUpdater, bool xCustomFW)
    : QThread(parent), mUpdater(xUpdater), mCustomFW(xCustomFW)
{
}

void UpdaterThread::slotProgressEvent(int xCurrentValue, int xTotalTime)
{
    // A total of zero (or a broken estimate) must not turn into a division by zero or a value
    // outside the download's share of the bar.
    float remaining = 0.0f;
    if (xTotalTime > 0)
        remaining = std::clamp(static_cast<float>(xCurrentValue) / static_cast<float>(xTotalTime), 0.0f, 1.0f);
    const auto value = static_cast<int>(std::trunc(90.0f - remaining * 75.0f));
    emit ProgressEvent(value);
}

void UpdaterThread::run()
{
    try {
        emit ProgressEvent(kProgressStarted);
        PrepareUpdate();

        // The receiver lives in the GUI thread, so the estimates arrive there queued, in order.
        const auto progress =
            connect(mUpdater, &TabrixFWUpdater::ProgressEvent, this, &UpdaterThread::slotProgressEvent);
        bool completed = false;
        try {
            completed = mUpdater->DownloadFirmware();
        } catch (...) {
            disconnect(progress);
            throw;
        }
        disconnect(progress);
        emit ProgressEvent(kProgressDownloaded);

        RecordVersionAfterUpdate(completed);
        emit SuccessfulUpdate(!completed);
    } catch (const MessageException& e) {
        emit Error(e.caption(), e.text(), e.detail());
    } catch (const std::exception& e) {
        emit Error(QString(), QStringLiteral(""), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit Error(QString(), QStringLiteral(""), QStringLiteral(""));
    }
}

void UpdaterThread::PrepareUpdate()
{
    TabrixConnection connection(mUpdater->DevicePath());
    const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
    emit SilentMessage(tr("<br>Start update Tabrix with serial number %1", "%1 is Serial number")
                           .arg(info.serialNumber.toHtmlEscaped()));
    emit ProgressEvent(kProgressPrepared);
    TabrixFWUpdater::CheckUpdateRequired(info);
}

void UpdaterThread::RecordVersionAfterUpdate(bool xCompleted)
{
    if (xCompleted) {
        try {
            TabrixConnection connection(mUpdater->DevicePath());
            const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
            mUpdater->SetFirmwareVersionAfterUpdate(static_cast<std::uint16_t>(info.firmwareVersion));
        } catch (...) {
            // The download itself has been verified; an unreadable table afterwards is not a failure.
        }
    }
    // The built-in image is known to carry 1.07; a custom image's version stays unknown.
    if (!mCustomFW && mUpdater->FirmwareVersionAfterUpdate() == 0)
        mUpdater->SetFirmwareVersionAfterUpdate(BuiltInFirmware::kVersion);
}
