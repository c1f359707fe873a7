#include "sim/table/FaultInjector.h"

#include <algorithm>

namespace Kalder::DeviceDriver::Tabrix::Sim {

std::vector<Fault> FaultInjector::strike(const std::string& letters)
{
    std::vector<Fault> striking;
    for (Armed& armed : mArmed) {
        if (!armed.fault.letters.empty() && armed.fault.letters != letters)
            continue;
        if (armed.seen++ < armed.fault.after)
            continue;
        if (armed.fault.times != 0 && armed.struck >= armed.fault.times)
            continue;
        ++armed.struck;
        striking.push_back(armed.fault);
    }
    // Spent faults go, so that a table with no faults left behaves as a sound one.
    std::erase_if(mArmed, [](const Armed& a) { return a.fault.times != 0 && a.struck >= a.fault.times; });
    return striking;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
