/*
 * Measures what the update history costs. It fills a fresh history file with many attempts through
 * raw SQL, then times each record's start, table and completion writes through HistoryLog. It then
 * runs simulated updates in turns, with and without a log, and finally times the query by serial
 * number. One file serves all stages, so the query runs among the filled records, the bench's own
 * records and the recorded updates. Serials are kept apart: the fill uses 1 to 5000, the bench's
 * writes use "bench" plus a counter, and the updates use 90000 plus their turn. The per-serial
 * count checked at the end therefore comes from the fill alone.
 */
#include "HistoryBench.h"

#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/UpdateAttempt.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace Kalder::Tabrix::History;
using Kalder::Tabrix::AttemptImage;
using Kalder::Tabrix::TableVersions;
using Kalder::Tabrix::UpdateAttempt;
namespace UpdateCore = Kalder::Tabrix::UpdateCore;
namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    // Uses the steady clock with a fractional millisecond duration, so sub-millisecond writes keep
    // their digits instead of rounding to 0.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

UpdateRecord benchRecord(const std::string& serial)
{
    // The fields that an attempt's start needs, filled with fixed values. Only the serial changes,
    // so each write is a distinct table's record and none shares a serial with the filled ones.
    UpdateRecord record;
    record.computer = "bench";
    record.user = "bench";
    record.program = "tabrix-bench";
    record.programVersion = "0";
    record.serial = serial;
    record.devicePath = "sim#vid_7ab1&pid_f1a5#bench";
    record.firmwareBefore = "1.05";
    record.imageVersion = "1.07";
    record.imageSize = 40000;
    record.imageSha256 = std::string(64, '0');
    return record;
}

// Fills the file with records of serial numbers 1 to serials, in one transaction (as years of a
// department's updates would have it), the attempts a minute apart.
bool fill(const std::string& path, int records, int serials)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // The recursive CTE yields i from 1 to records, with one row each, inside a single
    // transaction. The serial is 1 + i % serials: with 5000 serials, i = 1 gives "2", i = 4999
    // gives "5000" and i = 5000 gives "1". When records is a multiple of 5000, every serial gets
    // records / 5000 rows. The uid is i as 32 hex digits, so it is unique per row. Each attempt
    // ends 52 seconds after it starts, matching its 52000 ms duration.
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(records)
        + ") INSERT INTO attempts (uid, started_at, ended_at, computer, user_name, program, program_version, serial,"
          " device_path, firmware_before, firmware_after, image_version, image_file, image_size, image_sha256,"
          " outcome, error_code, error_caption, error_text, error_detail, output_failure, sectors_written,"
          " duration_ms, revision) SELECT printf('%032x', i), strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || i"
          " || ' minutes'), strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || i || ' minutes', '+52 seconds'),"
          " 'bench', 'bench', 'tabrix-fwupdate', '1.0', CAST(1 + i % "
        + std::to_string(serials)
        + " AS TEXT), 'sim#x', '1.05', '1.07', '1.07', '', 40000, '', 'success', 0, '', '', '', '', 10, 52000, 1 FROM "
          "n; COMMIT;";
    // Runs BEGIN, the INSERT and COMMIT as one script. The connection is closed whatever the
    // outcome, and only the overall result is returned.
    const bool filled = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return filled;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the element at half the count, which is the upper middle for an even count: of 4
    // values it takes index 2. The vector must not be empty.
    return values[values.size() / 2];
}

double tenth(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The value at nine tenths of the sorted count. Of 20 values that is index 18, so only one
    // value lies above it.
    return values[values.size() * 9 / 10];
}

// A front end that says yes and writes the built-in image.
class Yes : public UpdateCore::UpdateObserver {
public:
    void progress(const UpdateCore::Progress&) override {}
    void tableRead(const TableVersions&) override {}
    // Always agrees, so every update goes on to write the image without a prompt.
    bool proceed(const TableVersions&) override { return true; }
    UpdateCore::CheckedImage image() override
    {
        // Checks the built-in image again on each call, rather than keeping a checked copy.
        return UpdateCore::checkImage(Kalder::Tabrix::BuiltInFirmware::image());
    }
    std::uint16_t imageVersion() const override { return Kalder::Tabrix::BuiltInFirmware::kVersion; }
};

struct UpdateTimes {
    std::vector<double> with;    ///< whole updates with their record, ms
    std::vector<double> without; ///< whole updates without, ms
    // Filled only on recorded turns, from the attempt's own account of its history time.
    std::vector<double> path;    ///< what the record cost each update on its own thread, ms
};

