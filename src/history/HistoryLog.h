// Where a program's update attempts go: its history file and, for a department, its server.
// The one door through which the update front ends write records. A history that cannot be
// written never stops an update: every call here swallows the failure, keeps it for the end
// (problems()) and lets the update go on. The writes run on the log's own thread, in the order
// they were handed over, so that neither a start's wait for the disk nor a server's answer lies
// on an update's path; an update that is about to change a table waits for its start (begin).
// Safe for several tables' threads at once; owned by the program for its whole run.
#pragma once

#include "history/UpdateRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

/// An attempt's first record on its way to the disk: get() waits until it is there and gives its
/// id, or 0 when it could not be written.
using RecordStart = std::shared_future<std::int64_t>;

class HistoryLog {
public:
    explicit HistoryLog(HistorySettings settings);
    /// Waits for the writes handed over so far, then ends the log's threads.
    ~HistoryLog();
    HistoryLog(const HistoryLog&) = delete;
    HistoryLog& operator=(const HistoryLog&) = delete;

    const HistorySettings& settings() const { return mSettings; }

    /// Fills in the record's uid and startedAt and hands its first record to the log's thread,
    /// which writes it and waits for the disk; returns at once. Whoever is about to change the
    /// table waits for the returned start first: from then on an attempt cut short by a crash, a
    /// kill or a power cut is on record as unfinished.
    RecordStart begin(UpdateRecord& record);
    /// The table of a begun record was read.
    void noteTable(const UpdateRecord& record);
    /// Fills in endedAt and hands over the record's ending; the server (if there is one) is then
    /// sent what it has not taken, on a thread of its own.
    void complete(UpdateRecord& record);
    /// The run's output was cut off: said in every record completed through this log.
    void noteOutputFailure(const std::string& failure);

    /// Waits until every write handed over so far is done, and the server's push it started.
    void flush();

    /// Why records could not be written, the first of each kind (empty when all were); after flush().
    std::vector<std::string> problems();
    /// Records the server has not taken, and why (0 and empty when there is no server or it took
    /// all); after flush().
    std::size_t waiting();
    std::string waitingReason();

private:
    void post(std::function<void()> write);
    void writeLoop();
    void serverLoop();
    // The rest run on the log's threads only.
    HistoryFile* file(); ///< opened on first use; null when it cannot be (problem noted)
    void problem(const std::string& text);
    void pushToServer();

    HistorySettings mSettings;

    std::mutex mMutex; ///< the queue, the threads' states and the problems
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mQueue;
    bool mWriting = false;
    bool mPushWanted = false;
    bool mPushing = false;
    bool mStopping = false;
    std::vector<std::string> mProblems;
    std::thread mWriter; ///< started with the first write
    std::thread mPusher; ///< started with the first push

    // The writer's own.
    std::unique_ptr<HistoryFile> mFile;
    bool mFileFailed = false;
    std::map<std::string, std::int64_t> mIds; ///< the begun, not yet completed records by uid
    std::vector<std::int64_t> mCompleted;

    // The pusher's own, read under mServerMutex.
    std::mutex mServerMutex;
    std::size_t mWaiting = 0;
    std::string mWaitingReason;
    std::chrono::steady_clock::time_point mRetryAfter{};
};

} // namespace Kalder::Tabrix::History
