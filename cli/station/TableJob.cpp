/*
 * Runs one table's update on a thread of its own. start reports the table as being read and
 * launches run, which drives an UpdateAttempt through a Steps observer: Steps passes progress and
 * verdicts to the StationDisplay, asks the WriteGate before writing, and brackets the write with
 * the Interruption's beginFlashing and endFlashing. run turns every ending, whether a normal
 * result or each kind of exception, into a TableOutcome and a reason, then reports it to the
 * display, tells the gate the table has settled, and sets mDone.
 */
#include "station/TableJob.h"

#include "commands/CommandHelpers.h"
#include "commands/HistoryCommand.h"
#include "utilities/KalderException.h"

#include <cstdio>
#include <optional>

namespace Kalder::Tabrix::Cli {

using Kalder::Utilities::KalderException;

namespace {

// Set at the start of run on each job's thread; on a thread that never ran a job it stays
// default-constructed, so tableOfThisThread gives an empty string there.
thread_local std::string tTable;

// A message in one line, with its detail.
std::string reasonOf(const UpdateMessage& message)
{
    const std::string line = oneLine(message);
    // A message with detail "busy" gives "<line> (busy)"; without detail, only the line.
    return message.detail.empty() ? line : line + " (" + message.detail + ")";
}

// The update core's questions, answered for one table of the station.
class Steps : public UpdateCore::UpdateObserver {
public:
    // Holds the path by reference: it is the job's mPath, which outlives this object because Steps
    // is made and destroyed inside run.
    Steps(const std::string& path, StationDisplay& display, WriteGate& gate, Interruption& interruption,
          UpdateCore::CheckedImage image, std::uint16_t imageVersion)
        : mPath(path), mDisplay(display), mGate(gate), mInterruption(interruption), mImage(std::move(image)),
          mImageVersion(imageVersion)
    {
    }

    ~Steps() override
    {
        // Ends the flashing bracket only when proceed opened one, so the Interruption's count of
        // downloads is lowered once per table that entered it, at the end of run, however the
        // attempt ended.
        if (mWriting)
            mInterruption.endFlashing();
    }

    void progress(const UpdateCore::Progress& progress) override
    {
        mDisplay.progress(mPath, progress);
        if (progress.phase == UpdateCore::Progress::Phase::Sector) {
            // Keeps the time left in the first signal's warning in step with the display; other
            // phases only reach the display.
            mInterruption.setSecondsLeft(mDisplay.secondsLeft());
            // Between two sectors: the last command boundary before the next one's erase.
            mInterruption.checkWhileFlashing();
        }
    }

    void tableRead(const TableVersions& versions) override
    {
        // The verdict here only chooses the label and reason shown; an Update verdict carries no
        // reason.
        const UpdateCore::Decision decision = UpdateCore::decide(versions);
        switch (decision.verdict) {
        case UpdateCore::Decision::Verdict::Update:
            mDisplay.tableRead(mPath, versions, "update", {});
            break;
        case UpdateCore::Decision::Verdict::UpToDate:
            mDisplay.tableRead(mPath, versions, "up-to-date", reasonOf(decision.message));
            break;
        case UpdateCore::Decision::Verdict::NotSupported:
            mDisplay.tableRead(mPath, versions, "not-supported", reasonOf(decision.message));
            break;
        }
    }

    bool proceed(const TableVersions& versions) override
    {
        // A refusal returns before beginFlashing, so this table is never marked as writing.
        if (!mGate.mayWrite(mPath, versions))
            return false;
        // Throws, nothing written, when an interrupt came before this table's bootloader entry.
        mInterruption.beginFlashing();
        // Set only after beginFlashing returned, so a throw from it counts as not writing in run's
        // catch blocks and the destructor.
        mWriting = true;
        mDisplay.writing(mPath);
        return true;
    }

    UpdateCore::CheckedImage image() override { return mImage; }
    std::uint16_t imageVersion() const override { return mImageVersion; }