// Whole updates of a simulated table that answers at once (the download's own pauses are real
// time), with and without their record, in turns so that the machine's load falls on both.
bool benchUpdates(HistoryLog& log, int rounds, UpdateTimes& times)
{
    Sim::SimBus& bus = Sim::SimBus::instance();
    for (int i = 0; i < 2 * rounds; ++i) {
        // Even turns are recorded and odd ones are not, so both kinds alternate under the same
        // machine load.
        const bool recorded = i % 2 == 0;
        Sim::TableSettings settings;
        // A speed of 0 makes the simulated table answer at once.
        settings.speed = 0;
        settings.firmwareVersion = 0x0105;
        // A serial per turn keeps each recorded update apart from the filled serials 1 to 5000.
        settings.serialNumber = std::to_string(90000 + i);
        const std::string path = bus.plug("history-bench", settings);
        // A null log makes the attempt write no history, which gives the comparison run.
        UpdateAttempt attempt(recorded ? &log : nullptr, "tabrix-bench", path, AttemptImage::builtIn());
        Yes yes;
        const auto start = Clock::now();
        bool written = false;
        try {
            written = attempt.run(yes).written;
        } catch (const std::exception& e) {
            std::printf("history: the update failed: %s\n", e.what());
        }
        const double elapsed = millisecondsSince(start);
        // Unplugged before the result is checked, so a failed update does not leave the table on
        // the bus.
        bus.unplug("history-bench");
        // The first failed update ends the whole run; times already gathered are kept but not
        // printed.
        if (!written)
            return false;
        (recorded ? times.with : times.without).push_back(elapsed);
        if (recorded)
            times.path.push_back(std::chrono::duration<double, std::milli>(attempt.historyTime()).count());
    }
    return true;
}

} // namespace

int benchHistory(const std::string& folder, int records, int writes, int rounds)
{
    // Starts from an empty folder so that no earlier history file remains.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/history.sqlite";
    int status = 0;
    try {
        // An attempt's three writes through the programs' own door, in a file that already holds
        // many records; the median and the slowest tenth of the attempts.
        HistoryFile(path).query({});
        // The file is first opened and queried through HistoryFile, and the raw INSERT in fill
        // depends on the attempts table that this leaves in the file.
        if (!fill(path, records, 5000)) {
            std::printf("history: the file could not be filled\n");
            return 1;
        }
        HistorySettings settings;
        settings.file = path;
        HistoryLog log(settings);
        // The record's own writes on the log's thread: the start until it is on the disk, and all
        // three until they are done.
        std::vector<double> writes3;
        std::vector<double> starts;
        for (int i = 0; i < writes; ++i) {
            UpdateRecord record = benchRecord("bench" + std::to_string(i));
            const auto start = Clock::now();
            // The start is timed until its wait returns, which is the part an update waits for.
            // The table and completion writes are then timed with it, until flush returns.
            const RecordStart written = log.begin(record);
            written.wait();
            starts.push_back(millisecondsSince(start));
            log.noteTable(record);
            record.outcome = Outcome::Success;
            record.firmwareAfter = "1.07";
            log.complete(record);
            // Flush makes the second timing include the table and completion transactions, not
            // just their handing over.
            log.flush();
            writes3.push_back(millisecondsSince(start));
        }
        UpdateTimes updates;
        const bool updated = benchUpdates(log, rounds, updates);
        // Problems the log gathered on its thread are checked before any figure is printed. The
        // first one is reported and fails the bench.
        if (!log.problems().empty()) {
            std::printf("history: %s\n", log.problems().front().c_str());
            return 1;
        }
        if (!updated)
            return 1;
        std::printf("History: one update's record (start, table, end: 3 transactions, the start synced to disk)\n");
        std::printf("  %-52s %8.3f ms median, %.3f ms at 90%%\n", "its writes, on the log's thread", median(writes3),
                    tenth(writes3));
        std::printf("  %-52s %8.3f ms median, %.3f ms at 90%%\n", "of which the start, until it is on the disk",
                    median(starts), tenth(starts));
        std::printf("  Whole updates of a simulated table answering at once, %d with the record and %d without:\n",
                    rounds, rounds);
        std::printf("  %-52s %8.3f ms median, %.3f ms at 90%%, %.3f ms slowest (goal: under 1 ms)\n",
                    "added to the update's own thread by the record", median(updates.path), tenth(updates.path),
                    *std::max_element(updates.path.begin(), updates.path.end()));
        std::printf("  %-52s %8.1f ms median\n", "an update without a record", median(updates.without));
        std::printf("  %-52s %8.1f ms median (%+.1f ms; the machine's noise)\n", "an update with its record",
                    median(updates.with), median(updates.with) - median(updates.without));

        // The history command's query: one table's attempts among all, newest first.
        HistoryFile file(path);
        std::vector<double> queries;
        std::size_t found = 0;
        // Twenty serials spread over the filled range: round 0 queries "1", round 1 queries "38"
        // and round 19 queries "704".
        for (int round = 0; round < 20; ++round) {
            const auto start = Clock::now();
            // Only the last round's count is kept for the check below.
            found = file.query({std::to_string(1 + round * 37 % 5000), "", false, 0}).size();
            queries.push_back(millisecondsSince(start));
        }
        std::sort(queries.begin(), queries.end());
        // For example, 100000 filled records give 20 per serial. The bench's writes and updates
        // never share a serial with these, so they add nothing.
        const std::size_t expected = static_cast<std::size_t>(records / 5000);
        std::printf("  %-44s %8.3f ms median, %.3f ms slowest (goal: under 50 ms)\n",
                    ("query by serial among " + std::to_string(records + writes + rounds) + " records").c_str(),
                    queries[queries.size() / 2], queries.back());
        std::printf("  %-44s %8zu\n", "records found per serial number", found);
        if (found != expected) {
            std::printf("history: the query found %zu records, %zu were written\n", found, expected);
            status = 1;
        }
    } catch (const HistoryError& e) {
        std::printf("history: %s\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
