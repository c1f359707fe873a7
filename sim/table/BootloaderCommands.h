// The table's bootloader as the line protocol sees it: the flash commands u0 to uA with their
// status codes, the boot break, reset, and a0/a1 so that a table left in its bootloader can be
// recognised. Owns the 4 KiB RAM buffer; works on the table's FlashModel. Owned by SimTable.
#pragma once

#include "sim/table/CommandOutcome.h"
#include "sim/table/FlashModel.h"
#include "sim/table/TableSettings.h"

#include <array>
#include <cstdint>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class BootloaderCommands {
public:
    static constexpr std::uint32_t kRamSize = 0x1000;

    BootloaderCommands(FlashModel& flash, const TableSettings& settings);

    /// Power loss: the next erase or copy is cut short after this fraction and not answered.
    CommandOutcome handle(const std::string& letters, const std::string& request, double powerFraction = 1.0);

    /// A restart clears the RAM buffer's meaning and leaves service mode.
    void restart();
    bool serviceMode() const { return mServiceMode; }

private:
    CommandOutcome flashCommand(char digit, const std::string& request, double powerFraction);
    CommandOutcome status(const std::string& letters, BootStatus status, Duration delay, const std::string& data = {});

    FlashModel& mFlash;
    const TableSettings& mSettings;
    std::array<std::uint8_t, kRamSize> mRam{};
    bool mServiceMode = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
