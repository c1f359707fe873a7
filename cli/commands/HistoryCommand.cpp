/*
 * Holds the program's single history log in a file-scope pointer, which ProgramHistory::open fills
 * only when history is enabled. Every later log() call therefore returns either that log or null.
 * finish must run after the command: it notes cut-off output and reports records that could not be
 * written or still wait for a server. runHistory either pushes the file's pending records to the
 * server or reads records from this computer's file or from a server named with --history. It
 * prints them as CSV, or as one readable line plus one JSON object per record. Settings start from
 * the environment; the command line then overrides them, and --no-history wins over --history.
 */
#include "commands/HistoryCommand.h"

#include "ExitCode.h"
#include "history/HistoryCsv.h"
#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "history/HistoryServer.h"
#include "utilities/VisibleText.h"

#include <cstdio>
#include <memory>

namespace Kalder::Tabrix::Cli {

using namespace Kalder::Tabrix::History;
using Kalder::Utilities::visibleText;

namespace {

// Stays null until open finds history enabled; log() and finish read it.
std::unique_ptr<HistoryLog> gLog;

HistorySettings settingsOf(const CommandLine& line)
{
    HistorySettings settings = HistorySettings::fromEnvironment();
    // A --history value both turns history on and chooses where it goes. --no-history is applied
    // last, so it overrides even an explicit --history.
    if (line.history) {
        settings.enabled = true;
        settings.choose(*line.history);
    }
    if (line.noHistory)
        settings.enabled = false;
    return settings;
}

std::string errorCodeText(std::int32_t code)
{
    char text[16];
    // The unsigned cast prints a negative code as its two's-complement hex, for example -1 as
    // "0xffffffff". That is 10 characters, which fit the 16-byte buffer with its terminator.
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
    return text;
}

// "2026-12-13T21:40:01.123Z" as "2026-12-13 21:40:01Z".
std::string shortTime(const std::string& time)
{
    // A time shorter than 19 characters is returned unchanged. Otherwise substr(11, 8) takes
    // hh:mm:ss after the 'T' and drops the fraction.
    if (time.size() < 19)
        return time;
    return time.substr(0, 10) + " " + time.substr(11, 8) + "Z";
}

std::string imageText(const UpdateRecord& r)
{
    if (!r.imageFile.empty())
        return r.imageFile;
    // A file whose name was not given (the window passes only its content): its digest names it.
    return r.imageVersion.empty() ? "file sha256:" + r.imageSha256.substr(0, 12) : "built-in " + r.imageVersion;
}

// Why an attempt did not succeed, in one line.
std::string reasonText(const UpdateRecord& r)
{
    std::string reason = r.errorCaption;
    if (!r.errorText.empty())
        reason += (reason.empty() ? "" : ": ") + r.errorText;
    if (!r.errorDetail.empty())
        reason += " (" + r.errorDetail + ")";
    if (!r.outputFailure.empty())
        reason += (reason.empty() ? "output cut off: " : "; output cut off: ") + r.outputFailure;
    // Newlines are flattened so that each record stays on a single output line.
    for (char& c : reason)
        if (c == '\n')
            c = ' ';
    return reason;
}

std::string readableLine(const UpdateRecord& r)
{
    std::string line = shortTime(r.startedAt) + "  " + (r.serial.empty() ? "-" : visibleText(r.serial)) + "  "
                       + (r.firmwareBefore.empty() ? "?" : visibleText(r.firmwareBefore)) + " -> "
                       + (r.firmwareAfter.empty() ? "?" : visibleText(r.firmwareAfter)) + "  "
                       + std::string(outcomeName(r.outcome)) + "  " + visibleText(imageText(r)) + "  "
                       + visibleText(r.program) + " on " + visibleText(r.computer) + " by " + visibleText(r.user);
    // Unfinished attempts show no sector count or duration. The duration has one decimal,
    // truncated rather than rounded: 12345 ms gives 12345/1000 = 12 and 12345%1000/100 = 3, shown
    // as "12.3 s".
    if (r.outcome != Outcome::Unfinished)
        line += "  " + std::to_string(r.sectorsWritten) + " sector(s) in " + std::to_string(r.durationMs / 1000) + "."
                + std::to_string(r.durationMs % 1000 / 100) + " s";
    const std::string reason = reasonText(r);
    if (!reason.empty())
        line += "  " + visibleText(reason);
    return line;
}

nlohmann::json jsonOf(const UpdateRecord& r)
{
    // An empty end time and a zero error code become JSON null rather than "" or "0x0".
    return {{"event", "history"},
            {"uid", r.uid},
            {"startedAt", r.startedAt},
            {"endedAt", r.endedAt.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.endedAt)},
            {"computer", r.computer},
            {"user", r.user},
            {"program", r.program},
            {"programVersion", r.programVersion},
            {"serial", r.serial},
            {"path", r.devicePath},
            {"firmwareBefore", r.firmwareBefore},
            {"firmwareAfter", r.firmwareAfter},
            {"imageVersion", r.imageVersion},
            {"imageFile", r.imageFile},
            {"imageSize", r.imageSize},
            {"imageSha256", r.imageSha256},
            {"outcome", outcomeName(r.outcome)},
            {"errorCode", r.errorCode == 0 ? nlohmann::json(nullptr) : nlohmann::json(errorCodeText(r.errorCode))},
            {"errorCaption", r.errorCaption},
            {"errorText", r.errorText},
            {"errorDetail", r.errorDetail},
            {"outputFailure", r.outputFailure},
            {"sectorsWritten", r.sectorsWritten},
            {"durationMs", r.durationMs}};
}

int push(const HistorySettings& settings, const Output& output)
{
    // Pushing needs a server address, from --history or the environment; without one this is a
    // usage error.
    if (settings.server.empty()) {
        output.error("No history server",
                     "history --push sends the history to a department's server: name it with "
                     "--history postgresql://... or TABRIX_HISTORY_SERVER.",
                     {});
        return ExitCode::Usage;
    }
    HistoryFile file(settings.filePath());
    // Counted before the push so that, on failure, the drop in pending records tells how many were
    // sent. For example, 10 before and 4 waiting means 6 were sent. std::min keeps the unsigned
    // subtraction from wrapping if more records are waiting than before.
    const std::size_t before = file.pendingCount();
    try {
        HistoryServer server(settings.server);
        const std::size_t sent = server.push(file);
        output.line("Sent " + std::to_string(sent) + " record(s) to the history server.");
        output.object({{"event", "history-push"}, {"sent", sent}, {"waiting", 0}});
        return ExitCode::Success;
    } catch (const HistoryError& e) {
        const std::size_t waiting = file.pendingCount();
        output.error("History not sent", visibleText(e.what()),
                     std::to_string(waiting) + " record(s) wait for the server; "
                         + std::to_string(before - std::min(before, waiting)) + " were sent before it failed.");
        return ExitCode::HistoryFailed;
    }
}

} // namespace

