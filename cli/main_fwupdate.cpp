// tabrix-fwupdate: the command-line updater for service technicians and scripts.
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Output.h"
#include "RecordAndReplay.h"
#include "SimulatedTables.h"
#include "utilities/Loggable.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Kalder");
    QCoreApplication::setApplicationName("tabrix-fwupdate");

    int exitCode = ExitCode::Success;
    const auto line = CommandLine::parse(QCoreApplication::arguments(), exitCode);
    if (!line)
        return exitCode;
    const Output output(line->json);

    if (line->trace)
        Kalder::Utilities::Logging::setTraceSink([](std::string_view category, std::string_view message) {
            std::fprintf(stderr, "[%.*s] %.*s\n", int(category.size()), category.data(), int(message.size()),
                         message.data());
        });

    SimulatedTables simulation;
    if (!simulation.setUp(*line, output))
        return ExitCode::Usage;

    RecordAndReplay session;
    if (const auto failure = session.setUp(line->recordFile.toStdString(), line->replayFile.toStdString())) {
        output.error("Recording not available", QString::fromStdString(*failure), QString());
        return ExitCode::Usage;
    }

    int status = ExitCode::Usage;
    switch (line->command) {
    case CommandLine::Command::List:
        status = runList(*line, output);
        break;
    case CommandLine::Command::Info:
        status = runInfo(*line, output);
        break;
    case CommandLine::Command::Check:
        status = runCheck(*line, output);
        break;
    case CommandLine::Command::Update:
        status = runUpdate(*line, output);
        break;
    case CommandLine::Command::Watch:
        status = runWatch(*line, output);
        break;
    }
    if (const auto verdict = session.verdict()) {
        if (verdict->passed) {
            output.line(QString::fromStdString(verdict->text));
            output.object(
                {{"event", "replay"}, {"outcome", "match"}, {"message", QString::fromStdString(verdict->text)}});
        } else {
            output.error("Replay failed", QString::fromStdString(verdict->text), QString());
            status = ExitCode::ReplayDiffers;
        }
    }
    return status;
}
