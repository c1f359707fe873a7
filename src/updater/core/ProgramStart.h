// The start-up both programs share (tabrix-updater and tabrix-fwupdate): adds the simulated tables'
// options, --record and --replay to the program's parser, reads them in one place, in one order,
// and starts what they ask for alike. The simulator is not product code: the program's main hands
// in its simulated tables (the simulator's start-up) through SimulatedTables. Owned by the
// program's main for its whole life, after the tables it was given.
#pragma once

#include "updater/core/RecordAndReplay.h"

#include <optional>
#include <string>

namespace Kalder::Utilities {
class CommandLineParser;
}

namespace Kalder::Tabrix {

class ProgramStart {
public:
    /// What the program says when an option is wrong or its start fails: a problem with an empty
    /// caption is a bad command line to show as such; the others are shown as an error with
    /// caption, text and detail. Either way the program ends with its usage status.
    struct Problem {
        std::string caption;
        std::string text;
        std::string detail;
    };

    /// The simulated tables a program may plug in at start, and their options.
    class SimulatedTables {
    public:
        virtual ~SimulatedTables() = default;
        /// Adds the tables' options to the parser, in their help order.
        virtual void addTableOptions(Kalder::Utilities::CommandLineParser& parser) const = 0;
        /// Reads the tables' options from a parser that has parsed the command line.
        virtual std::optional<Problem> configure(const Kalder::Utilities::CommandLineParser& parser) = 0;
        /// Plugs the tables asked for in, where the program's device sources find them.
        virtual std::optional<Problem> plug() = 0;
    };

    /// The caption of a recording or replay that cannot start.
    static constexpr const char* kRecordingCaption = "Recording not available";

    /// The program's name goes into its recordings. tables may be null: a program without them.
    ProgramStart(std::string program, SimulatedTables* tables);
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    /// Adds the simulated tables' options, then --record and --replay, in this help order.
    void addOptions(Kalder::Utilities::CommandLineParser& parser) const;
    /// Reads every start option from a parser that has parsed the command line: --record and
    /// --replay first (a --replay beside simulated tables is a bad command line), then the tables'.
    std::optional<Problem> configure(const Kalder::Utilities::CommandLineParser& parser);
    /// Plugs the simulated tables in, then starts the replay and the recording (kRecordingCaption
    /// when they cannot start).
    std::optional<Problem> start();

    /// After the run: the replay's verdict and the recording's failure (RecordAndReplay).
    const RecordAndReplay& session() const { return mSession; }

private:
    std::string mProgram;
    SimulatedTables* mTables;
    RecordAndReplay mSession;
};

} // namespace Kalder::Tabrix
