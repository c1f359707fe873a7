// The simulator's start options of the programs (tabrix-updater and tabrix-fwupdate alike):
// --simulate, --sim-tables, --sim-firmware, --sim-serial, --sim-speed, --sim-connect and the tables
// named in TABRIX_SIM. Adds the options and their help to a program's parser, checks them, plugs the
// tables into the virtual bus and makes the bus a device source, so that the program finds them as
// tables on a real bus; tables with a schedule in TABRIX_SIM come and go on a thread of its own.
// The programs' start-up (ProgramStart) reads and plugs it as their simulated tables. Owned by the
// program's main for its whole life; unplugs its tables when it goes.
#pragma once

#include "sim/table/TableSettings.h"
#include "updater/core/ProgramStart.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::Utilities {
class CommandLineParser;
}

namespace Kalder::DeviceDriver::Tabrix::Sim {

class SimulatedStart final : public Kalder::Tabrix::ProgramStart::SimulatedTables {
public:
    /// What the program says when the options are wrong or a table cannot be plugged: a problem
    /// with an empty caption is a bad command line to show as such; the others are shown as an
    /// error with caption, text and detail. Either way the program ends with its usage status.
    using Problem = Kalder::Tabrix::ProgramStart::Problem;

    /// The help's paragraph on the simulated tables.
    static const char* const kHelpText;

    SimulatedStart();
    ~SimulatedStart() override;
    SimulatedStart(const SimulatedStart&) = delete;
    SimulatedStart& operator=(const SimulatedStart&) = delete;

    /// Adds the simulator's options to the parser, in their help order.
    static void addOptions(Kalder::Utilities::CommandLineParser& parser);
    void addTableOptions(Kalder::Utilities::CommandLineParser& parser) const override { addOptions(parser); }

    /// Reads the simulator's options from a parser that has parsed the command line.
    std::optional<Problem> configure(const Kalder::Utilities::CommandLineParser& parser) override;
    /// True when configure found anything to plug: --simulate, --sim-connect or TABRIX_SIM.
    bool wanted() const;
    /// Makes the virtual bus a device source and plugs the tables asked for. Nothing to do when not
    /// wanted().
    std::optional<Problem> plug() override;

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
