/*
 * Parses the command line: --help and --version print to stdout and end with 0, bad options print
 * to stderr and end with 2, and --record starts the recording. Only when --simulate, --sim-connect
 * or TABRIX_SIM asks for a simulation does it register the simulated bus as a device source and
 * plug the tables in. State keeps that registration alive with the object and records the names
 * plugged here. The destructor unplugs just those names, which do not include tables plugged from
 * TABRIX_SIM.
 */
#include "app/SimulatedStart.h"

#include "app/SessionRecording.h"
#include "sim/SimBus.h"
#include "sim/SimBusDeviceSource.h"
#include "updater/VersionLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

struct SimulatedStart::State {
    std::unique_ptr<SimBusDeviceSource::Registration> source;
    std::vector<std::string> names;
};

namespace {

// -1 tells main to go on to the window; any value of 0 or more is an exit code.
constexpr int kContinue = -1;
constexpr int kUsageError = 2;

void printError(const QString& text)
{
    std::fprintf(stderr, "tabrix-updater: %s\n", qPrintable(text));
}

// "1.05" in the table's encoding (0x0105); "none" for a table with only its bootloader.
std::optional<std::uint16_t> parseVersion(const QString& text)
{
    // A table with only its bootloader reports version 0.
    if (text == "none")
        return 0;
    // The pattern allows one to three digits before the point and exactly two after it; a major
    // part above 255 would not fit the high byte.
    static const QRegularExpression form("^(\\d{1,3})\\.(\\d{2})$");
    const auto match = form.match(text);
    if (!match.hasMatch() || match.captured(1).toUInt() > 255)
        return std::nullopt;
    // For "1.05", the major part 1 shifted left by 8 is ORed with 5, giving 0x0105, which is 261.
    return static_cast<std::uint16_t>(match.captured(1).toUInt() << 8 | match.captured(2).toUInt());
}

} // namespace

SimulatedStart::SimulatedStart() : mState(std::make_unique<State>()) {}

SimulatedStart::~SimulatedStart()
{
    for (const std::string& name : mState->names)
        SimBus::instance().unplug(name);
}

int SimulatedStart::setUp(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Updates the firmware of a Tabrix measuring table connected by USB.\n"
        "Without a table at hand, --simulate plugs in a simulated one (firmware 1.05, serial number 12345\n"
        "unless --sim-firmware and --sim-serial say otherwise); --sim-connect reaches a table served by a\n"
        "tabrix-sim process. TABRIX_SIM may name further simulated tables (see sim/README.md).");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the program's version and the built-in firmware's version.");
    const QCommandLineOption simulate("simulate", "Plug in a simulated table.");
    const QCommandLineOption simFirmware("sim-firmware", "The simulated table's firmware version (default 1.05).",
                                         "X.YY|none");
    const QCommandLineOption simSerial("sim-serial", "The simulated table's serial number (default 12345).", "TEXT");
    const QCommandLineOption simSpeed("sim-speed",
                                      "1 (default) answers as fast as a real table, 0 at once, values between scale "
                                      "every delay.",
                                      "FACTOR");
    const QCommandLineOption simConnect("sim-connect", "Use the table served by a tabrix-sim process.",
                                        "unix:PATH|tcp:PORT");
    const QCommandLineOption record("record", "Record every USB exchange with tables into FILE (JSON lines).", "FILE");
    parser.addOptions({help, version, simulate, simFirmware, simSerial, simSpeed, simConnect, record});

    // The parse fails on an unknown option or on an option missing its value.
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return kUsageError;
    }
    // Help is checked before version, and both end the program before any recording or table is
    // set up.
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", VersionLine("tabrix-updater").c_str());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError("unexpected argument '" + parser.positionalArguments().first() + "'");
        return kUsageError;
    }
    // The recording starts before any simulated table is plugged in.
    if (parser.isSet(record)) {
        if (const QString failure = SessionRecording::Start(parser.value(record)); !failure.isEmpty()) {
            printError(failure);
            return kUsageError;
        }
    }
    const bool simulated = parser.isSet(simulate);
    // Simulator settings without --simulate are refused rather than silently ignored.
    if (!simulated && (parser.isSet(simFirmware) || parser.isSet(simSerial) || parser.isSet(simSpeed))) {
        printError("--sim-firmware, --sim-serial and --sim-speed need --simulate");
        return kUsageError;
    }

    TableSettings settings;
    if (parser.isSet(simFirmware)) {
        const auto version = parseVersion(parser.value(simFirmware));
        if (!version) {
            printError("--sim-firmware takes a version such as 1.05, or none");
            return kUsageError;
        }
        settings.firmwareVersion = *version;
    }
    if (parser.isSet(simSerial))
        settings.serialNumber = parser.value(simSerial).toStdString();
    if (parser.isSet(simSpeed)) {
        bool ok = false;
        settings.speed = parser.value(simSpeed).toDouble(&ok);
        // The factor must lie from 0 to 1 inclusive: "0.5" is accepted, while "2" or "fast" is
        // refused.
        if (!ok || settings.speed < 0.0 || settings.speed > 1.0) {
            printError("--sim-speed takes a number from 0 to 1");
            return kUsageError;
        }
    }

    const bool fromEnvironment = qEnvironmentVariableIsSet("TABRIX_SIM");
    // When nothing asks for a simulation, no device source is registered here.
    if (!simulated && !parser.isSet(simConnect) && !fromEnvironment)
        return kContinue;

    // The notification service hears the virtual bus from here on, so tables plugged now are
    // found by the window's start-up scan and later ones arrive as on a real bus.
    mState->source = std::make_unique<SimBusDeviceSource::Registration>();
    SimBus& bus = SimBus::instance();
    try {
        // A name is recorded only after its plug call returns, so the destructor unplugs only
        // tables that were plugged.
        if (simulated) {
            bus.plug("table", settings);
            mState->names.push_back("table");
        }
        if (parser.isSet(simConnect)) {
            // The option's value, such as "unix:PATH" or "tcp:PORT", is passed on unchanged.
            bus.plugRemote("remote", parser.value(simConnect).toStdString());
            mState->names.push_back("remote");
        }
        if (fromEnvironment)
            bus.plugFromEnvironment();
    } catch (const std::exception& e) {
        printError(QString("simulated table not available: ") + QString::fromLocal8Bit(e.what()));
        return kUsageError;
    }
    return kContinue;
}
