// The command line of tabrix-fwupdate: one command (list, info, check, update, watch, doctor, history) and
// its options.
// Every option is declared in one table in CommandLine.cpp, with the start options (the simulator's,
// recording and replay) added there by the programs' shared start-up (updater/core/ProgramStart).
#pragma once

#include "sim/programs/SimulatedStart.h"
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
    int watchEvents = 0;      ///< watch --events N: end after N arrivals and removals; 0 never
    int watchSeconds = 0;     ///< watch --timeout SECONDS: end after this long; 0 never
    /// The parsed arguments, for options read elsewhere (the simulator's, --record and --replay).
    Kalder::Utilities::CommandLineParser parser;

    /// Parses the arguments (the first being the program); on an error or --help returns no value
    /// after printing to stdout or stderr, and sets exitCode. The start options are start's.
    static std::optional<CommandLine> parse(const std::vector<std::string>& arguments, int& exitCode,
                                            const ProgramStart& start);
};

} // namespace Kalder::Tabrix::Cli
