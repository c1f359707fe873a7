// A firmware image read once and checked without a table: the Intel HEX text laid into the sector
// map, the sectors it fills, and the content rules of a table firmware applied. Read-only once made,
// so the tool's check and the download that writes it (TabrixFirmwareHandle) share one.
#pragma once

#include "firmware/FlashMemoryMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

class CheckedFirmware {
public:
    static constexpr std::uint32_t kErrContent = 0x5003081;

    /// An image that fills no sector.
    CheckedFirmware();
    /// Reads the text into the map. Throws the parser's and the map's TabrixException, and
    /// kErrContent for a firmware that fills sector 0 or the configuration sectors 2 and 3.
    explicit CheckedFirmware(const std::string& text);
    CheckedFirmware(const CheckedFirmware&) = delete;
    CheckedFirmware& operator=(const CheckedFirmware&) = delete;

    const FlashMemoryMap& map() const { return mMap; }
    std::uint16_t sectorCount() const { return mMap.sectorCount(); }
    /// True when the firmware holds data for the sector.
    bool fills(std::uint16_t sector) const { return sector < mFilled.size() && mFilled[sector]; }
    /// One flag per sector of the map: whether the firmware holds data for it.
    const std::vector<bool>& filledSectors() const { return mFilled; }
    std::size_t filledCount() const;
    /// The size of the text it was read from, in bytes.
    std::size_t textSize() const { return mTextSize; }

private:
    FlashMemoryMap mMap;
    std::vector<bool> mFilled;
    std::size_t mTextSize = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
