// The history on this computer: one SQLite file in write-ahead-log mode, which the window and any
// number of tabrix-fwupdate processes write at once (each write waits up to kBusyTimeoutMs for the
// others). Each write is one transaction. The file carries its schema version: an older one is
// migrated forward step by step, one from a newer program is refused and left untouched.
// Each record's revision counts its writes; records whose revision the department server has not
// taken yet are pending (HistoryServer::push). One object per thread; builds without SQLite have
// none (available() is false, opening throws).
#pragma once

#include "history/UpdateRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace Kalder::Tabrix::History {

/// Which records a query returns, newest first.
struct HistoryQuery {
    std::string serial; ///< only this serial number (exactly); empty for all
    std::string since;  ///< only attempts started at or after this (sinceValue's form); empty for all
    bool failedOnly = false;
    std::size_t limit = 0; ///< 0 for all
};

/// A record the server has not taken in this revision.
struct PendingRecord {
    UpdateRecord record;
    std::int64_t revision = 0;
};

class HistoryFile {
public:
    /// The schema this program writes.
    static constexpr int kSchemaVersion = 1;
    static constexpr int kBusyTimeoutMs = 10000;

    /// Whether this build keeps a history file at all.
    static bool available();

    /// Opens the file, creating it and its folder when missing, and brings its schema up to date.
    /// Throws HistoryError: the file cannot be opened or created, is no history, or comes from a
    /// newer program.
    explicit HistoryFile(const std::string& path);
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    const std::string& path() const { return mPath; }

    /// Writes a new record (its id and uid are set here when missing) and returns its id, once it
    /// has reached the disk. The other writes reach it later (a crash or kill loses none of them).
    std::int64_t begin(UpdateRecord& record);
    /// The table was read: its serial number and the firmware it ran.
    void noteTable(std::int64_t id, const std::string& serial, const std::string& firmwareBefore);
    /// Writes the record's ending: endedAt to durationMs (record.id names it).
    void complete(const UpdateRecord& record);
    /// The run's output was cut off after the record was completed.
    void noteOutputFailure(std::int64_t id, const std::string& failure);

    std::vector<UpdateRecord> query(const HistoryQuery& query) const;
    /// Records not taken by the server in their present revision, oldest first.
    std::vector<PendingRecord> pending(std::size_t limit) const;
    std::size_t pendingCount() const;
    /// The server has taken the record in this revision (a later write keeps it pending).
    void markPushed(std::int64_t id, std::int64_t revision);

private:
    void migrate();

    std::string mPath;
    sqlite3* mDb = nullptr;
};

} // namespace Kalder::Tabrix::History
