// The window's simulator start options (--simulate, --sim-connect, and tables named in TABRIX_SIM):
// plugs simulated tables into the running program so that the whole flow can be tried without a
// table. Built into the tabrix-updater program only; the window and the layers below know nothing
// of it. Lives for the program's life; unplugs its tables when it goes.
#pragma once

#include <QStringList>

#include <memory>

class SimulatedStart {
public:
    SimulatedStart();
    ~SimulatedStart();
    SimulatedStart(const SimulatedStart&) = delete;
    SimulatedStart& operator=(const SimulatedStart&) = delete;

    /// Reads the options and plugs the tables. Returns -1 to go on, else the exit code to end
    /// with at once (after --help, or after reporting bad options on stderr).
    int setUp(const QStringList& arguments);

private:
    struct State;
    std::unique_ptr<State> mState;
};
