// A table's versions and serial number as read on arrival, before and after an update. Versions are
// 16-bit (high byte major, low byte minor) and are shown as "1.07"; the print version is a number.
#pragma once

#include "utilities/VersionText.h"

#include <cstdint>
#include <string>

namespace Kalder::Tabrix {

struct TableVersions {
    std::uint32_t bootloaderVersion = 0;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t printVersion = 0;
    /// In the table's 8-bit text.
    std::string serialNumber;

    std::string bootloaderVersionText() const { return Kalder::Utilities::VersionText::format(bootloaderVersion); }
    std::string firmwareVersionText() const { return Kalder::Utilities::VersionText::format(firmwareVersion); }
    std::string printVersionText() const { return std::to_string(printVersion); }
};

} // namespace Kalder::Tabrix
