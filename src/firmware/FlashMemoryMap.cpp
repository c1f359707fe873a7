/*
 * Models the table's flash as fixed 8 KiB sectors starting at address 0 and fills them from Intel
 * HEX text. loadText feeds FirmwareParser's data records one at a time into storeBytes, which
 * allocates a sector's buffer on first touch. It then keeps the start address and signs the vector
 * table when sector 0 is present. sectorOf is the one address-to-sector lookup, used both by
 * storing and by reading words. hasSector and copySector only read the buffers afterwards.
 */
#include "firmware/FlashMemoryMap.h"

#include "firmware/FirmwareParser.h"
#include "firmware/FirmwareTextError.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Kalder::DeviceDriver::Tabrix::Firmware {

// Sector n starts at n * 0x2000, so the fifteen sectors cover 0 to 0x1DFFF; each buffer stays null
// until something is written into it.
FlashMemoryMap::FlashMemoryMap() : mSectors(kSectorCount)
{
    for (std::uint16_t n = 0; n < kSectorCount; ++n) {
        mSectors[n].start = n * kSectorSize;
        mSectors[n].size = kSectorSize;
    }
}

void FlashMemoryMap::loadText(const std::string& text)
{
    FirmwareParser parser(text);
    // Larger than kMaxRecordBytes, as nextDataRecord requires. Errors thrown by the parser arise
    // outside the try below and keep their own context.
    std::array<std::uint8_t, 1024> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    while (parser.nextDataRecord(address, buffer, count)) {
        try {
            storeBytes(address, buffer.data(), count);
        } catch (const TabrixException& e) {
            // The map's message names no place in the file: the record's line and address go beside it.
            throw FirmwareTextError(
                static_cast<std::uint32_t>(e.code()), e.what(),
                (boost::format("line %1%, %2% bytes at address 0x%3$05X") % parser.lineNumber() % count % address)
                    .str());
        }
    }
    mStartAddress = static_cast<std::uint16_t>(parser.startLinearAddress());

    try {
        signVectorTable();
    } catch (const TabrixException&) {
        // Without sector 0 (every table firmware) there is no vector table to sign.
    }
}

void FlashMemoryMap::storeBytes(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count)
{
    // A record of no bytes still marks its sector as holding firmware.
    do {
        // Worked case: address 0x1FFE with 4 bytes stores 2 bytes at offset 0x1FFE of sector 0,
        // then loops with address 0x2000 and stores the other 2 at offset 0 of sector 1. An
        // address past 0x1DFFF throws from sectorOf.
        FlashSector& sector = mSectors[sectorOf(address)];
        if (!sector.data) {
            sector.data = std::make_unique<std::uint8_t[]>(sector.size);
            std::fill_n(sector.data.get(), sector.size, std::uint8_t{0xFF});
        }
        const std::uint32_t offset = address - sector.start;
        const std::uint32_t n = std::min(count, sector.size - offset);
        if (n > 0)
            std::memcpy(sector.data.get() + offset, bytes, n);
        bytes += n;
        count -= n;
        address += n;
    } while (count > 0);
}

std::uint16_t FlashMemoryMap::sectorOf(std::uint32_t address) const
{
    for (std::uint16_t n = 0; n < mSectors.size(); ++n) {
        const FlashSector& sector = mSectors[n];
        // Subtracting before comparing avoids overflow near the top of the 32-bit range; 0x5123,
        // for example, falls in sector 2.
        if (address >= sector.start && address - sector.start < sector.size)
            return n;
    }
    throw TabrixException(kMapError, "Sensor firmware file format error: address out of memory map");
}

bool FlashMemoryMap::hasSector(std::uint16_t number, std::uint32_t& start) const
{
    if (number >= mSectors.size() || !mSectors[number].data)
        return false;
    // start is written only when true is returned.
    start = mSectors[number].start;
    return true;
}

bool FlashMemoryMap::hasSector(std::uint16_t number) const
{
    std::uint32_t start = 0;
    return hasSector(number, start);
}

bool FlashMemoryMap::copySector(std::uint16_t number, std::uint32_t address, std::span<std::uint8_t> buffer) const
{
    std::uint32_t start = 0;
    if (!hasSector(number, start))
        return false;
    const FlashSector& sector = mSectors[number];
    if (address < start || address - start >= sector.size)
        return false;
    const std::uint32_t offset = address - start;
    // Copying from start + 0x1000 into an 8 KiB buffer gives 0x1000 sector bytes followed by
    // 0x1000 bytes of 0xFF.
    const std::size_t n = std::min<std::size_t>(buffer.size(), sector.size - offset);
    std::memcpy(buffer.data(), sector.data.get() + offset, n);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), std::uint8_t{0xFF});
    return true;
}

std::uint32_t FlashMemoryMap::readWord(std::uint32_t address) const
{
    const std::uint16_t number = sectorOf(address);
    const FlashSector& sector = mSectors[number];
    if (!sector.data)
        throw TabrixException(kMapError,
                              boost::format("Sensor firmware file format error: Sector %1% does not exist.") % number);
    if (sectorOf(address + 4) != number)
        throw TabrixException(
            kMapError, boost::format("Sensor firmware file format error: address %1% requires 2 sectors.") % address);
    const std::uint8_t* p = sector.data.get() + (address - sector.start);
    // Little-endian: bytes 01 02 03 04 read as 0x04030201.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The vector table's eight words must add up to zero: the word at 0x14 balances the others.
void FlashMemoryMap::signVectorTable()
{
    std::uint32_t sum = 0;
    for (std::uint32_t address : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x10u, 0x18u, 0x1Cu})
        sum += readWord(address);
    if (!mSectors[0].data)
        throw TabrixException(kMapError, "Sensor firmware file format error: Sector 0 does not exist");
    // This is the two's complement of the seven-word sum. If those words add to 0x10, the
    // signature is 0xFFFFFFF0 and all eight words wrap to zero. It is stored little-endian, the
    // same way readWord reads.
    const std::uint32_t signature = ~sum + 1;
    std::uint8_t* p = mSectors[0].data.get() + 0x14;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(signature >> (8 * i));
}

} // namespace Kalder::DeviceDriver::Tabrix::Firmware
