#include "updater/UpdaterThread.h"

#include "firmware/CheckedFirmware.h"
#include "history/HistoryLog.h"
#include "updater/MessageException.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/TabrixVersionInfo.h"
#include "updater/WindowHistory.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/TableConnection.h"
#include "updater/core/UpdateAttempt.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>

using namespace Kalder::Tabrix;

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
        emit mThread.TableRead(QString::fromLocal8Bit(versions.serialNumber),
                               TabrixVersionInfo::shownFirmwareVersion(versions.firmwareVersion));
        emit mThread.SilentMessage(
            UpdaterThread::tr("<br>Start update Tabrix with serial number %1", "%1 is Serial number")
                .arg(QString::fromLocal8Bit(versions.serialNumber).toHtmlEscaped()));
    }

    bool proceed(const TableVersions&) override
    {
        // The last point at which the table is as it was: the program is ending, so nothing starts.
        if (mThread.mStopRequested.load())
            throw MessageException(UpdaterThread::tr("Update stopped"),
                                   UpdaterThread::tr("The program was asked to end before the download began. The "
                                                     "Tabrix is unchanged."));
        // The download starts: the table counts as not updated until it completes. A too short
        // image stops it here, before the table is opened.
        mUpdater.SetFirmwareVersionAfterUpdate(0);
        mThread.mDownloadStarted = true;
        UpdateCore::checkImageSize(static_cast<std::size_t>(mUpdater.FirmwareImage().size()));
        return true;
    }

    UpdateCore::CheckedImage image() override
    {
        auto image = std::make_shared<const CheckedFirmware>(mUpdater.FirmwareImage().toStdString());
        // From here on a failure may leave the table in its bootloader.
        mThread.mBootloaderEntry = true;
        return image;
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

namespace {

// The update threads that exist. Never destroyed, as it is used while the program exits.
struct UpdateThreads {
    std::mutex mutex;
    std::set<UpdaterThread*> threads;
};

UpdateThreads& updateThreads()
{
    static UpdateThreads* const threads = new UpdateThreads;
    return *threads;
}

void waitAtExit()
{
    UpdaterThread::WaitForRunningUpdates();
}

} // namespace

UpdaterThread::UpdaterThread(QObject* parent, TabrixFWUpdater* xUpdater, bool xCustomFW)
    : QThread(parent), mUpdater(xUpdater), mCustomFW(xCustomFW), mHistory(WindowHistory::Log())
{
    {
        std::lock_guard lock(updateThreads().mutex);
        updateThreads().threads.insert(this);
    }
    // Exit handlers run in the reverse order of their registration, static objects' destructors
    // among them: registered now, the wait comes before the destruction of everything that
    // exists when the update starts.
    std::atexit(waitAtExit);
}

UpdaterThread::~UpdaterThread()
{
    // Held while an exit waits for this thread: the object stays whole until the wait is over.
    std::lock_guard lock(updateThreads().mutex);
    updateThreads().threads.erase(this);
}

void UpdaterThread::WaitForRunningUpdates()
{
    // The worker itself never takes the lock, so it ends while this waits.
    std::lock_guard lock(updateThreads().mutex);
    for (UpdaterThread* thread : updateThreads().threads)
        thread->wait();
}

void UpdaterThread::RequestStop()
{
    mStopRequested.store(true);
}

void UpdaterThread::slotProgressEvent(int xCurrentValue, int xTotalTime)
{
    emit ProgressEvent(UpdateCore::sectorPercent(xCurrentValue, xTotalTime));
}

void UpdaterThread::run()
{
    // The outcome is announced after the table has been read again.
    QString caption, text, what;
    bool failed = true;
    bool requiresReconnect = false;
    try {
        // The receiver lives in the GUI thread, so the estimates arrive there queued, in order.
        const auto progress =
            connect(mUpdater, &TabrixFWUpdater::ProgressEvent, this, &UpdaterThread::slotProgressEvent);
        Observer observer(*this, *mUpdater, mCustomFW);
        UpdateCore::Outcome outcome;
        UpdateAttempt attempt(mHistory, "tabrix-updater", mUpdater->DevicePath().toLocal8Bit().toStdString(),
                              mCustomFW ? AttemptImage::fromFile(mUpdater->FirmwareFile().toStdString(),
                                                                 mUpdater->FirmwareImage().toStdString())
                                        : AttemptImage::builtIn());
        try {
            outcome = attempt.run(observer);
        } catch (...) {
            disconnect(progress);
            throw;
        }
        disconnect(progress);
        mUpdater->SetFirmwareVersionAfterUpdate(outcome.firmwareAfter);
        failed = false;
        requiresReconnect = !outcome.written;
    } catch (const UpdateError& e) {
        const MessageException message(e.message());
        caption = message.caption();
        text = message.text();
        what = message.detail();
    } catch (const MessageException& e) {
        caption = e.caption();
        text = e.text();
        what = e.detail();
    } catch (const std::exception& e) {
        text = QStringLiteral("");
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("");
        what = QStringLiteral("");
    }
    // A completed download has been read back by the update itself.
    const bool workingFirmware = failed && mDownloadStarted && ReadTableAgain();
    if (failed && mBootloaderEntry && !workingFirmware)
        emit RecoveryNeeded(mCustomFW);
    if (failed)
        emit Error(caption, text, what);
    else
        emit SuccessfulUpdate(requiresReconnect);
    // The record's ending is written while the window shows the outcome; the thread ends once it
    // is, so that the program's exit, which waits for the thread, does not lose it.
    ReportHistoryProblems();
}

bool UpdaterThread::ReadTableAgain()
{
    // After a failed download the window shows what the table holds now: no working firmware, as
    // a rule. A table that cannot be read leaves the window as it is.
    try {
        TableConnection connection(mUpdater->DevicePath().toLocal8Bit().toStdString());
        const TableVersions versions = UpdateCore::readVersions(connection);
        emit TableRead(QString::fromLocal8Bit(versions.serialNumber),
                       TabrixVersionInfo::shownFirmwareVersion(versions.firmwareVersion));
        return versions.firmwareVersion != 0;
    } catch (...) {
        return false;
    }
}

void UpdaterThread::ReportHistoryProblems()
{
    // Said once each in the window's log: the update's own result stands.
    static std::mutex mutex;
    static std::size_t reported = 0;
    History::HistoryLog* const log = mHistory;
    if (!log)
        return;
    const std::vector<std::string> problems = log->problems();
    const std::lock_guard lock(mutex);
    for (; reported < problems.size(); ++reported)
        emit SilentMessage(UpdaterThread::tr("<br>The update's record could not be written to the history: %1")
                               .arg(QString::fromUtf8(problems[reported].c_str()).toHtmlEscaped()));
}
