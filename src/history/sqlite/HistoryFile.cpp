// The history file on SQLite.
#include "history/HistoryFile.h"

#include "history/HistoryError.h"
#include "utilities/WideText.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace Kalder::Tabrix::History {

namespace {

// Each step takes the schema from its index to the next version; steps are only ever added.
constexpr const char* kMigrations[] = {
    // 0 -> 1: the attempts.
    "CREATE TABLE attempts ("
    " id INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT,"
    " computer TEXT NOT NULL, user_name TEXT NOT NULL, program TEXT NOT NULL, program_version TEXT NOT NULL,"
    " serial TEXT NOT NULL, device_path TEXT NOT NULL,"
    " firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
    " image_version TEXT NOT NULL, image_file TEXT NOT NULL, image_size INTEGER NOT NULL,"
    " image_sha256 TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " error_code INTEGER NOT NULL, error_caption TEXT NOT NULL, error_text TEXT NOT NULL,"
    " error_detail TEXT NOT NULL, output_failure TEXT NOT NULL,"
    " sectors_written INTEGER NOT NULL, duration_ms INTEGER NOT NULL,"
    " revision INTEGER NOT NULL, pushed_revision INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX attempts_by_serial ON attempts (serial, started_at);"
    "CREATE INDEX attempts_by_start ON attempts (started_at);"
    "CREATE INDEX attempts_pending ON attempts (pushed_revision, revision);",
};
// The number of steps is the schema version this code writes; the assertion stops any build in
// which kSchemaVersion and the list disagree.
constexpr int kStepCount = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
static_assert(kStepCount == HistoryFile::kSchemaVersion);

// The order matters: readRecord reads columns 0 to 23 by position, and pending reads the revision
// at 24.
constexpr const char* kColumns =
    "id, uid, started_at, ended_at, computer, user_name, program, program_version, serial, device_path,"
    " firmware_before, firmware_after, image_version, image_file, image_size, image_sha256, outcome, error_code,"
    " error_caption, error_text, error_detail, output_failure, sectors_written, duration_ms, revision";

// One prepared statement, finalised on the way out.
class Statement {
public:
    // On a failed prepare the constructor throws, so the destructor never runs; mStatement is then
    // null and nothing is left to finalise.
    Statement(sqlite3* db, const std::string& sql, const std::string& path) : mDb(db), mPath(path)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &mStatement, nullptr) != SQLITE_OK)
            fail("cannot be read");
    }
    ~Statement() { sqlite3_finalize(mStatement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as utcNow() or
        // an outcome name may be bound and destroyed before step.
        sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(mStatement, index, value);
        return *this;
    }
    /// Steps once: true for a row, false when done.
    bool step()
    {
        const int status = sqlite3_step(mStatement);
        if (status == SQLITE_ROW)
            return true;
        // Any other status throws, SQLITE_BUSY after the busy timeout has run out among them.
        if (status != SQLITE_DONE)
            fail("cannot be written");
        return false;
    }
    std::string text(int column) const
    {
        // A NULL column, such as ended_at of an unfinished attempt, gives a null pointer and so an
        // empty string. The length is asked after the text, so it is the length of that text form.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(mStatement, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(mStatement, column)))
                    : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(mStatement, column); }

    [[noreturn]] void fail(const char* what) const
    {
        // The message joins the file's path, what failed and SQLite's own words for the
        // connection's last error.
        throw HistoryError("The history file " + mPath + " " + what + ": " + sqlite3_errmsg(mDb));
    }

private:
    sqlite3* mDb;
    // Keeps only a reference to the caller's path, so a Statement must not outlive the string it
    // was built with.
    const std::string& mPath;
    sqlite3_stmt* mStatement = nullptr;
};

void execute(sqlite3* db, const char* sql, const std::string& path, const char* what)
{
    char* error = nullptr;
    // SQLite's message comes from error when exec sets one, otherwise from the connection;
    // sqlite3_free accepts a null pointer.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw HistoryError("The history file " + path + " " + what + ": " + reason);
    }
}

