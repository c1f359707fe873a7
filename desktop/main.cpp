// tabrix-updater: the desktop firmware updater. Reads its command line (the simulator's start
// options, --record, --help, --version), plugs simulated tables if asked, starts the recording if
// asked, and runs the window.
#include "app/AppIdentity.h"
#include "app/SessionRecording.h"
#include "app/StartUp.h"
#include "sim/programs/SimulatedStart.h"
#include "updater/VersionLine.h"
#include "utilities/CommandLineParser.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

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
    parser.addOption({{"record"}, "Record every USB exchange with the table into FILE (JSON lines).", "FILE"});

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
    if (parser.isSet("record")) {
        const std::string file = parser.value("record");
        const QString failure = file.empty() ? QString::fromLatin1("--record needs a file name")
                                             : SessionRecording::Start(QString::fromLocal8Bit(file.c_str()));
        if (!failure.isEmpty()) {
            printError(failure.toLocal8Bit().toStdString());
            return kUsageError;
        }
    }
    const int status = StartUp::RunApplication(application);
    SessionRecording::Stop();
    return status;
}
