// The table's program flash as fifteen 8 KiB sectors, holding a firmware image as it will be
// written: a sector either untouched by the firmware or a full image with 0xFF where the file
// gives nothing. Owned by the firmware handle of one download.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

struct FlashSector {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    /// Created (all 0xFF) on the first write into the sector.
    std::unique_ptr<std::uint8_t[]> data;
};

class FlashMemoryMap {
public:
    static constexpr std::uint32_t kMapError = 0x5003086;
    static constexpr std::uint16_t kSectorCount = 15;
    static constexpr std::uint32_t kSectorSize = 0x2000;

    FlashMemoryMap();

    /// Lays a firmware text into the map. Throws the parser's errors and "address out of memory map",
    /// all as FirmwareTextError naming the line (and the record's address).
    void loadText(const std::string& text);
    /// Writes count bytes at an absolute address, across sector borders if needed.
    void storeBytes(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    /// The sector holding the address; throws 0x5003086 when none does.
    std::uint16_t sectorOf(std::uint32_t address) const;
    /// True when the sector exists and holds data; gives its start address.
    bool hasSector(std::uint16_t number, std::uint32_t& start) const;
    bool hasSector(std::uint16_t number) const;
    /// Copies the sector's bytes from address on into buffer, 0xFF beyond the sector's end.
    /// False when the sector does not exist, holds no data, or does not contain the address.
    bool copySector(std::uint16_t number, std::uint32_t address, std::span<std::uint8_t> buffer) const;

    std::uint16_t sectorCount() const { return static_cast<std::uint16_t>(mSectors.size()); }
    std::uint16_t startAddress() const { return mStartAddress; }

private:
    void signVectorTable();
    std::uint32_t readWord(std::uint32_t address) const;

    std::vector<FlashSector> mSectors;
    std::uint16_t mStartAddress = 0;
};

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
