// One update attempt on record: runs the update core's whole update of a table and writes its
// history record as it goes, the start when the update starts (its first erase waits until that
// record is on the disk), the table once it has been read, the ending when the update ends in
// whatever way. The window's update thread, the
// command-line update and every table of a station run their update through one of these.
// Whatever the history does, the update's own result and exceptions pass unchanged.
#pragma once

#include "history/UpdateRecord.h"
#include "updater/core/UpdateCore.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace Kalder::Tabrix {

namespace History {
class HistoryLog;
}

/// The image an attempt writes, as the history names it.
struct AttemptImage {
    std::string version;   ///< the built-in image's version ("1.07"); empty for a file
    std::string file;      ///< the file's name as given; empty for the built-in image
    std::int64_t size = 0; ///< bytes of the image's text
    std::string sha256;

    /// The built-in firmware.
    static AttemptImage builtIn();
    /// A firmware file of this name with this text (empty text: the file could not be read).
    static AttemptImage fromFile(const std::string& name, const std::string& text);
};

class UpdateAttempt {
public:
    /// log may be null (no history kept): the update runs the same, without a record.
    UpdateAttempt(History::HistoryLog* log, const std::string& program, const std::string& devicePath,
                  const AttemptImage& image);

    /// UpdateCore::runUpdate of the device path with the observer, recorded. Returns its outcome
    /// and lets its exceptions pass; an exception the core does not know (a front end's stop)
    /// is recorded as Interrupted.
    UpdateCore::Outcome run(UpdateCore::UpdateObserver& observer);

    /// The record as written (its id is known once the start was waited for).
    const History::UpdateRecord& record() const { return mRecord; }
    /// What the record cost the update in run(): the time in the log's calls and the wait for
    /// the start before the first erase.
    std::chrono::steady_clock::duration historyTime() const { return mHistoryTime; }

private:
    History::HistoryLog* mLog;
    History::UpdateRecord mRecord;
    std::chrono::steady_clock::duration mHistoryTime{};
};

} // namespace Kalder::Tabrix
