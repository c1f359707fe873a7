// The update history in tabrix-fwupdate: the options that choose it (--history, --no-history), the
// program's one HistoryLog that every update writes through, and the history command that reads
// it (--serial, --since, --failed, --json, --csv) or sends it to the department's server (--push).
#pragma once

#include "CommandLine.h"
#include "history/HistoryLog.h"
#include "terminal/Output.h"

namespace Kalder::Tabrix::Cli {

class ProgramHistory {
public:
    /// Sets up the program's history from the environment and the command line.
    static void open(const CommandLine& line);
    /// The program's history; null when none is kept (--no-history, a build without SQLite).
    static History::HistoryLog* log();
    /// After the command: a run whose output was cut off says so in its records; the records that
    /// could not be written are reported, turning success into ExitCode::OutputFailed, and records
    /// waiting for the server are mentioned. Returns the status to exit with.
    static int finish(int status, const Output& output, const std::string& outputFailure);
};

int runHistory(const CommandLine& line, const Output& output);

} // namespace Kalder::Tabrix::Cli
