/*
 * Simulates the table bootloader's command set. handle takes a command's letters and request text
 * and answers every command with a status reply built by encodeAnswer, together with a delay from
 * SimTiming. Flash work goes to the FlashModel passed in, while a RAM buffer filled by u9 holds
 * the data that u1 copies into flash. mServiceMode, set by o1 and cleared by o0, is passed to each
 * flash operation. restart refills the RAM with 0xFF and leaves service mode; the r command asks
 * the caller to restart through the outcome's restart flag.
 */
#include "sim/table/BootloaderCommands.h"

#include "sim/table/FrameCodec.h"
#include "utilities/HexText.h"

#include <algorithm>
#include <cctype>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::hexToUInt32;
using Kalder::Utilities::toHex;

namespace {

bool isHex(const std::string& text)
{
    // An empty string counts as hex, so callers check the request's length first.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

unsigned sectorDigit(char c)
{
    // One hex digit, so a sector number is 0 to 15: 'D' gives 13.
    return static_cast<unsigned>(hexToUInt32(std::string(1, c)));
}

} // namespace

BootloaderCommands::BootloaderCommands(FlashModel& flash, const TableSettings& settings)
    : mFlash(flash), mSettings(settings)
{
    // RAM starts with every byte 0xFF, the same state restart puts it back into.
    mRam.fill(0xFF);
}

void BootloaderCommands::restart()
{
    mRam.fill(0xFF);
    mServiceMode = false;
}

CommandOutcome BootloaderCommands::status(const std::string& letters, BootStatus code, Duration delay,
                                          const std::string& data)
{
    // Every answer, success or failure, is an Ack::Result frame carrying the status code and any
    // data.
    return CommandOutcome::reply(encodeAnswer(Ack::Result, letters, static_cast<unsigned>(code), data), delay);
}

CommandOutcome BootloaderCommands::handle(const std::string& letters, const std::string& request, double powerFraction)
{
    if (letters == "r") {
        CommandOutcome outcome = status(letters, BootStatus::Ok, SimTiming::kBootCommand);
        outcome.restart = true;
        return outcome;
    }
    if (letters.size() == 2 && letters[0] == 'u')
        return flashCommand(letters[1], request, powerFraction);
    if (letters == "a0" && request.empty()) // bit 7: bootloader running; status 0: not in standby
        return status(letters, BootStatus::Ok, SimTiming::kBootCommand, "800000");
    if (letters == "a1" && request.empty())
        return status(letters, BootStatus::Ok, SimTiming::kBootCommand,
                      toHex(mSettings.bootloaderVersion, 4) + "0000" + "00");
    // o0 and o1 set service mode off and on; any other digit answers Interval and leaves the mode
    // unchanged.
    if (letters.size() == 2 && letters[0] == 'o' && request.empty()) {
        if (letters[1] != '0' && letters[1] != '1')
            return status(letters, BootStatus::Interval, SimTiming::kBootCommand);
        mServiceMode = letters[1] == '1';
        return status(letters, BootStatus::Ok, SimTiming::kBootCommand);
    }
    // Reached by unknown letters and by a0 or a1 sent with a request.
    return status(letters, BootStatus::UnknownCommand, SimTiming::kBootCommand);
}

CommandOutcome BootloaderCommands::flashCommand(char digit, const std::string& request, double powerFraction)
{
    const std::string letters{'u', digit};
    // True unless the request has exactly the expected number of hex digits.
    const auto lengthError = [&](std::size_t expected) { return request.size() != expected || !isHex(request); };

    switch (digit) {
    case '0':
    case '2': {
        if (lengthError(2))
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand);
        // "4D" selects sectors 4 to 13. Whether the range is valid is left to FlashModel.
        const unsigned first = sectorDigit(request[0]);
        const unsigned last = sectorDigit(request[1]);
        if (digit == '0')
            return status(letters, mFlash.prepare(first, last, mServiceMode), SimTiming::kBootCommand);
        const BootStatus result = mFlash.erase(first, last, mServiceMode, powerFraction);
        // The erase delay scales with the sector count, so "4D" costs 10 times kErasePerSector; a
        // reversed range is charged as one sector.
        const unsigned sectors = last >= first ? last - first + 1 : 1;
        CommandOutcome outcome = status(letters, result, SimTiming::kErasePerSector * sectors);
        outcome.flashChanged = result == BootStatus::Ok;
        return outcome;
    }
    case '3': {
        if (lengthError(2))
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand, "000000");
        const unsigned first = sectorDigit(request[0]);
        const unsigned last = sectorDigit(request[1]);
        bool blank = false;
        std::uint32_t dirty = 0;
        const BootStatus result = mFlash.blankCheck(first, last, blank, dirty);
        // The data is the blank flag, "0" when blank and "1" otherwise, followed by dirty as five
        // hex digits. Any failure answers six zeros.
        const std::string data = result == BootStatus::Ok ? (blank ? "0" : "1") + toHex(dirty, 5) : "000000";
        const unsigned sectors = last >= first ? last - first + 1 : 1;
        return status(letters, result, SimTiming::kBlankCheckPerSector * sectors, data);
    }
    case '1': {
        if (lengthError(10))
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand);
        // The request is a 5-digit flash address, a 4-digit RAM address and a size code:
        // "0800000003" copies 512 bytes from RAM 0x0000 to flash 0x08000.
        const std::uint32_t flashAddress = hexToUInt32(request.substr(0, 5));
        const std::uint32_t ramAddress = hexToUInt32(request.substr(5, 4));
        const char sizeCode = request[9];
        const std::uint32_t size = sizeCode == '3' ? 512 : sizeCode == '4' ? 1024 : sizeCode == '6' ? 4096 : 0;
        // The size and range check comes before the alignment check, so a request failing both
        // answers DestinationOrSize.
        if (size == 0 || ramAddress + size > kRamSize)
            return status(letters, BootStatus::DestinationOrSize, SimTiming::kBootCommand);
        if (ramAddress % 4 != 0 || flashAddress % 512 != 0)
            return status(letters, BootStatus::AddressAlignment, SimTiming::kBootCommand);
        const BootStatus result =
            mFlash.copy(flashAddress, std::span(mRam).subspan(ramAddress, size), mServiceMode, powerFraction);
        // The delay counts 256-byte blocks: 4096 bytes take 16 times kCopyPer256.
        CommandOutcome outcome = status(letters, result, SimTiming::kCopyPer256 * (size / 256));
        outcome.flashChanged = result == BootStatus::Ok;
        return outcome;
    }
    case '7': {
        if (lengthError(10))
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand, "00000000");
        std::uint32_t sum = 0;
        const std::uint32_t first = hexToUInt32(request.substr(0, 5));
        const std::uint32_t last = hexToUInt32(request.substr(5, 5));
        const BootStatus result = mFlash.checksum(first, last, sum);
        // first and last are inclusive, so 0x08000 to 0x1BFFF gives length 0x14000. The delay
        // counts started sectors, at least one.
        const std::uint32_t length = last >= first ? last - first + 1 : 0;
        return status(
            letters, result,
            SimTiming::kChecksumPer8K
                * std::max<std::uint32_t>(1, (length + FlashModel::kSectorSize - 1) / FlashModel::kSectorSize),
            toHex(result == BootStatus::Ok ? sum : 0u, 8));
    }
    case '9': {
        // The request is a 4-digit RAM address, size code 1 (128 bytes) or 2 (256 bytes), then two
        // hex digits per byte; 128 bytes need exactly 261 characters.
        if (request.size() < 5 || !isHex(request))
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand);
        const std::uint32_t ramAddress = hexToUInt32(request.substr(0, 4));
        const char sizeCode = request[4];
        const std::uint32_t size = sizeCode == '1' ? 128 : sizeCode == '2' ? 256 : 0;
        if (size == 0)
            return status(letters, BootStatus::DestinationOrSize, SimTiming::kBootCommand);
        if (request.size() != 5 + 2 * size)
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand);
        if (ramAddress + size > kRamSize)
            return status(letters, BootStatus::DestinationOrSize, SimTiming::kBootCommand);
        if (ramAddress % 4 != 0)
            return status(letters, BootStatus::AddressAlignment, SimTiming::kBootCommand);
        const auto bytes = Kalder::Utilities::hexToBytes(request.substr(5));
        // Only RAM changes here; flash changes when a later u1 copies the RAM out.
        std::copy(bytes.begin(), bytes.end(), mRam.begin() + ramAddress);
        return status(letters, BootStatus::Ok, SimTiming::kRamWrite);
    }
    case 'A':
        // Exactly six characters are passed to unlock unchecked; unlike the other u commands, no
        // hex check is made here.
        if (request.size() != 6)
            return status(letters, BootStatus::CommandLength, SimTiming::kBootCommand);
        return status(letters, mFlash.unlock(request), SimTiming::kBootCommand);
    default:
        return status(letters, BootStatus::UnknownCommand, SimTiming::kBootCommand);
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