void ProgramHistory::open(const CommandLine& line)
{
    HistorySettings settings = settingsOf(line);
    // When history is disabled gLog stays null, so log() returns null and finish returns the
    // status unchanged.
    if (settings.enabled)
        gLog = std::make_unique<HistoryLog>(std::move(settings));
}

HistoryLog* ProgramHistory::log()
{
    return gLog.get();
}

int ProgramHistory::finish(int status, const Output& output, const std::string& outputFailure)
{
    if (!gLog)
        return status;
    if (!outputFailure.empty())
        gLog->noteOutputFailure(outputFailure);
    // Each unwritten record is reported. Only a Success status is turned into OutputFailed; a
    // failure status is kept because it says more.
    for (const std::string& problem : gLog->problems()) {
        // The update itself went on undisturbed; its own status, if not success, says more.
        output.error("History not written", visibleText(problem),
                     "The update's result above stands; only its record is missing.");
        if (status == ExitCode::Success)
            status = ExitCode::OutputFailed;
    }
    // The two messages differ on whether this build can reach a server at all or simply did not
    // reach it this time.
    if (const std::size_t waiting = gLog->waiting(); waiting && !HistoryServer::available()) {
        // A server named to a build without one (Windows): no later run will reach it either.
        output.error("History server not available", visibleText(gLog->waitingReason()),
                     "The records stay in this computer's history file; name no server here "
                     "(--history postgresql://..., TABRIX_HISTORY_SERVER).");
    } else if (waiting) {
        output.error("History server not reached", visibleText(gLog->waitingReason()),
                     std::to_string(waiting)
                         + " record(s) are kept in the history file and sent at the next run or with "
                           "'tabrix-fwupdate history --push'.");
    }
    return status;
}

int runHistory(const CommandLine& line, const Output& output)
{
    HistorySettings settings = settingsOf(line);
    // The error message depends on whether this build keeps a history file, not on which of the
    // two conditions failed.
    if (!settings.enabled || !HistoryFile::available()) {
        output.error("No history",
                     HistoryFile::available() ? "--no-history: there is no history to read."
                                              : "This build of the updater keeps no history.",
                     {});
        return ExitCode::Usage;
    }
    try {
        // --push is handled first, so the query options --serial, --since and --failed do not
        // apply to it.
        if (line.historyPush)
            return push(settings, output);
        HistoryQuery query;
        query.serial = line.historySerial;
        query.since = line.historySince;
        query.failedOnly = line.historyFailed;
        // --history URL reads the department's server: every computer's attempts. Otherwise this
        // computer's file; reading one that does not exist yet makes it, empty.
        const bool fromServer = line.history && HistoryServer::isServerAddress(*line.history);
        std::vector<UpdateRecord> records;
        std::string place;
        if (fromServer) {
            records = HistoryServer(settings.server).query(query);
            place = "the history server";
        } else {
            HistoryFile file(settings.filePath());
            records = file.query(query);
            place = visibleText(file.path());
        }
        // CSV mode prints the header even when there are no records, and emits no JSON objects.
        if (line.historyCsv) {
            output.line(csvHeader());
            for (const UpdateRecord& r : records)
                output.line(csvLine(r));
            return ExitCode::Success;
        }
        // The message names where the search looked: the server, or the file's path.
        if (records.empty())
            output.line("No update on record in " + place + ".");
        for (const UpdateRecord& r : records) {
            output.line(readableLine(r));
            output.object(jsonOf(r));
        }
        return ExitCode::Success;
    } catch (const HistoryError& e) {
        output.error("History not readable", visibleText(e.what()), {});
        return ExitCode::HistoryFailed;
    }
}

} // namespace Kalder::Tabrix::Cli
