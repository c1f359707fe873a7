// tabrix-updater: the desktop firmware updater. Reads its command line (the simulator's start
// options, --record, --replay, --help, --version), plugs simulated tables if asked, starts the
// recording or the replay if asked, and runs the window.
#include "app/AppIdentity.h"
#include "app/SessionRecording.h"
#include "app/StartUp.h"
#include "sim/programs/SimulatedStart.h"
#include "updater/core/RecordAndReplay.h"
#include "updater/core/VersionLine.h"
#include "utilities/CommandLineParser.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace Kalder::Tabrix::App;

using Kalder::DeviceDriver::Tabrix::Sim::SimulatedStart;
using Kalder::Utilities::CommandLineParser;

// Read by the leak check of a sanitized build. The system's D-Bus library keeps allocations for the
// program's whole life, which the check would report at every exit; with this one library set
// aside, the program's own leaks are still reported.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

constexpr int kUsageError = 2;

void printError(const std::string& text)
{
    std::fprintf(stderr, "tabrix-updater: %s\n", text.c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    AppIdentity::SetUp(application);

    CommandLineParser parser;
    parser.setDescription(std::string("Updates the firmware of a Tabrix measuring table connected by USB.\n")
                          + SimulatedStart::kHelpText);
    parser.addOption({{"h", "help"}, "Show this help.", ""});
    parser.addOption({{"version"}, "Show the program's version and the built-in firmware's version.", ""});
    SimulatedStart::addOptions(parser);
    RecordAndReplay::addOptions(parser);

    // Qt has taken its own options (-platform and the like) out of the arguments by now.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments())
        arguments.push_back(argument.toLocal8Bit().toStdString());
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return kUsageError;
    }
    if (parser.isSet("help")) {
        std::printf("%s", parser.helpText().c_str());
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("%s\n", VersionLine("tabrix-updater").c_str());
        return 0;
    }
    if (!parser.positionalArguments().empty()) {
        printError("unexpected argument '" + parser.positionalArguments().front() + "'");
        return kUsageError;
    }

    SimulatedStart simulation;
    // Read before the simulator's options: a --replay beside simulated tables is a bad command line.
    RecordAndReplay session;
    if (const auto problem = session.configure(parser)) {
        printError(*problem);
        return kUsageError;
    }
    auto problem = simulation.configure(parser);
    if (!problem)
        problem = simulation.plug();
    if (problem) {
        std::string text = problem->caption.empty() ? problem->text : problem->caption + ": " + problem->text;
        if (!problem->detail.empty())
            text += " (" + problem->detail + ")";
        printError(text);
        return kUsageError;
    }
    // The window's recording, so that its menu shows it and can end it.
    const auto failure = session.setUp("tabrix-updater", [](const std::string& file) -> std::optional<std::string> {
        const QString reason = SessionRecording::Start(QString::fromLocal8Bit(file.c_str()));
        if (reason.isEmpty())
            return std::nullopt;
        return reason.toLocal8Bit().toStdString();
    });
    if (failure) {
        printError(*failure);
        return kUsageError;
    }
    int status = StartUp::RunApplication(application);
    SessionRecording::Stop();
    if (const auto verdict = session.verdict()) {
        if (verdict->passed) {
            std::printf("%s\n", verdict->text.c_str());
        } else {
            printError("Replay failed: " + verdict->text);
            if (status == 0)
                status = RecordAndReplay::kReplayDiffers;
        }
    }
    return status;
}
