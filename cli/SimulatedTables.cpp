/*
 * Plugs simulated tables into the SimBus singleton from command-line options and the TABRIX_SIM
 * environment variable, and keeps the names of the tables it plugged so the destructor can unplug
 * them. setUp does nothing when neither an option nor the variable asks for simulation. Otherwise
 * it plugs a local table, a remote one and the tables from the environment, then registers the sim
 * device source. The destructor drops that source before unplugging.
 */
#include "SimulatedTables.h"

#include "sim/SimBus.h"
#include "sim/SimBusDeviceSource.h"

#include <QRegularExpression>

#include <stdexcept>

using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

struct SimulatedTables::State {
    std::vector<std::string> names;
    std::unique_ptr<Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration> source;
};

namespace {

// "1.05" in the table's encoding (0x0105); "none" for a table with no application in flash.
std::optional<std::uint16_t> parseVersion(const QString& text)
{
    // "none" maps to 0, the encoding of a table with no application in flash.
    if (text == "none")
        return 0;
    const QRegularExpression form("^(\\d{1,3})\\.(\\d{2})$");
    const auto match = form.match(text);
    // The minor part needs exactly two digits, so "1.5" is rejected; a major above 255 or a minor
    // above 99 is rejected too.
    if (!match.hasMatch() || match.captured(1).toUInt() > 255 || match.captured(2).toUInt() > 99)
        return std::nullopt;
    // The major goes in the high byte and the minor in the low byte as a plain number: "1.05"
    // gives 0x0105, and "1.10" gives 0x010A.
    return static_cast<std::uint16_t>(match.captured(1).toUInt() << 8 | match.captured(2).toUInt());
}

} // namespace

SimulatedTables::SimulatedTables() : mState(std::make_unique<State>()) {}

SimulatedTables::~SimulatedTables()
{
    mState->source.reset();
    for (const std::string& name : mState->names)
        SimBus::instance().unplug(name);
}

bool SimulatedTables::setUp(const CommandLine& line, const Output& output)
{
    const bool fromEnvironment = qEnvironmentVariableIsSet("TABRIX_SIM");
    if (!line.simulate && line.simConnect.isEmpty() && !fromEnvironment)
        return true;

    SimBus& bus = SimBus::instance();
    try {
        if (line.simulate) {
            TableSettings settings;
            // The test is isNull, not isEmpty, so a serial that was given but is empty still
            // replaces the default.
            if (!line.simSerial.isNull())
                settings.serialNumber = line.simSerial.toStdString();
            if (!line.simFirmware.isEmpty()) {
                const auto version = parseVersion(line.simFirmware);
                if (!version) {
                    output.error("Bad simulated table", "--sim-firmware takes a version such as 1.05, or none",
                                 line.simFirmware);
                    return false;
                }
                settings.firmwareVersion = *version;
            }
            bus.plug("table", settings);
            mState->names.push_back("table");
        }
        if (!line.simConnect.isEmpty()) {
            bus.plugRemote("remote", line.simConnect.toStdString());
            mState->names.push_back("remote");
        }
        if (fromEnvironment)
            bus.plugFromEnvironment();
    } catch (const std::exception& e) {
        // Tables plugged before the exception are already in names, so the destructor still
        // unplugs them.
        output.error("Simulated table not available", QString::fromLocal8Bit(e.what()), QString());
        return false;
    }
    // Simulated tables are found like real ones, through plug-and-play enumeration.
    mState->source = std::make_unique<Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration>();
    return true;
}
