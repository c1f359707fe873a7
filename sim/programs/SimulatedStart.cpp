#include "sim/programs/SimulatedStart.h"

#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"
#include "sim/bridge/TableLink.h"
#include "sim/table/SimTiming.h"
#include "utilities/CommandLineParser.h"
#include "utilities/VersionText.h"

#include <cstdlib>
#include <exception>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::CommandLineParser;

const char* const SimulatedStart::kHelpText =
    "Without a table at hand, --simulate plugs in a simulated one (firmware 1.05, serial number\n"
    "12345 unless --sim-firmware and --sim-serial say otherwise); --sim-connect reaches a table\n"
    "served by a tabrix-sim process. TABRIX_SIM may name further simulated tables (see\n"
    "sim/README.md).";

struct SimulatedStart::State {
    bool simulate = false;
    std::string connect;
    bool fromEnvironment = false;
    TableSettings settings;

    std::unique_ptr<SimBusDeviceSource::Registration> source;
    std::vector<std::string> names;
};

SimulatedStart::SimulatedStart() : mState(std::make_unique<State>()) {}

SimulatedStart::~SimulatedStart()
{
    // The bus stops being a source first, so that the program hears no departures on its way out.
    mState->source.reset();
    for (const std::string& name : mState->names)
        SimBus::instance().unplug(name);
}

void SimulatedStart::addOptions(CommandLineParser& parser)
{
    parser.addOption({{"simulate"}, "Plug in a simulated table.", ""});
    parser.addOption({{"sim-firmware"}, "The simulated table's firmware version (default 1.05).", "X.YY|none"});
    parser.addOption({{"sim-serial"}, "The simulated table's serial number (default 12345).", "TEXT"});
    parser.addOption({{"sim-speed"},
                      "1 (default) answers as fast as a real table, 0 at once, values between scale every delay.",
                      "FACTOR"});
    parser.addOption({{"sim-connect"},
                      "Use the table served by a tabrix-sim process; HOST is a loopback address (default "
                      "127.0.0.1).",
                      "unix:PATH|tcp:[HOST:]PORT"});
}

std::optional<SimulatedStart::Problem> SimulatedStart::configure(const CommandLineParser& parser)
{
    State& state = *mState;
    state.simulate = parser.isSet("simulate");
    state.connect = parser.value("sim-connect");
    state.fromEnvironment = std::getenv("TABRIX_SIM") != nullptr;
    if (!state.simulate && (parser.isSet("sim-firmware") || parser.isSet("sim-serial") || parser.isSet("sim-speed")))
        return Problem{{}, "--sim-firmware, --sim-serial and --sim-speed need --simulate", {}};

    if (parser.isSet("sim-firmware")) {
        const std::string text = parser.value("sim-firmware");
        const auto version = Kalder::Utilities::VersionText::parse(text);
        if (!version && text != "none")
            return Problem{"Bad simulated table", "--sim-firmware takes a version such as 1.05, or none", text};
        state.settings.firmwareVersion = version.value_or(0);
    }
    if (parser.isSet("sim-serial"))
        state.settings.serialNumber = parser.value("sim-serial");
    if (parser.isSet("sim-speed")) {
        const std::string text = parser.value("sim-speed");
        const auto speed = SimTiming::parseSpeed(text);
        if (!speed)
            return Problem{"Bad simulated table", "--sim-speed takes a number from 0 to 1", text};
        state.settings.speed = *speed;
    }
    if (parser.isSet("sim-connect")) {
        try {
            SocketTableLink::checkEndpoint(state.connect);
        } catch (const std::exception& e) {
            return Problem{{}, std::string("--sim-connect: ") + e.what(), {}};
        }
    }
    return std::nullopt;
}

bool SimulatedStart::wanted() const
{
    return mState->simulate || !mState->connect.empty() || mState->fromEnvironment;
}

std::optional<SimulatedStart::Problem> SimulatedStart::plug()
{
    if (!wanted())
        return std::nullopt;
    State& state = *mState;
    // The notification service hears the virtual bus from here on, so tables plugged now are found
    // by a start-up scan and later ones arrive as on a real bus.
    state.source = std::make_unique<SimBusDeviceSource::Registration>();
    SimBus& bus = SimBus::instance();
    try {
        if (state.simulate) {
            bus.plug("table", state.settings);
            state.names.push_back("table");
        }
        if (!state.connect.empty()) {
            bus.plugRemote("remote", state.connect);
            state.names.push_back("remote");
        }
        if (state.fromEnvironment)
            bus.plugFromEnvironment();
    } catch (const std::exception& e) {
        return Problem{"Simulated table not available", e.what(), {}};
    }
    return std::nullopt;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
