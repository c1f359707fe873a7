// One table's turn at a station (update --all, watch --update): the update core's whole run on a
// thread of its own, through the table's own connection, reported to the station's display.
// The station's WriteGate has the last word before anything is written, the command's Interruption
// the one after it: an interrupt before the download ends the turn with nothing written, a stop
// asked for during it ends the download before its next sector. Owned by the command that starts
// it; the table's failures end in its own outcome and never reach another table.
#pragma once

#include "station/StationDisplay.h"
#include "terminal/Interruption.h"
#include "updater/core/UpdateAttempt.h"
#include "updater/core/UpdateCore.h"

#include <atomic>
#include <string>
#include <thread>

namespace Kalder::Tabrix::Cli {

/// Whether a table that may be updated is written: asked on the table's thread, which waits for it.
class WriteGate {
public:
    virtual ~WriteGate() = default;
    /// The table has been read and may be updated; true lets it be written.
    virtual bool mayWrite(const std::string& path, const TableVersions& versions) = 0;
    /// The table's turn has ended, whether it asked or not.
    virtual void settled(const std::string& path) = 0;
};

/// The path of the table whose turn runs on the calling thread (for --trace to name it); empty on
/// any other thread.
const std::string& tableOfThisThread();

class TableJob {
public:
    /// imageVersion: the image's version for the summary when the table cannot be read afterwards (0: unknown);
    /// recorded: the image as the update history names it.
    TableJob(std::string path, StationDisplay& display, WriteGate& gate, Interruption& interruption,
             UpdateCore::CheckedImage image, std::uint16_t imageVersion, AttemptImage recorded = {});
    ~TableJob();
    TableJob(const TableJob&) = delete;
    TableJob& operator=(const TableJob&) = delete;

    void start();
    /// Waits for the turn to end.
    void join();
    bool done() const { return mDone; }
    const std::string& path() const { return mPath; }
    TableOutcome outcome() const { return mOutcome; }
    /// The signal that ended the turn (Interrupted, or Failed by a stop asked for); 0 for none.
    int signal() const { return mSignal; }

private:
    void run();

    const std::string mPath;
    StationDisplay& mDisplay;
    WriteGate& mGate;
    Interruption& mInterruption;
    UpdateCore::CheckedImage mImage;
    const std::uint16_t mImageVersion;
    const AttemptImage mRecorded;
    std::thread mThread;
    std::atomic<bool> mDone{false};
    TableOutcome mOutcome = TableOutcome::Unavailable;
    int mSignal = 0;
};

} // namespace Kalder::Tabrix::Cli