// A write transaction, rolled back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, const std::string& path) : mDb(db), mPath(path)
    {
        // IMMEDIATE takes the write lock at once, so that two writers wait for each other in the
        // busy handler instead of one failing on a lock upgrade.
        execute(db, "BEGIN IMMEDIATE", path, "cannot be written");
    }
    // A transaction left without commit, as when a throw passes, is rolled back here. The result
    // is not checked, so this destructor never throws in turn.
    ~Transaction()
    {
        if (!mCommitted)
            sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        // mCommitted is set only after COMMIT succeeds; if COMMIT throws, the destructor still
        // tries a rollback.
        execute(mDb, "COMMIT", mPath, "cannot be written");
        mCommitted = true;
    }

private:
    sqlite3* mDb;
    const std::string& mPath;
    bool mCommitted = false;
};

// Reads one row of the kColumns layout by position; the revision at 24 is left to the caller.
UpdateRecord readRecord(const Statement& row)
{
    UpdateRecord r;
    r.id = row.integer(0);
    r.uid = row.text(1);
    r.startedAt = row.text(2);
    r.endedAt = row.text(3);
    r.computer = row.text(4);
    r.user = row.text(5);
    r.program = row.text(6);
    r.programVersion = row.text(7);
    r.serial = row.text(8);
    r.devicePath = row.text(9);
    r.firmwareBefore = row.text(10);
    r.firmwareAfter = row.text(11);
    r.imageVersion = row.text(12);
    r.imageFile = row.text(13);
    r.imageSize = row.integer(14);
    r.imageSha256 = row.text(15);
    // An outcome this version does not know (written by a later one) reads as unfinished.
    r.outcome = outcomeFromName(row.text(16)).value_or(Outcome::Unfinished);
    r.errorCode = static_cast<std::int32_t>(row.integer(17));
    r.errorCaption = row.text(18);
    r.errorText = row.text(19);
    r.errorDetail = row.text(20);
    r.outputFailure = row.text(21);
    r.sectorsWritten = static_cast<int>(row.integer(22));
    r.durationMs = row.integer(23);
    return r;
}

// The failures' outcome names, for --failed.
std::string failureNames()
{
    std::string list;
    // Walks the enumerators by number from the first to Interrupted, so every outcome must lie in
    // that contiguous range. The result is quoted names joined by commas, ready for an IN list,
    // taken from the program's own enumeration and not from user text.
    for (int i = 0; i <= static_cast<int>(Outcome::Interrupted); ++i) {
        const auto outcome = static_cast<Outcome>(i);
        if (isFailure(outcome))
            list += std::string(list.empty() ? "'" : ", '") + std::string(outcomeName(outcome)) + "'";
    }
    return list;
}

} // namespace

bool HistoryFile::available()
{
    return true;
}

HistoryFile::HistoryFile(const std::string& path) : mPath(path)
{
    std::error_code error;
    // The UTF-8 path is turned into the platform's path form before its folder is created.
    const std::filesystem::path parent = Kalder::Utilities::pathFromUtf8(path).parent_path();
    // A bare file name has an empty parent and needs no folder; a folder that cannot be created is
    // not reported here.
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    // The folder's failure shows as the file's, with SQLite's words, below.
    if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // A failed open usually still yields a handle, which must be closed after its message is
        // read; a null handle means SQLite had no memory for one.
        const std::string reason = mDb ? sqlite3_errmsg(mDb) : "out of memory";
        sqlite3_close(mDb);
        throw HistoryError("The history file " + path + " cannot be opened: " + reason);
    }
    try {
        // Waits up to kBusyTimeoutMs for another process's lock instead of failing at once. It is
        // set before migrate, whose transaction may have to wait for such a lock.
        sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
        migrate();
    } catch (...) {
        sqlite3_close(mDb);
        throw;
    }
}

HistoryFile::~HistoryFile()
{
    sqlite3_close(mDb);
}

