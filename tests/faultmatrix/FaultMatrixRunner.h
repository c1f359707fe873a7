// One cell of the fault matrix at a time: plugs a simulated table running at real-table speed on a
// virtual clock, arms one fault at one command of a full update with the built-in image, runs the
// device updater, judges the outcome against the table's flash, and after a failure runs a second
// update of the same table as the user would. Owns the clock and the watchdog; one per test.
#pragma once

#include "RunWatchdog.h"

#include "sim/table/FaultInjector.h"
#include "sim/table/TableSettings.h"
#include "utilities/Clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {
class SimTable;
}

/// What one cell of the matrix came to.
struct MatrixRunResult {
    bool succeeded = false;       ///< the first update reported success
    std::string failure;          ///< the first update's reported failure
    bool secondSucceeded = false; ///< after a failure: the second update left the table current
    bool secondNotNeeded = false; ///< ... because the table was found up to date already
    std::string secondFailure;
    std::vector<std::string> defects; ///< what the product did wrong in this run
};

class FaultMatrixRunner {
public:
    FaultMatrixRunner();
    ~FaultMatrixRunner();
    FaultMatrixRunner(const FaultMatrixRunner&) = delete;
    FaultMatrixRunner& operator=(const FaultMatrixRunner&) = delete;

    /// Commands the table receives in a full update without faults (counted once by a clean run).
    std::size_t commandCount();
    /// One update with the fault armed, then, after a failure, a second update without it.
    MatrixRunResult run(const Kalder::DeviceDriver::Tabrix::Sim::Fault& fault, const std::string& what);

private:
    Kalder::DeviceDriver::Tabrix::Sim::TableSettings settings(bool keepFlashOnUnplug) const;
    std::optional<std::string> update(const std::string& path, std::vector<std::string>& defects);
    std::optional<std::string> updateAsUser(const std::string& path, bool& notNeeded,
                                            std::vector<std::string>& defects);
    void checkTableIsCurrent(const std::string& path, const Kalder::DeviceDriver::Tabrix::Sim::SimTable& table,
                             const std::string& when, std::vector<std::string>& defects);
    bool flashHoldsImage(const Kalder::DeviceDriver::Tabrix::Sim::SimTable& table) const;

    // Only the thread performing the runs sleeps on it (the watchdog reads it): its sleeps need not
    // give way, and a run sleeps tens of thousands of times.
    Kalder::Utilities::VirtualClock mClock{Kalder::Utilities::VirtualClock::Sleepers::One};
    Kalder::Utilities::ScopedClock mScope{mClock};
    RunWatchdog mWatchdog;
    std::string mImage;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> mExpectedSectors;
    std::string mFlashFile;
    std::size_t mCommandCount = 0;
};
