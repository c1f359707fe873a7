// Where a program's update attempts go: its history file and, for a department, its server.
// The one door through which the update front ends write records. A history that cannot be
// written never stops an update: every call here swallows the failure, keeps it for the end
// (problems()) and lets the update go on. Safe for several tables' threads at once; owned by the
// program for its whole run.
#pragma once

#include "history/UpdateRecord.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Kalder::Tabrix::History {

class HistoryFile;

struct HistorySettings {
    bool enabled = true;
    std::string file;   ///< the history file; empty: defaultHistoryFile()
    std::string server; ///< a department server's address (postgresql://...); empty: none

    /// The settings of the environment: TABRIX_HISTORY (a file, or a server's address) and
    /// TABRIX_HISTORY_SERVER (a server's address). A build without SQLite keeps no history.
    static HistorySettings fromEnvironment();
    /// --history VALUE over the environment's: a server's address sets server, anything else file.
    void choose(const std::string& value);
    /// The file to be written: file, or the default one.
    std::string filePath() const;
};

class HistoryLog {
public:
    explicit HistoryLog(HistorySettings settings);
    ~HistoryLog();
    HistoryLog(const HistoryLog&) = delete;
    HistoryLog& operator=(const HistoryLog&) = delete;

    const HistorySettings& settings() const { return mSettings; }

    /// Writes the attempt's first record (fills in id, uid and startedAt); false when it could not.
    bool begin(UpdateRecord& record);
    /// The table of a begun record was read.
    void noteTable(const UpdateRecord& record);
    /// Writes the record's ending, then sends the server what it has not taken (if there is one).
    void complete(UpdateRecord& record);
    /// The run's output was cut off: said in every record completed through this log.
    void noteOutputFailure(const std::string& failure);

    /// Why records could not be written, the first of each kind (empty when all were).
    std::vector<std::string> problems() const;
    /// Records the server has not taken, and why (0 and empty when there is no server or it took all).
    std::size_t waiting() const;
    std::string waitingReason() const;

private:
    HistoryFile* file(); ///< opened on first use; null when it cannot be (problem noted)
    void problem(const std::string& text);
    void pushToServer();

    HistorySettings mSettings;
    mutable std::mutex mMutex;
    std::unique_ptr<HistoryFile> mFile;
    bool mFileFailed = false;
    std::vector<std::int64_t> mCompleted;
    std::vector<std::string> mProblems;

    mutable std::mutex mServerMutex; ///< one push at a time, apart from the file's writes
    std::size_t mWaiting = 0;
    std::string mWaitingReason;
    std::chrono::steady_clock::time_point mRetryAfter{};
};

} // namespace Kalder::Tabrix::History