void HistoryFile::migrate()
{
    // The version is read before anything is written: a newer program's file stays as it is.
    const auto version = [this] {
        Statement table(mDb, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'history_schema'",
                        mPath);
        table.step();
        if (table.integer(0) == 0) {
            Statement others(mDb, "SELECT count(*) FROM sqlite_master", mPath);
            others.step();
            if (others.integer(0) != 0)
                throw HistoryError("The file " + mPath + " is not a history of this updater; it is left as it is.");
            return std::int64_t{0};
        }
        Statement row(mDb, "SELECT version FROM history_schema", mPath);
        // A version table without its row reads as version 0.
        return row.step() ? row.integer(0) : std::int64_t{0};
    };
    const auto refuseNewer = [this](std::int64_t found) {
        if (found > kSchemaVersion)
            throw HistoryError("The history file " + mPath + " was written by a newer version of the updater (schema "
                               + std::to_string(found) + "; this one reads up to " + std::to_string(kSchemaVersion)
                               + "). It is left as it is: read it with the newer version, or choose another file "
                                 "with --history FILE.");
    };
    refuseNewer(version());

    // The journal mode is stored in the file itself and stays in force for later connections too.
    execute(mDb, "PRAGMA journal_mode=WAL", mPath, "cannot be opened");
    // In write-ahead-log mode a commit survives a crash or a kill of the program at once, and a
    // power cut once the log reaches the disk. Only an attempt's start waits for the disk (begin):
    // a power cut during the update then finds it unfinished, never missing. Its later writes go
    // to the disk with the next start or checkpoint; lost to a power cut, they leave it unfinished.
    execute(mDb, "PRAGMA synchronous=NORMAL", mPath, "cannot be opened");

    Transaction transaction(mDb, mPath);
    const std::int64_t found = version(); // again, under the write lock: another process may have moved it on
    refuseNewer(found);
    // An up-to-date file returns here; the Transaction's destructor rolls back the transaction, in
    // which nothing was written.
    if (found == kSchemaVersion)
        return;
    // The version table comes first, before any step, so that a file is never without its version.
    execute(mDb,
            "CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL);"
            "INSERT INTO history_schema (version) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM history_schema);",
            mPath, "cannot be brought up to date");
    // Step n runs kMigrations[n]: a file at version 0 runs step 0 alone and reaches version 1. All
    // steps and the new version commit together, so a failure leaves the file at its former
    // version.
    for (auto step = found; step < kSchemaVersion; ++step) {
        execute(mDb, kMigrations[step], mPath, "cannot be brought up to date");
        Statement set(mDb, "UPDATE history_schema SET version = ?", mPath);
        // The version is raised after each step, inside the same transaction.
        set.bind(1, step + 1).step();
    }
    transaction.commit();
}

std::int64_t HistoryFile::begin(UpdateRecord& record)
{
    // A uid or start time set by the caller is kept, so an attempt keeps the same uid wherever its
    // record is sent.
    if (record.uid.empty())
        record.uid = newUid();
    if (record.startedAt.empty())
        record.startedAt = utcNow();
    // FULL applies only to this start record: its commit reaches the disk before begin returns.
    // NORMAL is restored below once the record is written.
    execute(mDb, "PRAGMA synchronous=FULL", mPath, "cannot be written");
    Transaction transaction(mDb, mPath);
    // The record starts with an empty firmware_after, outcome unfinished and revision 1;
    // pushed_revision takes its default 0, so the new record is pending at once.
    Statement insert(mDb,
                     "INSERT INTO attempts (uid, started_at, computer, user_name, program, program_version, serial,"
                     " device_path, firmware_before, firmware_after, image_version, image_file, image_size,"
                     " image_sha256, outcome, error_code, error_caption, error_text, error_detail, output_failure,"
                     " sectors_written, duration_ms, revision)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, 'unfinished', 0, '', '', '', '', 0, 0, 1)",
                     mPath);
    insert.bind(1, record.uid)
        .bind(2, record.startedAt)
        .bind(3, record.computer)
        .bind(4, record.user)
        .bind(5, record.program)
        .bind(6, record.programVersion)
        .bind(7, record.serial)
        .bind(8, record.devicePath)
        .bind(9, record.firmwareBefore)
        .bind(10, record.imageVersion)
        .bind(11, record.imageFile)
        .bind(12, record.imageSize)
        .bind(13, record.imageSha256)
        .step();
    // The row id is read on this connection before the commit, so no other writer's insert can
    // change it.
    record.id = sqlite3_last_insert_rowid(mDb);
    transaction.commit();
    execute(mDb, "PRAGMA synchronous=NORMAL", mPath, "cannot be written");
    return record.id;
}

void HistoryFile::noteTable(std::int64_t id, const std::string& serial, const std::string& firmwareBefore)
{
    Transaction transaction(mDb, mPath);
    // Each change raises revision by one, which makes the record pending again (pushed_revision <
    // revision) and lets the server keep the newest copy.
    Statement update(mDb, "UPDATE attempts SET serial = ?, firmware_before = ?, revision = revision + 1 WHERE id = ?",
                     mPath);
    update.bind(1, serial).bind(2, firmwareBefore).bind(3, id).step();
    transaction.commit();
}

