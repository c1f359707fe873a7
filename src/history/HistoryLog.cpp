#include "history/HistoryLog.h"

#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "history/HistoryServer.h"
#include "history/HostPlaces.h"

namespace Kalder::Tabrix::History {

namespace {

// After the server could not be reached, a long-running station tries again only after this.
constexpr auto kServerRetry = std::chrono::seconds(60);

} // namespace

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

HistoryLog::~HistoryLog() = default;

HistoryFile* HistoryLog::file()
{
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

void HistoryLog::problem(const std::string& text)
{
    for (const std::string& known : mProblems)
        if (known == text)
            return;
    mProblems.push_back(text);
}

bool HistoryLog::begin(UpdateRecord& record)
{
    if (!mSettings.enabled)
        return false;
    if (record.uid.empty())
        record.uid = newUid();
    if (record.startedAt.empty())
        record.startedAt = utcNow();
    const std::lock_guard lock(mMutex);
    HistoryFile* history = file();
    if (!history)
        return false;
    try {
        history->begin(record);
        return true;
    } catch (const std::exception& e) {
        problem(e.what());
        record.id = 0;
        return false;
    }
}

void HistoryLog::noteTable(const UpdateRecord& record)
{
    if (record.id == 0)
        return;
    const std::lock_guard lock(mMutex);
    try {
        if (HistoryFile* history = file())
            history->noteTable(record.id, record.serial, record.firmwareBefore);
    } catch (const std::exception& e) {
        problem(e.what());
    }
}

void HistoryLog::complete(UpdateRecord& record)
{
    if (record.endedAt.empty())
        record.endedAt = utcNow();
    if (record.id == 0)
        return;
    {
        const std::lock_guard lock(mMutex);
        try {
            if (HistoryFile* history = file()) {
                history->complete(record);
                mCompleted.push_back(record.id);
            }
        } catch (const std::exception& e) {
            problem(e.what());
            return;
        }
    }
    pushToServer();
}

void HistoryLog::noteOutputFailure(const std::string& failure)
{
    const std::lock_guard lock(mMutex);
    if (mCompleted.empty())
        return;
    try {
        if (HistoryFile* history = file())
            for (const std::int64_t id : mCompleted)
                history->noteOutputFailure(id, failure);
    } catch (const std::exception& e) {
        problem(e.what());
    }
}

void HistoryLog::pushToServer()
{
    if (mSettings.server.empty())
        return;
    const std::lock_guard lock(mServerMutex);
    if (std::chrono::steady_clock::now() < mRetryAfter)
        return;
    // A connection and a file handle of the push's own: the tables' writes go on meanwhile.
    try {
        HistoryFile local(mSettings.filePath());
        try {
            HistoryServer server(mSettings.server);
            server.push(local);
            mWaiting = 0;
            mWaitingReason.clear();
        } catch (const HistoryError& e) {
            mWaiting = local.pendingCount();
            mWaitingReason = e.what();
            mRetryAfter = std::chrono::steady_clock::now() + kServerRetry;
        }
    } catch (const std::exception& e) {
        const std::lock_guard fileLock(mMutex);
        problem(e.what());
    }
}

std::vector<std::string> HistoryLog::problems() const
{
    const std::lock_guard lock(mMutex);
    return mProblems;
}

std::size_t HistoryLog::waiting() const
{
    const std::lock_guard lock(mServerMutex);
    return mWaiting;
}

std::string HistoryLog::waitingReason() const
{
    const std::lock_guard lock(mServerMutex);
    return mWaitingReason;
}

} // namespace Kalder::Tabrix::History
