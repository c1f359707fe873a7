// tabrix-fwupdate: the command-line updater for service technicians and scripts.
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Output.h"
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

    switch (line->command) {
    case CommandLine::Command::List:
        return runList(*line, output);
    case CommandLine::Command::Info:
        return runInfo(*line, output);
    case CommandLine::Command::Check:
        return runCheck(*line, output);
    case CommandLine::Command::Update:
        return runUpdate(*line, output);
    case CommandLine::Command::Watch:
        return runWatch(*line, output);
    }
    return ExitCode::Usage;
}
