// One firmware download into one open table: holds the checked firmware (CheckedFirmware) and
// which of its sectors are still to be written, and runs the download sequence
// (bootloader entry and unlocks, per-sector erase, blank check, write and checksum, final reset).
// Created by the device updater over the table's manager, used for one pass, then released.
#pragma once

#include "firmware/CheckedFirmware.h"
#include "firmware/FlashMemoryMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Communication {
class VelaTableComManager;
}

namespace Kalder::DeviceDriver::Tabrix::Firmware {

class TabrixFirmwareHandle {
public:
    static constexpr std::uint32_t kErrContent = CheckedFirmware::kErrContent;
    static constexpr std::uint32_t kErrBlankCheck = 0x5003082;
    static constexpr std::uint32_t kErrChecksum = 0x5003083;
    static constexpr std::uint32_t kErrNotStandby = 0x5003084;

    static constexpr std::uint32_t kFixedTime = 1100;
    static constexpr std::uint32_t kTimePerSector = 4250;
    static constexpr unsigned kBootBreakPauseMs = 200;
    static constexpr int kRamWriteAttempts = 2;

    explicit TabrixFirmwareHandle(std::shared_ptr<Communication::VelaTableComManager> manager);
    TabrixFirmwareHandle(const TabrixFirmwareHandle&) = delete;
    TabrixFirmwareHandle& operator=(const TabrixFirmwareHandle&) = delete;

    /// Takes a checked firmware to write; every sector it fills is pending.
    void loadFirmware(std::shared_ptr<const CheckedFirmware> firmware);
    /// Reads and checks a firmware text (CheckedFirmware) and takes it. Throws TabrixException.
    void loadFirmware(const std::string& text);

    /// Relative time still needed: 1100 plus 4250 per sector still to be written.
    std::uint32_t estimatedTime() const;
    /// Restarts the table into its bootloader and unlocks the blocks the firmware needs. A refused
    /// boot break is reported only after the table has had a reset's time to start its firmware.
    void enterBootloader();
    /// Erases, blank-checks, writes and verifies one sector if the firmware holds data for it.
    void downloadSector(std::uint16_t sector);
    /// Restarts the table into its new firmware; throws unless it then reports standby.
    void finishDownload();

    std::uint16_t sectorCount() const { return mFirmware->sectorCount(); }
    const FlashMemoryMap& map() const { return mFirmware->map(); }
    bool isPending(std::uint16_t sector) const { return sector < mPending.size() && mPending[sector]; }

private:
    std::shared_ptr<Communication::VelaTableComManager> mManager;
    std::shared_ptr<const CheckedFirmware> mFirmware;
    std::vector<bool> mPending;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
