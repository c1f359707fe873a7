/*
 * Carries update records from the tables' threads to a history file and, when one is set, to a
 * department server, without an update waiting on either. Each public call queues a closure
 * through post. One writer thread, started by the first post, runs the closures in order and is
 * the only code touching the file handle, the uid-to-id map and the completed list. A completed
 * record raises mPushWanted when a server is set, and a separate pusher thread sends pending
 * records over a file connection of its own. The reading calls flush before they answer.
 */
#include "history/HistoryLog.h"

#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "history/HistoryServer.h"
#include "history/HostPlaces.h"
#include "history/WriterPriority.h"

namespace Kalder::Tabrix::History {

namespace {

// After the server could not be reached, a long-running station tries again only after this.
constexpr auto kServerRetry = std::chrono::seconds(60);

} // namespace

// Starts enabled only when the build keeps history files. TABRIX_HISTORY is applied first, so a
// server named by TABRIX_HISTORY_SERVER replaces one it named.
HistorySettings HistorySettings::fromEnvironment()
{
    HistorySettings settings;
    settings.enabled = HistoryFile::available();
    if (const std::string value = environmentText("TABRIX_HISTORY"); !value.empty())
        settings.choose(value);
    if (const std::string server = environmentText("TABRIX_HISTORY_SERVER"); !server.empty())
        settings.server = server;
    return settings;
}

void HistorySettings::choose(const std::string& value)
{
    if (HistoryServer::isServerAddress(value))
        server = value;
    else
        file = value;
}

std::string HistorySettings::filePath() const
{
    return file.empty() ? defaultHistoryFile() : file;
}

HistoryLog::HistoryLog(HistorySettings settings) : mSettings(std::move(settings)) {}

HistoryLog::~HistoryLog()
{
    // Flushing first lets queued writes and a started push finish before mStopping is set and the
    // threads are joined.
    flush();
    {
        const std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mWriter.joinable())
        mWriter.join();
    if (mPusher.joinable())
        mPusher.join();
}

void HistoryLog::post(std::function<void()> write)
{
    {
        const std::lock_guard lock(mMutex);
        mQueue.push_back(std::move(write));
        // The writer is started lazily under the lock, so a log that never receives a write never
        // starts a thread.
        if (!mWriter.joinable())
            mWriter = std::thread([this] { writeLoop(); });
    }
    mChanged.notify_all();
}

void HistoryLog::writeLoop()
{
    lowerThreadPriority();
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || !mQueue.empty(); });
        // The loop wakes on stop or on work. When stopping, it keeps running writes until the
        // queue is empty, so a stop discards no queued write.
        if (mQueue.empty())
            return;
        const std::function<void()> write = std::move(mQueue.front());
        mQueue.pop_front();
        // mWriting covers the time a write runs unlocked, so flush cannot see an empty queue and
        // return while the last write is still running.
        mWriting = true;
        lock.unlock();
        write();
        lock.lock();
        mWriting = false;
        mChanged.notify_all();
    }
}

void HistoryLog::serverLoop()
{
    lowerThreadPriority();
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || mPushWanted; });
        // The loop returns only when stopping with no push requested. Because the flag is cleared
        // before pushing, several completes that arrive before the thread wakes merge into one
        // push.
        if (!mPushWanted)
            return;
        mPushWanted = false;
        mPushing = true;
        lock.unlock();
        pushToServer();
        lock.lock();
        mPushing = false;
        mChanged.notify_all();
    }
}

void HistoryLog::flush()
{
    std::unique_lock lock(mMutex);
    // flush does not block new posts. It returns at the first moment the queue is empty and both
    // threads are idle.
    mChanged.wait(lock, [this] { return mQueue.empty() && !mWriting && !mPushWanted && !mPushing; });
}

HistoryFile* HistoryLog::file()
{
    // Opening is tried once. After a failure, mFileFailed makes every later call return null at
    // once, and its reason is noted only the first time.
    if (mFile || mFileFailed)
        return mFile.get();
    try {
        const std::string path = mSettings.filePath();
        if (path.empty())
            throw HistoryError("No place for the history file: neither XDG_DATA_HOME nor HOME is set; choose one "
                               "with --history FILE.");
        mFile = std::make_unique<HistoryFile>(path);
    } catch (const std::exception& e) {
        mFileFailed = true;
        problem(e.what());
    }
    return mFile.get();
}

// Problems are matched by exact text, so the same failure from many records is kept once.
void HistoryLog::problem(const std::string& text)
{
    const std::lock_guard lock(mMutex);
    for (const std::string& known : mProblems)
        if (known == text)
            return;
    mProblems.push_back(text);
}

