// The department's history on PostgreSQL, through libpq.
#include "history/HistoryServer.h"

#include "history/HistoryError.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace Kalder::Tabrix::History {

namespace {

// The records read from the file and sent in one transaction; push repeats batches until the file
// has none pending.
constexpr std::size_t kBatch = 500;

// Can be run on every connection: each table and index is created only if missing, and the version
// row is inserted only into an empty history_schema. Records are keyed by uid, because the file's
// local id is not sent.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL);"
    "INSERT INTO history_schema (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM history_schema);"
    "CREATE TABLE IF NOT EXISTS attempts ("
    " uid TEXT PRIMARY KEY,"
    " started_at TEXT NOT NULL, ended_at TEXT,"
    " computer TEXT NOT NULL, user_name TEXT NOT NULL, program TEXT NOT NULL, program_version TEXT NOT NULL,"
    " serial TEXT NOT NULL, device_path TEXT NOT NULL,"
    " firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
    " image_version TEXT NOT NULL, image_file TEXT NOT NULL, image_size BIGINT NOT NULL,"
    " image_sha256 TEXT NOT NULL, outcome TEXT NOT NULL,"
    " error_code INTEGER NOT NULL, error_caption TEXT NOT NULL, error_text TEXT NOT NULL,"
    " error_detail TEXT NOT NULL, output_failure TEXT NOT NULL,"
    " sectors_written INTEGER NOT NULL, duration_ms BIGINT NOT NULL,"
    " revision BIGINT NOT NULL, received_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS attempts_by_serial ON attempts (serial, started_at);";

// Inserts a record or, for a uid already present, overwrites its changing columns only when the
// incoming revision is higher, so a batch sent again changes nothing. An empty end time becomes
// NULL. Computer, user, program, device path and image columns are kept as first received. Numbers
// arrive as text and are cast here.
constexpr const char* kUpsert =
    "INSERT INTO attempts (uid, started_at, ended_at, computer, user_name, program, program_version, serial,"
    " device_path, firmware_before, firmware_after, image_version, image_file, image_size, image_sha256, outcome,"
    " error_code, error_caption, error_text, error_detail, output_failure, sectors_written, duration_ms, revision)"
    " VALUES ($1, $2, NULLIF($3, ''), $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14::bigint, $15, $16,"
    " $17::integer, $18, $19, $20, $21, $22::integer, $23::bigint, $24::bigint)"
    " ON CONFLICT (uid) DO UPDATE SET started_at = EXCLUDED.started_at, ended_at = EXCLUDED.ended_at,"
    " serial = EXCLUDED.serial, firmware_before = EXCLUDED.firmware_before,"
    " firmware_after = EXCLUDED.firmware_after, outcome = EXCLUDED.outcome, error_code = EXCLUDED.error_code,"
    " error_caption = EXCLUDED.error_caption, error_text = EXCLUDED.error_text,"
    " error_detail = EXCLUDED.error_detail, output_failure = EXCLUDED.output_failure,"
    " sectors_written = EXCLUDED.sectors_written, duration_ms = EXCLUDED.duration_ms,"
    " revision = EXCLUDED.revision, received_at = now()"
    " WHERE attempts.revision < EXCLUDED.revision";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Throws with libpq's last message, trailing newlines and spaces removed; a null connection means
// libpq could not allocate one.
[[noreturn]] void fail(pg_conn* connection, const std::string& what)
{
    std::string reason = connection ? PQerrorMessage(connection) : "out of memory";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    throw HistoryError("The history server " + what + ": " + reason);
}

void command(pg_conn* connection, const char* sql, const char* what)
{
    // Both a command status and a row result count as success, because PQexec reports only the
    // last statement of a multi-statement text, and the lock text ends in a SELECT.
    const Result result(PQexec(connection, sql), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail(connection, what);
}

} // namespace

bool HistoryServer::available()
{
    return true;
}

bool HistoryServer::isServerAddress(const std::string& text)
{
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

HistoryServer::HistoryServer(const std::string& address)
{
    // The address's own connect_timeout, if any, comes later and wins.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "tabrix-history", address.c_str(), nullptr};
    // The final 1 makes libpq expand the dbname value as a full connection string or URI, whose
    // settings then override the keywords before it.
    mConnection = PQconnectdbParams(keywords, values, 1);
    // A failed connection still yields an object that must be freed; fail runs inside the try so
    // that its message is read before PQfinish frees it.
    if (!mConnection || PQstatus(mConnection) != CONNECTION_OK) {
        try {
            fail(mConnection, "cannot be reached");
        } catch (...) {
            PQfinish(mConnection);
            throw;
        }
    }
    try {
        // Keeps the notices of the IF NOT EXISTS statements out of the program's output.
        command(mConnection, "SET client_min_messages = warning", "cannot be used");
        // Two computers creating the tables at once would collide: one at a time.
        command(mConnection, "BEGIN; SELECT pg_advisory_xact_lock(7361028)", "cannot be used");
        // The transaction-scoped lock is released by the COMMIT or ROLLBACK below, or by the
        // server when a throw closes the connection.
        command(mConnection, kCreate, "cannot be set up");
        const Result version(PQexec(mConnection, "SELECT max(version) FROM history_schema"), &PQclear);
        if (PQresultStatus(version.get()) != PGRES_TUPLES_OK)
            fail(mConnection, "cannot be read");
        // A NULL maximum comes back as an empty text and reads as 0.
        const long found = std::strtol(PQgetvalue(version.get(), 0, 0), nullptr, 10);
        // An older or equal schema is used as it is; a newer one is refused, and the transaction
        // is rolled back before the connection closes.
        if (found > HistoryFile::kSchemaVersion) {
            command(mConnection, "ROLLBACK", "cannot be used");
            throw HistoryError("The history server holds records of a newer version of the updater (schema "
                               + std::to_string(found) + "; this one writes "
                               + std::to_string(HistoryFile::kSchemaVersion) + "): nothing is sent to it.");
        }
        command(mConnection, "COMMIT", "cannot be set up");
    } catch (...) {
        PQfinish(mConnection);
        throw;
    }
}

HistoryServer::~HistoryServer()
{
    PQfinish(mConnection);
}

std::size_t HistoryServer::push(HistoryFile& file)
{
    std::size_t sent = 0;
    for (;;) {
        // Each round reads the file afresh; records marked after the previous round are no longer
        // pending, while one revised since it was read stays pending and is sent again with its
        // newer revision.
        const std::vector<PendingRecord> batch = file.pending(kBatch);
        if (batch.empty())
            return sent;
        command(mConnection, "BEGIN", "cannot take records");
        for (const PendingRecord& pending : batch) {
            const UpdateRecord& r = pending.record;
            // The 24 texts fill $1 to $24 of kUpsert in order.
            const std::array<std::string, 24> text{r.uid,
                                                   r.startedAt,
                                                   r.endedAt,
                                                   r.computer,
                                                   r.user,
                                                   r.program,
                                                   r.programVersion,
                                                   r.serial,
                                                   r.devicePath,
                                                   r.firmwareBefore,
                                                   r.firmwareAfter,
                                                   r.imageVersion,
                                                   r.imageFile,
                                                   std::to_string(r.imageSize),
                                                   r.imageSha256,
                                                   std::string(outcomeName(r.outcome)),
                                                   std::to_string(r.errorCode),
                                                   r.errorCaption,
                                                   r.errorText,
                                                   r.errorDetail,
                                                   r.outputFailure,
                                                   std::to_string(r.sectorsWritten),
                                                   std::to_string(r.durationMs),
                                                   std::to_string(pending.revision)};
            // The pointers point into text, which lives until the end of this iteration, past the
            // call.
            std::array<const char*, 24> values{};
            for (std::size_t i = 0; i < text.size(); ++i)
                values[i] = text[i].c_str();
            const Result result(PQexecParams(mConnection, kUpsert, 24, nullptr, values.data(), nullptr, nullptr, 0),
                                &PQclear);
            // One refused record rolls back the whole batch, so none of it is marked pushed and
            // all of it stays pending for the next push.
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
                const std::string reason = PQerrorMessage(mConnection);
                PQclear(PQexec(mConnection, "ROLLBACK"));
                throw HistoryError("The history server did not take a record: " + reason);
            }
        }
        command(mConnection, "COMMIT", "cannot take records");
        // Taken: a record written again meanwhile keeps its newer revision pending.
        for (const PendingRecord& pending : batch)
            file.markPushed(pending.record.id, pending.revision);
        // Counts every record the server took, including those whose revision check left the
        // stored row unchanged.
        sent += batch.size();
    }
}

std::vector<UpdateRecord> HistoryServer::query(const HistoryQuery& query)
{
    // An empty serial or since turns its condition off inside the SQL, so one statement serves
    // every query. started_at compares as text, which orders correctly for the fixed-width UTC
    // form. uid breaks ties between equal start times.
    std::string sql = "SELECT uid, started_at, coalesce(ended_at, ''), computer, user_name, program, program_version,"
                      " serial, device_path, firmware_before, firmware_after, image_version, image_file, image_size,"
                      " image_sha256, outcome, error_code, error_caption, error_text, error_detail, output_failure,"
                      " sectors_written, duration_ms FROM attempts WHERE ($1 = '' OR serial = $1)"
                      " AND ($2 = '' OR started_at >= $2) ORDER BY started_at DESC, uid";
    // A limit of 0 means no limit.
    if (query.limit != 0)
        sql += " LIMIT " + std::to_string(query.limit);
    const char* values[] = {query.serial.c_str(), query.since.c_str()};
    const Result result(PQexecParams(mConnection, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail(mConnection, "cannot be read");
    std::vector<UpdateRecord> records;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const auto text = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
        UpdateRecord r;
        r.uid = text(0);
        r.startedAt = text(1);
        r.endedAt = text(2);
        r.computer = text(3);
        r.user = text(4);
        r.program = text(5);
        r.programVersion = text(6);
        r.serial = text(7);
        r.devicePath = text(8);
        r.firmwareBefore = text(9);
        r.firmwareAfter = text(10);
        r.imageVersion = text(11);
        r.imageFile = text(12);
        r.imageSize = std::strtoll(text(13).c_str(), nullptr, 10);
        r.imageSha256 = text(14);
        // An outcome name this version does not know reads as unfinished.
        r.outcome = outcomeFromName(text(15)).value_or(Outcome::Unfinished);
        r.errorCode = static_cast<std::int32_t>(std::strtol(text(16).c_str(), nullptr, 10));
        r.errorCaption = text(17);
        r.errorText = text(18);
        r.errorDetail = text(19);
        r.outputFailure = text(20);
        r.sectorsWritten = static_cast<int>(std::strtol(text(21).c_str(), nullptr, 10));
        r.durationMs = std::strtoll(text(22).c_str(), nullptr, 10);
        // The failure filter applies to the rows returned, after the SQL's LIMIT has counted
        // records of every outcome.
        if (!query.failedOnly || isFailure(r.outcome))
            records.push_back(std::move(r));
    }
    return records;
}

} // namespace Kalder::Tabrix::History
