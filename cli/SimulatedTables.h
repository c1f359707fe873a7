// Plugs simulated tables into tabrix-fwupdate for --simulate and --sim-connect, so that the whole
// job can be tried without hardware. The only place of the tool that knows the simulator.
#pragma once

#include "CommandLine.h"
#include "Output.h"

#include <memory>

class SimulatedTables {
public:
    SimulatedTables();
    ~SimulatedTables();

    /// Plugs in what the command line asks for; false (after reporting why) on bad settings.
    bool setUp(const CommandLine& line, const Output& output);

private:
    struct State;
    std::unique_ptr<State> mState;
};
