// A build without SQLite keeps no history file: opening one says so.
#include "history/HistoryFile.h"

#include "history/HistoryError.h"

namespace Kalder::Tabrix::History {

bool HistoryFile::available()
{
    return false;
}

HistoryFile::HistoryFile(const std::string& path) : mPath(path)
{
    // The constructor always throws, so no object exists on which the members below could run;
    // callers learn this beforehand through available().
    throw HistoryError("This build of the updater keeps no history (it was built without SQLite).");
}

HistoryFile::~HistoryFile() = default;

void HistoryFile::migrate() {}

// Returns the id as given (0 for a new record) and fills in neither uid nor start time.
std::int64_t HistoryFile::begin(UpdateRecord& record)
{
    return record.id;
}

void HistoryFile::noteTable(std::int64_t, const std::string&, const std::string&) {}

void HistoryFile::complete(const UpdateRecord&) {}

void HistoryFile::noteOutputFailure(std::int64_t, const std::string&) {}

std::vector<UpdateRecord> HistoryFile::query(const HistoryQuery&) const
{
    return {};
}

std::vector<PendingRecord> HistoryFile::pending(std::size_t) const
{
    return {};
}

std::size_t HistoryFile::pendingCount() const
{
    return 0;
}

void HistoryFile::markPushed(std::int64_t, std::int64_t) {}

} // namespace Kalder::Tabrix::History
