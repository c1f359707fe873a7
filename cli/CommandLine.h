// The command line of tabrix-fwupdate: one command (list, info, check, update, watch, doctor, history) and
// its options, read into the values the commands use.
// Every option is declared and checked in CommandLine.cpp, with the start options (the simulator's,
// recording and replay) added there by the programs' shared start-up (updater/core/ProgramStart),
// which reads them itself. The commands include this header; it includes none of theirs.
#pragma once

#include "utilities/CommandLineParser.h"

#include <optional>
#include <string>
#include <vector>

namespace Kalder::Tabrix {
class ProgramStart;
}

namespace Kalder::Tabrix::Cli {

struct CommandLine {
    enum class Command { List, Info, Check, Update, Watch, Doctor, History };

    Command command = Command::List;
    std::string checkFile;    ///< check FILE
    std::string firmwareFile; ///< update --firmware FILE; empty for the built-in image
    std::string device;       ///< --device PATH
    bool json = false;        ///< --json
    bool trace = false;       ///< --trace
    bool yes = false;         ///< --yes
    bool records = false;     ///< check --records
    bool all = false;         ///< update --all: every table present at once
    bool watchUpdate = false; ///< watch --update: a station
    int watchEvents = 0;      ///< watch --events N: end after N arrivals and removals; 0 never
    int watchSeconds = 0;     ///< watch --timeout SECONDS: end after this long; 0 never

    /// --history FILE|URL: the history file or the department's server; none when not given.
    std::optional<std::string> history;
    bool noHistory = false;     ///< --no-history
    std::string historySerial;  ///< history --serial SERIAL; empty for every table
    std::string historySince;   ///< history --since DATE in the history's form (sinceValue); empty for all
    bool historyFailed = false; ///< history --failed
    bool historyCsv = false;    ///< history --csv
    bool historyPush = false;   ///< history --push

    /// The parsed arguments, for the start options only: ProgramStart::configure reads them (the
    /// simulator's, --record and --replay).
    Kalder::Utilities::CommandLineParser startOptions;

    /// Parses the arguments (the first being the program); on an error or --help returns no value
    /// after printing to stdout or stderr, and sets exitCode. The start options are start's.
    static std::optional<CommandLine> parse(const std::vector<std::string>& arguments, int& exitCode,
                                            const ProgramStart& start);
};

} // namespace Kalder::Tabrix::Cli
