#include "CommandLine.h"

#include "ExitCode.h"
#include "updater/VersionLine.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr const char* kDescription =
    "Updates the firmware of Tabrix measuring tables.\n"
    "\n"
    "Commands:\n"
    "  list                 the tables present, their firmware and whether an update is needed\n"
    "  info                 one table's bootloader, firmware and print versions and serial number\n"
    "  check FILE           read a firmware file (.txf) and report the flash sectors it fills\n"
    "  update               write the built-in firmware (or --firmware FILE) into a table\n"
    "  watch                report tables as they arrive and leave (--events N, --timeout SECONDS)\n"
    "\n"
    "Without a table at hand, --simulate plugs in a simulated one (firmware 1.05, serial number\n"
    "12345 unless --sim-firmware and --sim-serial say otherwise); --sim-connect reaches a table\n"
    "served by a tabrix-sim process.";

void printError(const QString& text)
{
    std::fprintf(stderr, "tabrix-fwupdate: %s\n", qPrintable(text));
}

} // namespace

std::optional<CommandLine> CommandLine::parse(const QStringList& arguments, int& exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument("command", "list, info, check, update or watch", "<command> [FILE]");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the program's version and the built-in firmware's version.");
    const QCommandLineOption device("device", "The table to use when several are present.", "PATH");
    const QCommandLineOption firmware("firmware", "update: write this firmware file instead of the built-in one.",
                                      "FILE");
    const QCommandLineOption yes({"y", "yes"}, "update: do not ask for confirmation.");
    const QCommandLineOption json("json", "Machine-readable output: one JSON object per line.");
    const QCommandLineOption trace("trace", "Show every frame sent to and received from the table (on stderr).");
    const QCommandLineOption records("records", "check: list every data record (address and length).");
    const QCommandLineOption simulate("simulate", "Plug in a simulated table.");
    const QCommandLineOption simFirmware("sim-firmware", "The simulated table's firmware version (default 1.05).",
                                         "X.YY");
    const QCommandLineOption simSerial("sim-serial", "The simulated table's serial number (default 12345).", "TEXT");
    const QCommandLineOption simConnect("sim-connect", "Use the table served by a tabrix-sim process.",
                                        "unix:PATH|tcp:HOST:PORT");
    const QCommandLineOption record("record", "Record every USB exchange with the table into FILE (JSON lines).",
                                    "FILE");
    const QCommandLineOption replay("replay",
                                    "Use the table recorded in FILE as the only one, and check that this run sends "
                                    "what the recording shows (exit status 8 when it does not).",
                                    "FILE");
    const QCommandLineOption events("events", "watch: end after this many arrivals and removals.", "N");
    const QCommandLineOption timeout(
        "timeout", "watch: end after this many seconds (exit status 5 if --events were not all seen).", "SECONDS");
    parser.addOptions({help, version, device, firmware, yes, json, trace, records, simulate, simFirmware, simSerial,
                       simConnect, record, replay, events, timeout});

    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        exitCode = ExitCode::Usage;
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        std::printf("%s\n%s", qPrintable(parser.helpText()), ExitCode::kHelpText);
        exitCode = ExitCode::Success;
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", VersionLine("tabrix-fwupdate").c_str());
        exitCode = ExitCode::Success;
        return std::nullopt;
    }

    CommandLine line;
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0, "list");
    const qsizetype expected = command == "check" ? 2 : 1;
    if (command == "list")
        line.command = Command::List;
    else if (command == "info")
        line.command = Command::Info;
    else if (command == "check")
        line.command = Command::Check;
    else if (command == "update")
        line.command = Command::Update;
    else if (command == "watch")
        line.command = Command::Watch;
    else {
        printError(QString("unknown command '%1' (try --help)").arg(command));
        exitCode = ExitCode::Usage;
        return std::nullopt;
    }
    if (positional.size() > expected || (command == "check" && positional.size() < 2)) {
        printError(command == "check" ? "usage: check FILE" : QString("'%1' takes no arguments").arg(command));
        exitCode = ExitCode::Usage;
        return std::nullopt;
    }

    line.checkFile = positional.value(1);
    line.firmwareFile = parser.value(firmware);
    line.device = parser.value(device);
    line.json = parser.isSet(json);
    line.trace = parser.isSet(trace);
    line.yes = parser.isSet(yes);
    line.records = parser.isSet(records);
    line.simulate = parser.isSet(simulate);
    line.simFirmware = parser.value(simFirmware);
    line.simSerial = parser.value(simSerial);
    line.simConnect = parser.value(simConnect);
    line.recordFile = parser.value(record);
    line.replayFile = parser.value(replay);
    for (const auto& [option, target] :
         {std::pair{&events, &line.watchEvents}, std::pair{&timeout, &line.watchSeconds}}) {
        if (!parser.isSet(*option))
            continue;
        bool number = false;
        *target = parser.value(*option).toInt(&number);
        if (!number || *target < 0) {
            printError(QString("--%1 takes a whole number of 0 or more").arg(option->names().front()));
            exitCode = ExitCode::Usage;
            return std::nullopt;
        }
    }
    if ((parser.isSet(simFirmware) || parser.isSet(simSerial)) && !line.simulate) {
        printError("--sim-firmware and --sim-serial need --simulate");
        exitCode = ExitCode::Usage;
        return std::nullopt;
    }
    if (!line.replayFile.isEmpty() && (line.simulate || !line.simConnect.isEmpty())) {
        printError("--replay takes the place of the tables present: it goes with neither --simulate nor --sim-connect");
        exitCode = ExitCode::Usage;
        return std::nullopt;
    }
    return line;
}
