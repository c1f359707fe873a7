// The bootloader's flash commands: prepare, erase, blank-check, RAM write, RAM-to-flash copy,
// checksum and block unlock, plus writeFlash, which writes a run within one sector in 512-byte
// blocks. Every argument is checked before anything is sent. One per open table.
#pragma once

#include "communication/VelaTableCommunication.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Communication {

class VelaTableComFlash : public VelaTableCommunication {
public:
    static constexpr std::uint32_t kErrPrepareArgs = 0x5002040;
    static constexpr std::uint32_t kErrPrepare = 0x5002041;
    static constexpr std::uint32_t kErrCopyArgs = 0x5002042;
    static constexpr std::uint32_t kErrCopy = 0x5002043;
    static constexpr std::uint32_t kErrEraseArgs = 0x5002044;
    static constexpr std::uint32_t kErrErase = 0x5002045;
    static constexpr std::uint32_t kErrBlankCheckArgs = 0x5002046;
    static constexpr std::uint32_t kErrBlankCheck = 0x5002047;
    static constexpr std::uint32_t kErrChecksumArgs = 0x500204C;
    static constexpr std::uint32_t kErrChecksum = 0x500204D;
    static constexpr std::uint32_t kErrRamArgs = 0x5002050;
    static constexpr std::uint32_t kErrRam = 0x5002051;
    static constexpr std::uint32_t kErrWriteFlashArgs = 0x5002052;
    static constexpr std::uint32_t kErrUnlockArgs = 0x5002053;
    static constexpr std::uint32_t kErrUnlock = 0x5002054;

    /// Sectors that may be prepared, erased and blank-checked (sector 0 holds the bootloader).
    static constexpr std::uint16_t kFirstSector = 1;
    static constexpr std::uint16_t kLastSector = 14;
    static constexpr std::uint32_t kFlashStart = 0x2000;
    static constexpr std::uint32_t kFlashEnd = 0x1DFFF;
    static constexpr std::uint32_t kRamMax = 0x1000;
    static constexpr std::uint32_t kSectorShift = 13;
    static constexpr std::uint32_t kBlockSize = 512;
    static constexpr std::uint32_t kRamPiece = 256;
    static constexpr std::uint32_t kRamWriteRetryDelayMs = 100;

    using Bytes = std::vector<std::uint8_t>;

    using VelaTableCommunication::VelaTableCommunication;

    /// The text of a bootloader status code, e.g. "sector locked (7)".
    static std::string bootloaderErrorText(unsigned status);
    /// The unlock ID of a flash block (0 to 2); throws 0x5002053 "Invalid block" for others.
    static const std::string& unlockId(unsigned block);

    void prepareSectors(std::uint16_t start, std::uint16_t end);
    void copyRamToFlash(std::uint32_t flashAddress, std::uint32_t ramAddress, std::uint32_t byteCount);
    void eraseSectors(std::uint16_t start, std::uint16_t end);
    /// True when the sectors are blank; value receives the answer's five-digit number either way.
    bool blankCheckSectors(std::uint16_t start, std::uint16_t end, std::uint32_t& value);
    std::uint32_t readChecksum(std::uint32_t startAddress, std::uint32_t endAddress);
    /// 128 or 256 bytes into the RAM buffer; a transport failure resends it, attempts times in all.
    void writeToRam(const Bytes& bytes, std::uint32_t ramAddress, int attempts);
    void unlockBlock(unsigned block);
    /// Writes bytes lying in one sector from a 512-aligned address, in 512-byte blocks through
    /// the RAM buffer. Only a length that is a multiple of 512 is written completely; the last
    /// block of any other length fails with "Invalid number of bytes" after the blocks before it.
    void writeFlash(const Bytes& bytes, std::uint32_t flashAddress, int attempts);

private:
    /// Sends the command and returns its data characters; a non-zero status throws failCode with
    /// failFormat filled with the status text.
    std::string run(VelaTableComCommand& command, std::uint32_t failCode, const char* failFormat);
    static void checkSectors(std::uint16_t start, std::uint16_t end, std::uint32_t code, const char* startFormat,
                             const char* endFormat);
};

} // namespace Kalder::DeviceDriver::Tabrix::Communication
