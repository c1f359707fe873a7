// tabrix-fwupdate: the command-line updater for service technicians and scripts.
#include "CommandLine.h"
#include "ExitCode.h"
#include "commands/CommandHelpers.h"
#include "commands/Commands.h"
#include "commands/DoctorCommand.h"
#include "commands/HistoryCommand.h"
#include "sim/programs/SimulatedStart.h"
#include "station/StationCommands.h"
#include "station/TableJob.h"
#include "terminal/Interruption.h"
#include "terminal/Output.h"
#include "updater/core/ProgramStart.h"
#include "utilities/ConsoleOutputCodePage.h"
#include "utilities/Loggable.h"
#include "utilities/ProgramArguments.h"
#include "utilities/VisibleText.h"

#include <cstdio>
#include <exception>

using namespace Kalder::Tabrix;
using namespace Kalder::Tabrix::Cli;

using Kalder::DeviceDriver::Tabrix::Sim::SimulatedStart;
using Kalder::Utilities::visibleText;

namespace {

// --all selects the multi-table update and --watch-update the watching update. A command value
// outside the switch falls through to Usage.
int run(const CommandLine& line, const Output& output)
{
    switch (line.command) {
    case CommandLine::Command::List:
        return runList(line, output);
    case CommandLine::Command::Info:
        return runInfo(line, output);
    case CommandLine::Command::Check:
        return runCheck(line, output);
    case CommandLine::Command::Update:
        return line.all ? runUpdateAll(line, output) : runUpdate(line, output);
    case CommandLine::Command::Watch:
        return line.watchUpdate ? runWatchUpdate(line, output) : runWatch(line, output);
    case CommandLine::Command::Doctor:
        return runDoctor(line, output);
    case CommandLine::Command::History:
        return runHistory(line, output);
    }
    return ExitCode::Usage;
}

} // namespace

int main(int argc, char* argv[])
{
    Output::prepareStreams();
    // The console code page object lives until main returns, keeping UTF-8 output for the whole
    // run.
    const Kalder::Utilities::ConsoleOutputCodePage utf8Console;
    Interruption::endProgramOnInterrupt();
    int exitCode = ExitCode::Success;
    SimulatedStart simulation;
    ProgramStart start("tabrix-fwupdate", &simulation);
    // parse reports its exit code through exitCode and returns nothing when the run should stop
    // there.
    const auto line = CommandLine::parse(Kalder::Utilities::programArguments(argc, argv), exitCode, start);
    // No line exists yet to say whether JSON was asked for, so plain text output gives the status.
    if (!line)
        return Output(false).finish(exitCode);

    auto problem = start.configure(line->startOptions);
    const Output output(line->json);
    // A problem with no caption is a usage error, printed plainly on stderr. A captioned problem
    // is reported after the trace sink is set.
    if (problem && problem->caption.empty()) {
        std::fprintf(stderr, "tabrix-fwupdate: %s\n", visibleText(problem->text).c_str());
        return output.finish(ExitCode::Usage);
    }
    // The sink is installed before start() runs, so start's own trace lines reach stderr too.
    if (line->trace)
        Kalder::Utilities::Logging::setTraceSink([](std::string_view category, std::string_view message) {
            // With several tables at once each line names its table.
            const std::string table =
                tableOfThisThread().empty() ? std::string() : visibleText(tableOfThisThread()) + ": ";
            std::fprintf(stderr, "[%.*s] %s%.*s\n", int(category.size()), category.data(), table.c_str(),
                         int(message.size()), message.data());
        });
    // start() runs only when configure found no problem.
    if (!problem)
        problem = start.start();
    if (problem) {
        output.error(problem->caption, visibleText(problem->text), visibleText(problem->detail));
        return output.finish(ExitCode::Usage);
    }

    // If the command throws, this status stands after the failure is reported.
    int status = ExitCode::TableUnavailable;
    // Opened before the command so that every update can write through ProgramHistory::log().
    ProgramHistory::open(*line);
    try {
        status = run(*line, output);
    } catch (const std::exception& e) {
        // Whatever a command did not foresee is still reported, never an abort.
        output.error("Unexpected failure", visibleText(e.what()), {});
    }
    const RecordAndReplay& session = start.session();
    // A verdict exists only for a replay session. A mismatch overrides any status with
    // ReplayDiffers.
    if (const auto verdict = session.verdict()) {
        if (verdict->passed) {
            output.line(verdict->text);
            output.object({{"event", "replay"}, {"outcome", "match"}, {"message", verdict->text}});
        } else {
            output.error("Replay failed", failureText(verdict->text), {});
            status = ExitCode::ReplayDiffers;
        }
    }
    if (const auto failure = session.recordingFailure()) {
        // The command itself went on undisturbed; its own status, if not success, says more.
        output.error("Recording cut off", *failure, {});
        // Only Success is turned into OutputFailed; an existing failure status is kept.
        if (status == ExitCode::Success)
            status = ExitCode::OutputFailed;
    }
    const auto recordingFailure = session.recordingFailure();
    // A recording failure takes precedence over the output's own failure as the note kept in the
    // history records.
    status = ProgramHistory::finish(status, output,
                                    recordingFailure ? "--record file: " + *recordingFailure : output.failure());
    // Output::finish gives the status the program exits with.
    return output.finish(status);
}
