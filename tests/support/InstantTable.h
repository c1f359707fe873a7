// The settings of a simulated table that answers at once (speed 0), for tests that need a table
// but not its timing.
#pragma once

#include "sim/table/TableSettings.h"

#include <cstdint>
#include <string>

namespace TabrixTest {

inline Kalder::DeviceDriver::Tabrix::Sim::TableSettings instantTable(std::uint16_t firmware = 0x0105,
                                                                     const std::string& serial = "12345")
{
    Kalder::DeviceDriver::Tabrix::Sim::TableSettings settings;
    settings.speed = 0;
    settings.firmwareVersion = firmware;
    settings.serialNumber = serial;
    return settings;
}

} // namespace TabrixTest
