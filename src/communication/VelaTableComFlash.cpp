/*
 * Builds the bootloader's u commands. Each public method checks its arguments, packs them as hex
 * digits into the request text and sends it through run. run executes the command and turns a
 * non-zero status into a TabrixException carrying the status text; only then does it check the
 * data length. writeFlash chains the other methods: it stages each block in the RAM buffer with
 * writeToRam, then prepares the sector and copies the buffer to flash. Sector numbers are limited
 * to 1 to 14, and addresses to the flash and RAM windows in the header.
 */
#include "communication/VelaTableComFlash.h"

#include "utilities/HexText.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <array>

namespace Kalder::DeviceDriver::Tabrix::Communication {

using namespace Kalder::Utilities;

namespace {

// Indexed by the status digit the bootloader returns; bootloaderErrorText formats its own text for
// any value past these 13 entries.
constexpr std::array<const char*, 13> kStatusTexts = {
    "no error (0)",
    "unknown command (1)",
    "command length (2)",
    "interval (3)",
    "address aligment (4)",
    "invalid destination or block size (5)",
    "FLASH busy (6)",
    "sector locked (7)",
    "sector not prepared for write operation (8)",
    "FLASH address boundary (9)",
    "Wrong unlock ID (10)",
    "Unlockable block (11)",
    "Config data only in 'S' mode writeable (12)",
};

// Each flash block answers only to its own ID.
const std::array<std::string, 3> kUnlockIds = {"583920", "604817", "275346"};

// Sector numbers are sent as a single hex digit, which covers every sector checkSectors allows (1
// to 14).
std::string sectorDigit(std::uint16_t sector)
{
    return toHex(sector, 1);
}

} // namespace

std::string VelaTableComFlash::bootloaderErrorText(unsigned status)
{
    if (status < kStatusTexts.size())
        return kStatusTexts[status];
    return (boost::format("unknown firmware error (%1%)") % status).str();
}

const std::string& VelaTableComFlash::unlockId(unsigned block)
{
    if (block >= kUnlockIds.size())
        throw TabrixException(kErrUnlockArgs, "Invalid block");
    return kUnlockIds[block];
}

std::string VelaTableComFlash::run(VelaTableComCommand& command, std::uint32_t failCode, const char* failFormat)
{
    execute(command);
    // The status is tested before check(), so a refused command reports the bootloader's reason
    // instead of a length mismatch.
    if (command.errorCode != 0)
        throw TabrixException(failCode, boost::format(failFormat) % bootloaderErrorText(command.errorCode));
    // A success that lacks data characters must not be decoded as if they were there.
    command.check();
    return command.responseString();
}

void VelaTableComFlash::checkSectors(std::uint16_t start, std::uint16_t end, std::uint32_t code,
                                     const char* startFormat, const char* endFormat)
{
    // Each end is checked on its own against kFirstSector..kLastSector and reported with its own
    // message format.
    if (start < kFirstSector || start > kLastSector)
        throw TabrixException(code, boost::format(startFormat) % start);
    if (end < kFirstSector || end > kLastSector)
        throw TabrixException(code, boost::format(endFormat) % end);
}

void VelaTableComFlash::prepareSectors(std::uint16_t start, std::uint16_t end)
{
    checkSectors(start, end, kErrPrepareArgs, "Invalid StartSector: %1%", "Invalid EndSector: %1%");
    VelaTableComCommand command('u', '0', 0);
    // The request is two hex digits, start then end; for example, sectors 3 to 5 send "35".
    command.setRequestData(sectorDigit(start) + sectorDigit(end));
    run(command, kErrPrepare, "Can't prepare sector: %1%");
}

void VelaTableComFlash::copyRamToFlash(std::uint32_t flashAddress, std::uint32_t ramAddress, std::uint32_t byteCount)
{
    if (flashAddress < kFlashStart || flashAddress > kFlashEnd)
        throw TabrixException(kErrCopyArgs, boost::format("Invalid Flash address: %1%") % flashAddress);
    if (ramAddress > kRamMax)
        throw TabrixException(kErrCopyArgs, boost::format("Invalid RAM address: %1%") % ramAddress);
    char size = 0;
    switch (byteCount) {
    case 512:
        size = '3';
        break;
    case 1024:
        size = '4';
        break;
    case 4096:
        size = '6';
        break;
    default:
        throw TabrixException(kErrCopyArgs, "Invalid number of bytes");
    }
    VelaTableComCommand command('u', '1', 0);
    // Layout is five hex digits of flash address, four of RAM address, then the size character.
    // For example, flash 0x2000, RAM 0 and 512 bytes give "0200000003".
    command.setRequestData(toHex(flashAddress, 5) + toHex(ramAddress, 4) + size);
    run(command, kErrCopy, "Can't copy ram to flash: %1%");
}

void VelaTableComFlash::eraseSectors(std::uint16_t start, std::uint16_t end)
{
    checkSectors(start, end, kErrEraseArgs, "Invalid start sector: %1%", "Invalid end sector: %1%");
    VelaTableComCommand command('u', '2', 0);
    command.setRequestData(sectorDigit(start) + sectorDigit(end));
    run(command, kErrErase, "Can't erase sector: %1%");
}

bool VelaTableComFlash::blankCheckSectors(std::uint16_t start, std::uint16_t end, std::uint32_t& value)
{
    checkSectors(start, end, kErrBlankCheckArgs, "Invalid start sector: %1%", "Invalid end sector: %1%");
    VelaTableComCommand command('u', '3', 6);
    command.setRequestData(sectorDigit(start) + sectorDigit(end));
    // Six data characters are expected: the first is the blank result, where '0' means blank, and
    // the next five are a hex number.
    const std::string answer = run(command, kErrBlankCheck, "Can't blank check sector sector: %1%");
    value = hexToUInt32(answer.substr(1, 5));
    return answer[0] == '0';
}

std::uint32_t VelaTableComFlash::readChecksum(std::uint32_t startAddress, std::uint32_t endAddress)
{
    if (startAddress > kFlashEnd)
        throw TabrixException(kErrChecksumArgs, boost::format("Invalid start address: %1%") % startAddress);
    if (endAddress > kFlashEnd)
        throw TabrixException(kErrChecksumArgs, boost::format("Invalid start address: %1%") % endAddress);
    // Both addresses go as five hex digits; the answer is eight hex digits, a full 32-bit value.
    VelaTableComCommand command('u', '7', 8);
    command.setRequestData(toHex(startAddress, 5) + toHex(endAddress, 5));
    return hexToUInt32(run(command, kErrChecksum, "Can't check checksum: %1%"));
}

void VelaTableComFlash::writeToRam(const Bytes& bytes, std::uint32_t ramAddress, int attempts)
{
    if (ramAddress > kRamMax)
        throw TabrixException(kErrRamArgs, boost::format("Invalid start address: %1%") % ramAddress);
    char size = 0;
    if (bytes.size() == 128)
        size = '1';
    else if (bytes.size() == 256)
        size = '2';
    else
        throw TabrixException(kErrRamArgs, "Invalid number of bytes");
    VelaTableComCommand command('u', '9', 0);
    // Layout is four hex digits of RAM address, the size character ('1' for 128 bytes, '2' for
    // 256), then the data as hex. The retry count and the shorter retry delay are set on the
    // command before execute.
    command.setRequestData(toHex(ramAddress, 4) + size + bytesToHex(bytes));
    command.retries = attempts;
    command.retryDelay = kRamWriteRetryDelayMs;
    run(command, kErrRam, "Can't write to ram: %1%");
}

void VelaTableComFlash::unlockBlock(unsigned block)
{
    VelaTableComCommand command('u', 'A', 0);
    command.setRequestData(unlockId(block));
    run(command, kErrUnlock, "Can't unlock: %1%");
}

void VelaTableComFlash::writeFlash(const Bytes& bytes, std::uint32_t flashAddress, int attempts)
{
    if (flashAddress < kFlashStart || flashAddress > kFlashEnd)
        throw TabrixException(kErrWriteFlashArgs, boost::format("Invalid flash address: %1%") % flashAddress);
    // Each copy targets flashAddress plus a multiple of 512, so an aligned start keeps every copy
    // aligned.
    if (flashAddress % kBlockSize != 0)
        throw TabrixException(kErrWriteFlashArgs, "Flash address not on boundary");
    if (bytes.empty())
        throw TabrixException(kErrWriteFlashArgs, "No data to send");
    // last is computed in 64 bits so that address plus length cannot wrap. Sectors are address >>
    // 13, that is 8 KiB each, so 0x2000..0x3FFF is sector 1.
    const std::uint64_t last = std::uint64_t{flashAddress} + bytes.size() - 1;
    if ((flashAddress >> kSectorShift) != (last >> kSectorShift))
        throw TabrixException(kErrWriteFlashArgs, "Data are not in same sector");
    const auto sector = static_cast<std::uint16_t>(flashAddress >> kSectorShift);

    // Each outer pass stages up to two 256-byte pieces at RAM offsets 0 and 256, then prepares the
    // sector again and copies the staged bytes. For example, 1024 bytes take two passes, each
    // writing 256 + 256 bytes to RAM and copying 512 bytes, to flashAddress and then to
    // flashAddress + 512.
    std::size_t offset = 0;
    std::size_t remaining = bytes.size();
    while (remaining > 0) {
        std::uint32_t block = 0;
        for (std::uint32_t ramOffset = 0; ramOffset < kBlockSize && remaining > 0; ramOffset += kRamPiece) {
            const std::size_t n = std::min<std::size_t>(remaining, kRamPiece);
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(offset + ramOffset);
            writeToRam(Bytes(from, from + static_cast<std::ptrdiff_t>(n)), ramOffset, attempts);
            block += static_cast<std::uint32_t>(n);
            remaining -= n;
        }
        prepareSectors(sector, sector);
        // RAM address 0 matches the offsets the pieces were staged at; block is the number of
        // bytes staged in this pass.
        copyRamToFlash(flashAddress + static_cast<std::uint32_t>(offset), 0, block);
        offset += block;
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
