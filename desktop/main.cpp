// tabrix-updater: the desktop firmware updater. Reads its command line (--help, --version, the
// history's --history and --no-history, and the start options of ProgramStart: the simulator's,
// --record, --replay), plugs simulated tables if asked, starts the recording or the replay if
// asked, and runs the window.
#include "app/AppIdentity.h"
#include "app/StartUp.h"
#include "history/HistoryLog.h"
#include "sim/programs/SimulatedStart.h"
#include "updater/WindowHistory.h"
#include "updater/core/ProgramExitStatus.h"
#include "updater/core/ProgramStart.h"
#include "updater/core/VersionLine.h"
#include "utilities/CommandLineParser.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace Kalder::Tabrix;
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

constexpr int kUsageError = Kalder::Tabrix::ProgramExitStatus::kUsage;
constexpr int kRecordingCutOff = Kalder::Tabrix::ProgramExitStatus::kOutputCutOff;

void printError(const std::string& text)
{
    std::fprintf(stderr, "tabrix-updater: %s\n", text.c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    AppIdentity::SetUp(application);

    SimulatedStart simulation;
    ProgramStart start("tabrix-updater", &simulation);
    CommandLineParser parser;
    parser.setDescription(std::string("Updates the firmware of a Tabrix measuring table connected by USB.\n")
                          + SimulatedStart::kHelpText);
    parser.addOption({{"h", "help"}, "Show this help.", ""});
    parser.addOption({{"version"}, "Show the program's version and the built-in firmware's version.", ""});
    parser.addOption({{"history"},
                      "The history file the updates are recorded in (and Service > History reads), or a "
                      "department's server (postgresql://...) to send them to.",
                      "FILE|URL"});
    parser.addOption({{"no-history"}, "Record no history of this run's updates.", ""});
    start.addOptions(parser);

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

    if (parser.isSet("history") && parser.isSet("no-history")) {
        printError("--history and --no-history exclude each other");
        return kUsageError;
    }
    History::HistorySettings history = History::HistorySettings::fromEnvironment();
    if (parser.isSet("history"))
        history.choose(parser.value("history"));
    if (parser.isSet("no-history"))
        history.enabled = false;
    WindowHistory::Configure(history);

    auto problem = start.configure(parser);
    if (!problem)
        problem = start.start();
    if (problem) {
        std::string text = problem->caption.empty() ? problem->text : problem->caption + ": " + problem->text;
        if (!problem->detail.empty())
            text += " (" + problem->detail + ")";
        printError(text);
        return kUsageError;
    }
    int status = StartUp::RunApplication(application);
    const RecordAndReplay& session = start.session();
    if (const auto verdict = session.verdict()) {
        if (verdict->passed) {
            std::printf("%s\n", verdict->text.c_str());
        } else {
            printError("Replay failed: " + verdict->text);
            if (status == 0)
                status = Kalder::Tabrix::ProgramExitStatus::kReplayDiffers;
        }
    }
    if (const auto failure = session.recordingFailure()) {
        printError("Recording cut off: " + *failure);
        if (status == 0)
            status = kRecordingCutOff;
    }
    return status;
}