RecordStart HistoryLog::begin(UpdateRecord& record)
{
    // The promise is shared with the queued write, which sets it to the id or to 0. With history
    // off it is set to 0 at once, so get() returns without waiting.
    auto written = std::make_shared<std::promise<std::int64_t>>();
    RecordStart start = written->get_future().share();
    if (!mSettings.enabled) {
        written->set_value(0);
        return start;
    }
    // uid and startedAt are filled in on the caller's record before it is copied into the closure.
    // Later noteTable and complete calls with that record then find it by uid.
    if (record.uid.empty())
        record.uid = newUid();
    if (record.startedAt.empty())
        record.startedAt = utcNow();
    post([this, first = record, written]() mutable {
        std::int64_t id = 0;
        try {
            if (HistoryFile* history = file())
                id = history->begin(first);
        } catch (const std::exception& e) {
            problem(e.what());
            id = 0;
        }
        // An id of 0 leaves no map entry, so noteTable and complete for a record whose start was
        // not written do nothing.
        if (id != 0)
            mIds[first.uid] = id;
        written->set_value(id);
    });
    return start;
}

void HistoryLog::noteTable(const UpdateRecord& record)
{
    if (!mSettings.enabled)
        return;
    post([this, uid = record.uid, serial = record.serial, firmware = record.firmwareBefore] {
        const auto begun = mIds.find(uid);
        if (begun == mIds.end())
            return;
        try {
            if (HistoryFile* history = file())
                history->noteTable(begun->second, serial, firmware);
        } catch (const std::exception& e) {
            problem(e.what());
        }
    });
}

void HistoryLog::complete(UpdateRecord& record)
{
    // endedAt is filled in even with history off, so the caller's record is finished either way.
    if (record.endedAt.empty())
        record.endedAt = utcNow();
    if (!mSettings.enabled)
        return;
    post([this, ending = record]() mutable {
        const auto begun = mIds.find(ending.uid);
        if (begun == mIds.end())
            return;
        ending.id = begun->second;
        // The uid leaves the map before the write, so a second complete for the same record finds
        // nothing and writes nothing.
        mIds.erase(begun);
        try {
            if (HistoryFile* history = file()) {
                history->complete(ending);
                // Only records that reached the file join mCompleted, which noteOutputFailure
                // later marks one by one.
                mCompleted.push_back(ending.id);
            }
        } catch (const std::exception& e) {
            problem(e.what());
            return;
        }
        if (mSettings.server.empty())
            return;
        // The writer runs its closures without mMutex, so the lock is taken here. The pusher is
        // started lazily on the first request, like the writer.
        const std::lock_guard lock(mMutex);
        mPushWanted = true;
        if (!mPusher.joinable())
            mPusher = std::thread([this] { serverLoop(); });
        mChanged.notify_all();
    });
}

void HistoryLog::noteOutputFailure(const std::string& failure)
{
    if (!mSettings.enabled)
        return;
    post([this, failure] {
        if (mCompleted.empty())
            return;
        try {
            if (HistoryFile* history = file())
                for (const std::int64_t id : mCompleted)
                    history->noteOutputFailure(id, failure);
        } catch (const std::exception& e) {
            problem(e.what());
        }
    });
}

void HistoryLog::pushToServer()
{
    // Within 60 seconds of a failed push, a request is dropped rather than delayed; the first
    // complete after that period tries again.
    if (std::chrono::steady_clock::now() < mRetryAfter)
        return;
    // A connection and a file handle of the push's own: the tables' writes go on meanwhile.
    try {
        HistoryFile local(mSettings.filePath());
        try {
            HistoryServer server(mSettings.server);
            server.push(local);
            const std::lock_guard lock(mServerMutex);
            mWaiting = 0;
            mWaitingReason.clear();
        } catch (const HistoryError& e) {
            // A server failure is kept as the pending count and reason, and it sets the retry
            // time. A failure to open the local file reaches the outer catch instead and becomes a
            // problem, with no delay.
            const std::size_t waiting = local.pendingCount();
            const std::lock_guard lock(mServerMutex);
            mWaiting = waiting;
            mWaitingReason = e.what();
            mRetryAfter = std::chrono::steady_clock::now() + kServerRetry;
        }
    } catch (const std::exception& e) {
        problem(e.what());
    }
}

std::vector<std::string> HistoryLog::problems()
{
    // Each reader flushes first, so its answer covers everything handed over before the call.
    flush();
    const std::lock_guard lock(mMutex);
    return mProblems;
}

std::size_t HistoryLog::waiting()
{
    flush();
    const std::lock_guard lock(mServerMutex);
    return mWaiting;
}

std::string HistoryLog::waitingReason()
{
    flush();
    const std::lock_guard lock(mServerMutex);
    return mWaitingReason;
}

} // namespace Kalder::Tabrix::History
