#include "updater/UpdaterThread.h"

#include "firmware/CheckedFirmware.h"
#include "updater/BuiltInFirmware.h"
#include "updater/MessageException.h"
#include "updater/TabrixFWUpdater.h"

#include <exception>

using Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware;

// The thread's part in the update core's run: the fixed progress values and the announcement as
// this thread's signals, the download's reports through the updater's ProgressEvent.
class UpdaterThread::Observer : public UpdateCore::UpdateObserver {
public:
    Observer(UpdaterThread& thread, TabrixFWUpdater& updater, bool customFW)
        : mThread(thread), mUpdater(updater), mCustomFW(customFW)
    {
    }

    void progress(const UpdateCore::Progress& progress) override
    {
        if (progress.phase == UpdateCore::Progress::Phase::Sector)
            mUpdater.ReportProgress(progress);
        else
            emit mThread.ProgressEvent(progress.percent);
    }

    void tableRead(const TableVersions& versions) override
    {
        emit mThread.SilentMessage(
            UpdaterThread::tr("<br>Start update Tabrix with serial number %1", "%1 is Serial number")
                .arg(QString::fromLocal8Bit(versions.serialNumber).toHtmlEscaped()));
    }

    bool proceed(const TableVersions&) override
    {
        // The download starts: the table counts as not updated until it completes. A too short
        // image stops it here, before the table is opened.
        mUpdater.SetFirmwareVersionAfterUpdate(0);
        UpdateCore::checkImageSize(static_cast<std::size_t>(mUpdater.FirmwareImage().size()));
        return true;
    }

    UpdateCore::CheckedImage image() override
    {
        return std::make_shared<const CheckedFirmware>(mUpdater.FirmwareImage().toStdString());
    }

    std::uint16_t imageVersion() const override
    {
        // The built-in image is known to carry 1.07; a custom image's version stays unknown.
        return mCustomFW ? 0 : BuiltInFirmware::kVersion;
    }

private:
    UpdaterThread& mThread;
    TabrixFWUpdater& mUpdater;
    bool mCustomFW;
};

UpdaterThread::UpdaterThread(QObject* parent, TabrixFWUpdater* xUpdater, bool xCustomFW)
    : QThread(parent), mUpdater(xUpdater), mCustomFW(xCustomFW)
{
}

void UpdaterThread::slotProgressEvent(int xCurrentValue, int xTotalTime)
{
    emit ProgressEvent(UpdateCore::sectorPercent(xCurrentValue, xTotalTime));
}

void UpdaterThread::run()
{
    try {
        // The receiver lives in the GUI thread, so the estimates arrive there queued, in order.
        const auto progress =
            connect(mUpdater, &TabrixFWUpdater::ProgressEvent, this, &UpdaterThread::slotProgressEvent);
        Observer observer(*this, *mUpdater, mCustomFW);
        UpdateCore::Outcome outcome;
        try {
            outcome = UpdateCore::runUpdate(mUpdater->DevicePath().toLocal8Bit().toStdString(), observer);
        } catch (...) {
            disconnect(progress);
            throw;
        }
        disconnect(progress);
        mUpdater->SetFirmwareVersionAfterUpdate(outcome.firmwareAfter);
        emit SuccessfulUpdate(!outcome.written);
    } catch (const UpdateError& e) {
        const MessageException message(e.message());
        emit Error(message.caption(), message.text(), message.detail());
    } catch (const MessageException& e) {
        emit Error(e.caption(), e.text(), e.detail());
    } catch (const std::exception& e) {
        emit Error(QString(), QStringLiteral(""), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit Error(QString(), QStringLiteral(""), QStringLiteral(""));
    }
}
