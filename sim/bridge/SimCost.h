// What the simulated bridges and the bus's watch of remote tables cost the process they run in:
// the CPU time and the waits (voluntary context switches) of the calls into them, measured per
// thread, and the USB transfers they made. A real table's bridge costs the updater one wait per
// transfer and nothing else, so a benchmark can take these figures away from the process's own.
// Process-wide and thread-safe; counted on Linux only (zeros elsewhere).
#pragma once

#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct SimCostFigures {
    double cpuSeconds = 0;
    std::uint64_t waits = 0;
    std::uint64_t transfers = 0;
};

class SimCost {
public:
    /// Charges the calling thread's CPU time and waits from its construction to its destruction
    /// to the simulator. Not to be nested on one thread.
    class Measure {
    public:
        Measure();
        ~Measure();
        Measure(const Measure&) = delete;
        Measure& operator=(const Measure&) = delete;

    private:
        std::int64_t mCpuMicroseconds = 0;
        std::int64_t mWaits = 0;
    };

    static void countTransfer();
    static SimCostFigures total();
    /// When the environment variable TABRIX_SIM_COSTS names a file, writes total() there when the
    /// process ends ("cpu_seconds waits transfers" on one line). Called once by the virtual bus.
    static void reportAtExitIfAsked();
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
