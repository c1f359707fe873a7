/*
 * Wraps UpdateCore::runUpdate so that one history record follows the update. The constructor fills
 * what is known beforehand, and run() starts the record in the log. RecordingObserver sits between
 * the core and the front end's observer, noting the table's serial and firmware, waiting for the
 * start record before the first erase and counting written sectors. Every way out of run() fills
 * the outcome fields and completes the record, then returns or rethrows the core's own result.
 */
#include "updater/core/UpdateAttempt.h"

#include "firmware/CheckedFirmware.h"
#include "history/HistoryLog.h"
#include "history/HostPlaces.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramVersion.h"
#include "utilities/KalderException.h"
#include "utilities/Sha256.h"
#include "utilities/VersionText.h"

#include <chrono>
#include <cstdlib>
#include <functional>

namespace Kalder::Tabrix {

using History::Outcome;
using Kalder::Utilities::KalderException;
namespace VersionText = Kalder::Utilities::VersionText;

namespace {

std::string firmwareText(std::uint32_t version)
{
    // A firmware version of 0 is recorded as "none"; any other goes through VersionText.
    return version == 0 ? "none" : VersionText::format(version);
}

// The code at the end of a detail made by UpdateMessage::detailOf: "... (0x5002004)".
std::int32_t codeOfDetail(const std::string& detail)
{
    // Takes the last "(0x", so an earlier parenthesis in the text is ignored; the npos test comes
    // first, so back() is never reached on an empty detail.
    const auto open = detail.rfind("(0x");
    if (open == std::string::npos || detail.back() != ')')
        return 0;
    // Strips "(0x" and the closing parenthesis: "Write failed (0x5002004)" gives "5002004", parsed
    // as hex 0x5002004; "(0x)", non-hex characters or more than eight digits give 0.
    const std::string digits = detail.substr(open + 3, detail.size() - open - 4);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return 0;
    return static_cast<std::int32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

// Passes every call on to the front end's observer and notes what the record needs.
class RecordingObserver : public UpdateCore::UpdateObserver {
public:
    RecordingObserver(UpdateCore::UpdateObserver& inner, History::UpdateRecord& record, History::HistoryLog* log,
                      std::chrono::steady_clock::duration& historyTime, std::function<void()> beforeFlashChanges)
        : mInner(inner), mRecord(record), mLog(log), mHistoryTime(historyTime),
          mBeforeFlashChanges(std::move(beforeFlashChanges))
    {
    }

    void progress(const UpdateCore::Progress& progress) override
    {
        if (progress.phase == UpdateCore::Progress::Phase::Sector) {
            // The first sector's report comes before its erase, the first change of the flash.
            if (mBeforeFlashChanges) {
                // Waits for the start record to reach the disk; the callback is cleared
                // afterwards, so only the first Sector report waits.
                mBeforeFlashChanges();
                mBeforeFlashChanges = nullptr;
            }
            // A report for sector N comes only after sector N-1 was downloaded, so the previous
            // sector is counted now and Downloaded counts the last one: with sectors 0, 1 and 2
            // all filled, the total is 3.
            finishSector();
            mSector = progress.sector;
        } else if (progress.phase == UpdateCore::Progress::Phase::Downloaded) {
            finishSector();
        }
        // The record is updated before the front end sees the report, so a stop thrown from it
        // still leaves the finished sectors counted.
        mInner.progress(progress);
    }

    void tableRead(const TableVersions& versions) override
    {
        mRecord.serial = versions.serialNumber;
        mRecord.firmwareBefore = firmwareText(versions.firmwareVersion);
        if (mLog) {
            const auto start = std::chrono::steady_clock::now();
            mLog->noteTable(mRecord);
            mHistoryTime += std::chrono::steady_clock::now() - start;
        }
        mInner.tableRead(versions);
    }

    bool proceed(const TableVersions& versions) override { return mInner.proceed(versions); }

    UpdateCore::CheckedImage image() override
    {
        mImage = mInner.image();
        // Only a non-null image marks the download as begun; the core asks for it once the table
        // is open, just before bootloader entry.
        mDownloading = mImage != nullptr;
        return mImage;
    }

    std::uint16_t imageVersion() const override { return mInner.imageVersion(); }

    /// Whether the download had begun: the table's flash may have been changed.
    bool downloading() const { return mDownloading; }

private:
    // The sector reported last has been written, if the image fills it.
    void finishSector()
    {
        // Sectors of the map that the image does not fill are reported but not counted; -1 means
        // no sector is pending.
        if (mSector >= 0 && mImage && mImage->fills(static_cast<std::uint16_t>(mSector)))
            ++mRecord.sectorsWritten;
        mSector = -1;
    }

    UpdateCore::UpdateObserver& mInner;
    History::UpdateRecord& mRecord;
    History::HistoryLog* mLog;
    std::chrono::steady_clock::duration& mHistoryTime;
    std::function<void()> mBeforeFlashChanges;
    UpdateCore::CheckedImage mImage;
    int mSector = -1;
    bool mDownloading = false;
};

void fail(History::UpdateRecord& record, Outcome outcome, std::int32_t code, std::string caption, std::string text,
          std::string detail)
{
    record.outcome = outcome;
    record.errorCode = code;
    record.errorCaption = std::move(caption);
    record.errorText = std::move(text);
    record.errorDetail = std::move(detail);
}

Outcome outcomeOf(UpdateError::Reason reason)
{
    // Every other reason, such as NoTable, InUse, Disconnected or Unreadable, is recorded as
    // TableUnavailable.
    switch (reason) {
    case UpdateError::Reason::UpToDate:
        return Outcome::UpToDate;
    case UpdateError::Reason::NotSupported:
        return Outcome::NotSupported;
    case UpdateError::Reason::BadImage:
        return Outcome::BadImage;
    default:
        return Outcome::TableUnavailable;
    }
}

} // namespace

AttemptImage AttemptImage::builtIn()
{
    const std::string& text = BuiltInFirmware::image();
    return {VersionText::format(BuiltInFirmware::kVersion),
            {},
            static_cast<std::int64_t>(text.size()),
            Kalder::Utilities::sha256Hex(text)};
}

AttemptImage AttemptImage::fromFile(const std::string& name, const std::string& text)
{
    return {{}, name, static_cast<std::int64_t>(text.size()), Kalder::Utilities::sha256Hex(text)};
}

UpdateAttempt::UpdateAttempt(History::HistoryLog* log, const std::string& program, const std::string& devicePath,
                             const AttemptImage& image)
    : mLog(log)
{
    // Everything known before the table is touched; the serial, firmware and outcome are filled
    // during run().
    mRecord.computer = History::computerName();
    mRecord.user = History::userName();
    mRecord.program = program;
    mRecord.programVersion = ProgramVersion::kText;
    mRecord.devicePath = devicePath;
    mRecord.imageVersion = image.version;
    mRecord.imageFile = image.file;
    mRecord.imageSize = image.size;
    mRecord.imageSha256 = image.sha256;
}

UpdateCore::Outcome UpdateAttempt::run(UpdateCore::UpdateObserver& observer)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    mHistoryTime = {};
    // The start goes to the disk on the log's thread while the table is opened, read and sent
    // into its bootloader; the first erase waits for it.
    History::RecordStart recordStart;
    if (mLog) {
        recordStart = mLog->begin(mRecord);
        mHistoryTime += Clock::now() - start;
    }
    // Skipped when there is no valid start to wait for, as without a log; otherwise waits for the
    // start to be written and takes the record's id from it.
    const auto waitForStart = [&] {
        if (!recordStart.valid())
            return;
        const auto waited = Clock::now();
        mRecord.id = recordStart.get();
        mHistoryTime += Clock::now() - waited;
    };
    // The wait is handed over to run at the first Sector report; an update that ends earlier never
    // waits here, so its record is completed without the id being taken.
    RecordingObserver recording(observer, mRecord, mLog, mHistoryTime, waitForStart);
    const auto end = [&] {
        const auto ended = Clock::now();
        mRecord.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(ended - start).count();
        if (mLog) {
            mLog->complete(mRecord);
            mHistoryTime += Clock::now() - ended;
        }
    };
    try {
        const UpdateCore::Outcome outcome = UpdateCore::runUpdate(mRecord.devicePath, recording);
        if (outcome.written) {
            mRecord.outcome = Outcome::Success;
            // A read-back that gave 0 without failing leaves both firmwareAfter and errorDetail
            // untouched.
            if (outcome.readBack)
                mRecord.firmwareAfter = VersionText::format(outcome.firmwareAfter);
            else if (!outcome.readBackFailure.empty())
                mRecord.errorDetail = "Not read back: " + outcome.readBackFailure;
        } else {
            // proceed said no: this is recorded as Declined with code 0, and the outcome is still
            // returned.
            fail(mRecord, Outcome::Declined, 0, "Update cancelled", "Nothing was written to the table.", {});
        }
        end();
        return outcome;
    } catch (const UpdateError& e) {
        // UpdateError carries no numeric code, so the code is recovered from the message's detail;
        // it is 0 when the detail has none.
        fail(mRecord, outcomeOf(e.reason()), codeOfDetail(e.message().detail), e.message().caption,
             e.message().filledText(), e.message().detail);
        end();
        // A bare rethrow passes the same exception on once the record is completed.
        throw;
    } catch (const KalderException& e) {
        // Whether image() had already handed out an image decides whether the flash may have
        // changed.
        if (recording.downloading())
            fail(mRecord, Outcome::DownloadFailed, e.code(), "Firmware update failed",
                 "The download failed; the table may be left in its bootloader.", UpdateMessage::detailOf(e));
        else
            fail(mRecord, Outcome::TableUnavailable, e.code(), "Firmware update failed",
                 "The table could not be prepared for the download; nothing was written.", UpdateMessage::detailOf(e));
        end();
        throw;
    } catch (const std::exception& e) {
        fail(mRecord, recording.downloading() ? Outcome::DownloadFailed : Outcome::TableUnavailable, 0,
             "Unexpected failure", e.what(), {});
        end();
        throw;
    } catch (...) {
        // A front end stops an update by throwing its own exception (an interrupt).
        if (recording.downloading())
            fail(mRecord, Outcome::Interrupted, 0, "Update stopped",
                 "Stopped during the download: the table is left in its bootloader.", {});
        else
            fail(mRecord, Outcome::Interrupted, 0, "Update interrupted", "Nothing was written to the table.", {});
        end();
        throw;
    }
}

} // namespace Kalder::Tabrix
