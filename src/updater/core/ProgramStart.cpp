/*
 * Fixes the order of the shared start-up: configure reads --record and --replay before the tables'
 * options, start plugs the tables before the session starts, each stopping at its first problem.
 */
#include "updater/core/ProgramStart.h"

#include "utilities/CommandLineParser.h"

#include <utility>

namespace Kalder::Tabrix {

using Kalder::Utilities::CommandLineParser;

ProgramStart::ProgramStart(std::string program, SimulatedTables* tables) : mProgram(std::move(program)), mTables(tables)
{
}

void ProgramStart::addOptions(CommandLineParser& parser) const
{
    if (mTables)
        mTables->addTableOptions(parser);
    RecordAndReplay::addOptions(parser);
}

std::optional<ProgramStart::Problem> ProgramStart::configure(const CommandLineParser& parser)
{
    // An empty caption marks it as a bad command line.
    if (const auto problem = mSession.configure(parser))
        return Problem{{}, *problem, {}};
    if (mTables)
        return mTables->configure(parser);
    return std::nullopt;
}

std::optional<ProgramStart::Problem> ProgramStart::start()
{
    // A table problem returns at once, so neither replay nor recording starts.
    if (mTables) {
        if (auto problem = mTables->plug())
            return problem;
    }
    if (const auto failure = mSession.setUp(mProgram))
        return Problem{kRecordingCaption, *failure, {}};
    return std::nullopt;
}

} // namespace Kalder::Tabrix