void HistoryFile::complete(const UpdateRecord& record)
{
    Transaction transaction(mDb, mPath);
    Statement update(mDb,
                     "UPDATE attempts SET ended_at = ?, serial = ?, firmware_before = ?, firmware_after = ?,"
                     " outcome = ?, error_code = ?, error_caption = ?, error_text = ?, error_detail = ?,"
                     " output_failure = ?, sectors_written = ?, duration_ms = ?, revision = revision + 1"
                     " WHERE id = ?",
                     mPath);
    // An end time left empty is filled with the time now. Only the columns that can change by the
    // end are written; computer, user, program, device path and image stay as begin wrote them.
    update.bind(1, record.endedAt.empty() ? utcNow() : record.endedAt)
        .bind(2, record.serial)
        .bind(3, record.firmwareBefore)
        .bind(4, record.firmwareAfter)
        .bind(5, std::string(outcomeName(record.outcome)))
        .bind(6, std::int64_t{record.errorCode})
        .bind(7, record.errorCaption)
        .bind(8, record.errorText)
        .bind(9, record.errorDetail)
        .bind(10, record.outputFailure)
        .bind(11, std::int64_t{record.sectorsWritten})
        .bind(12, record.durationMs)
        .bind(13, record.id)
        .step();
    transaction.commit();
}

void HistoryFile::noteOutputFailure(std::int64_t id, const std::string& failure)
{
    Transaction transaction(mDb, mPath);
    // Marks the record as changed, like every other update, so the failure reaches the server with
    // the next push.
    Statement update(mDb, "UPDATE attempts SET output_failure = ?, revision = revision + 1 WHERE id = ?", mPath);
    update.bind(1, failure).bind(2, id).step();
    transaction.commit();
}

std::vector<UpdateRecord> HistoryFile::query(const HistoryQuery& query) const
{
    // WHERE 1 lets every condition that follows begin with AND.
    std::string sql = std::string("SELECT ") + kColumns + " FROM attempts WHERE 1";
    // The numbered ?1 and ?2 keep their numbers whether or not the other condition is present, so
    // the binds below always use 1 for the serial and 2 for the start.
    if (!query.serial.empty())
        sql += " AND serial = ?1";
    if (!query.since.empty())
        sql += " AND started_at >= ?2";
    if (query.failedOnly)
        sql += " AND outcome IN (" + failureNames() + ")";
    // id breaks ties between records started in the same millisecond, the later-written first.
    sql += " ORDER BY started_at DESC, id DESC";
    if (query.limit != 0)
        sql += " LIMIT " + std::to_string(query.limit);
    Statement select(mDb, sql, mPath);
    if (!query.serial.empty())
        select.bind(1, query.serial);
    if (!query.since.empty())
        select.bind(2, query.since);
    std::vector<UpdateRecord> records;
    while (select.step())
        records.push_back(readRecord(select));
    return records;
}

std::vector<PendingRecord> HistoryFile::pending(std::size_t limit) const
{
    // Pending records come in order of id, oldest first, at most limit of them.
    Statement select(mDb,
                     std::string("SELECT ") + kColumns
                         + " FROM attempts WHERE pushed_revision < revision ORDER BY id LIMIT " + std::to_string(limit),
                     mPath);
    std::vector<PendingRecord> records;
    while (select.step())
        records.push_back({readRecord(select), select.integer(24)});
    return records;
}

std::size_t HistoryFile::pendingCount() const
{
    Statement count(mDb, "SELECT count(*) FROM attempts WHERE pushed_revision < revision", mPath);
    count.step();
    // Counts the same records that pending returns, without a limit.
    return static_cast<std::size_t>(count.integer(0));
}

void HistoryFile::markPushed(std::int64_t id, std::int64_t revision)
{
    Transaction transaction(mDb, mPath);
    // The condition only ever raises the mark: a repeated or late markPushed with an older
    // revision changes nothing, and a record revised since it was read stays pending because its
    // revision is higher than the mark.
    Statement update(mDb, "UPDATE attempts SET pushed_revision = ? WHERE id = ? AND pushed_revision < ?", mPath);
    update.bind(1, revision).bind(2, id).bind(3, revision).step();
    transaction.commit();
}

} // namespace Kalder::Tabrix::History
