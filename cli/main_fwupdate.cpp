// tabrix-fwupdate: the command-line updater for service technicians and scripts.
#include "CommandLine.h"
#include "Commands.h"
#include "DoctorCommand.h"
#include "ExitCode.h"
#include "Output.h"
#include "RecordAndReplay.h"
#include "sim/programs/SimulatedStart.h"
#include "utilities/Loggable.h"

#include <cstdio>
#include <exception>

using Kalder::DeviceDriver::Tabrix::Sim::SimulatedStart;

namespace {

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
        return runUpdate(line, output);
    case CommandLine::Command::Watch:
        return runWatch(line, output);
    case CommandLine::Command::Doctor:
        return runDoctor(line, output);
    }
    return ExitCode::Usage;
}

} // namespace

int main(int argc, char* argv[])
{
    int exitCode = ExitCode::Success;
    const auto line = CommandLine::parse(std::vector<std::string>(argv, argv + argc), exitCode);
    if (!line)
        return exitCode;

    SimulatedStart simulation;
    auto problem = simulation.configure(line->parser);
    if (problem && problem->caption.empty()) {
        std::fprintf(stderr, "tabrix-fwupdate: %s\n", problem->text.c_str());
        return ExitCode::Usage;
    }
    const Output output(line->json);
    if (line->trace)
        Kalder::Utilities::Logging::setTraceSink([](std::string_view category, std::string_view message) {
            std::fprintf(stderr, "[%.*s] %.*s\n", int(category.size()), category.data(), int(message.size()),
                         message.data());
        });
    if (!problem)
        problem = simulation.plug();
    if (problem) {
        output.error(problem->caption, problem->text, problem->detail);
        return ExitCode::Usage;
    }

    RecordAndReplay session;
    if (const auto failure = session.setUp(line->recordFile, line->replayFile)) {
        output.error("Recording not available", *failure, {});
        return ExitCode::Usage;
    }

    int status = ExitCode::TableUnavailable;
    try {
        status = run(*line, output);
    } catch (const std::exception& e) {
        // Whatever a command did not foresee is still reported, never an abort.
        output.error("Unexpected failure", e.what(), {});
    }
    if (const auto verdict = session.verdict()) {
        if (verdict->passed) {
            output.line(verdict->text);
            output.object({{"event", "replay"}, {"outcome", "match"}, {"message", verdict->text}});
        } else {
            output.error("Replay failed", verdict->text, {});
            status = ExitCode::ReplayDiffers;
        }
    }
    return status;
}