    bool writing() const { return mWriting; }

private:
    const std::string& mPath;
    StationDisplay& mDisplay;
    WriteGate& mGate;
    Interruption& mInterruption;
    UpdateCore::CheckedImage mImage;
    std::uint16_t mImageVersion;
    bool mWriting = false;
};

} // namespace

const std::string& tableOfThisThread()
{
    return tTable;
}

TableJob::TableJob(std::string path, StationDisplay& display, WriteGate& gate, Interruption& interruption,
                   UpdateCore::CheckedImage image, std::uint16_t imageVersion, AttemptImage recorded)
    : mPath(std::move(path)), mDisplay(display), mGate(gate), mInterruption(interruption), mImage(std::move(image)),
      mImageVersion(imageVersion), mRecorded(std::move(recorded))
{
}

TableJob::~TableJob()
{
    // Joining here keeps run from using the members of a destroyed job, even when the owner never
    // called join.
    join();
}

void TableJob::start()
{
    mDisplay.reading(mPath);
    // The thread captures this, so the job must stay in place until it is joined.
    mThread = std::thread([this] { run(); });
}

void TableJob::join()
{
    // joinable makes a join before start or a second join do nothing, so the destructor may follow
    // an explicit join.
    if (mThread.joinable())
        mThread.join();
}

void TableJob::run()
{
    tTable = mPath;
    std::string reason;
    std::optional<UpdateCore::Outcome> update;
    // Made outside the try so that its writing flag can still be read in the catch blocks.
    Steps steps(mPath, mDisplay, mGate, mInterruption, mImage, mImageVersion);
    try {
        UpdateAttempt attempt(ProgramHistory::log(), "tabrix-fwupdate", mPath, mRecorded);
        const UpdateCore::Outcome outcome = attempt.run(steps);
        if (outcome.written) {
            mOutcome = TableOutcome::Updated;
            update = outcome;
        } else {
            mOutcome = TableOutcome::Declined;
            reason = "Update cancelled: Nothing was written to the table.";
        }
    } catch (const UpdateError& e) {
        switch (e.reason()) {
        case UpdateError::Reason::UpToDate:
            mOutcome = TableOutcome::UpToDate;
            break;
        case UpdateError::Reason::NotSupported:
            mOutcome = TableOutcome::NotSupported;
            break;
        default:
            // Opening the table anew for the download may fail too: it was then left as it was.
            mOutcome = TableOutcome::Unavailable;
            break;
        }
        reason = reasonOf(e.message());
    } catch (const KalderException& e) {
        // A failure after proceed may have left the table in its bootloader, hence Failed and the
        // hint to run again.
        mOutcome = steps.writing() ? TableOutcome::Failed : TableOutcome::Unavailable;
        // A what() of "Timeout" with code text "T1" gives "Timeout (T1)".
        reason = std::string(e.what()) + " (" + codeText(e.code()) + ")";
        if (steps.writing())
            reason = "Firmware update failed: " + reason
                     + "; the table may be left in its bootloader, run the update again to complete it";
    } catch (const Interruption::Interrupted& e) {
        // Kept for signal(), from which the command derives its exit status.
        mSignal = e.signal;
        if (e.duringFlash) {
            mOutcome = TableOutcome::Failed;
            reason = "Firmware update stopped by an interrupt: the table is left in its bootloader without working "
                     "firmware; run the update again to complete it";
        } else {
            mOutcome = TableOutcome::Interrupted;
            reason = "Interrupted before the download began: nothing was written";
        }
    } catch (const std::exception& e) {
        // Whatever the update did not foresee ends this table's turn, never the program.
        mOutcome = steps.writing() ? TableOutcome::Failed : TableOutcome::Unavailable;
        reason = std::string("Unexpected failure: ") + e.what();
    }
    // Reported once, whatever the ending; update holds the outcome only when the table was
    // written.
    mDisplay.finished(mPath, mOutcome, update, reason);
    // Told after the display, even for a table that never asked to write, so a gate counting every
    // table can stop waiting for it.
    mGate.settled(mPath);
    // Set last, after mOutcome, so a caller that sees done() true finds the outcome in place.
    mDone = true;
}

} // namespace Kalder::Tabrix::Cli
