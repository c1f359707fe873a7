/*
 * Estimates the least time the table itself needs for an update from the frames it received, using
 * the simulator's timing. Each byte in either direction costs one byte time. Frames before the
 * first reset and after the last cost the firmware's per-command time. Frames in between, and
 * every reset after the first, cost the bootloader's time for that command. Resets and the move
 * into the new firmware are added as restarts.
 */
#include "LineBound.h"

#include "utilities/HexText.h"

#include <algorithm>

using Kalder::DeviceDriver::Tabrix::Sim::SimTiming;

namespace {

unsigned sectorsOf(const std::string& body)
{
    // u0, u2, u3: start and end sector as one hex digit each.
    if (body.size() < 4)
        return 1;
    const unsigned first = Kalder::Utilities::hexToUInt16(body.substr(2, 1));
    const unsigned last = Kalder::Utilities::hexToUInt16(body.substr(3, 1));
    return last >= first ? last - first + 1 : 1;
}

LineBound::Duration bootloaderTime(const std::string& body)
{
    const std::string letters = body.substr(0, 2);
    if (letters == "u2")
        return SimTiming::kErasePerSector * sectorsOf(body);
    if (letters == "u3")
        return SimTiming::kBlankCheckPerSector * sectorsOf(body);
    if (letters == "u9")
        return SimTiming::kRamWrite;
    if (letters == "u1" && body.size() >= 12) {
        const char size = body[11];
        // The size code at index 11 selects the block: '4' gives 1024 bytes, so 4 times the
        // per-256 copy time. Any unknown code counts as 256.
        const unsigned bytes = size == '3' ? 512 : size == '4' ? 1024 : size == '6' ? 4096 : 256;
        return SimTiming::kCopyPer256 * (bytes / 256);
    }
    if (letters == "u7" && body.size() >= 12) {
        const std::uint32_t first = Kalder::Utilities::hexToUInt32(body.substr(2, 5));
        const std::uint32_t last = Kalder::Utilities::hexToUInt32(body.substr(7, 5));
        const std::uint32_t length = last >= first ? last - first + 1 : 0;
        // Two addresses of 5 hex digits each. A range from 0x00000 to 0x03FFF is 0x4000 bytes,
        // which is 2 blocks of 8K. A reversed range has length 0, but still counts as one block.
        return SimTiming::kChecksumPer8K * std::max<std::uint32_t>(1, (length + 0x1FFF) / 0x2000);
    }
    return SimTiming::kBootCommand;
}

} // namespace

LineBound LineBound::of(std::uint64_t bytesToTable, std::uint64_t bytesFromTable,
                        const std::vector<std::string>& frames)
{
    LineBound bound;
    bound.wire = SimTiming::kByteTime * static_cast<Duration::rep>(bytesToTable + bytesFromTable);

    // The firmware runs before the first reset and after the last; the bootloader in between.
    const auto isReset = [](const std::string& body) { return body == "r"; };
    const auto firstReset = std::find_if(frames.begin(), frames.end(), isReset);
    const auto lastReset = std::find_if(frames.rbegin(), frames.rend(), isReset);
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        // lastReset.base() - 1 is the forward iterator to the last reset. For the frames a, r, b,
        // r, c, only b lies strictly between the two resets.
        const bool inBootloader = firstReset != frames.end() && it > firstReset && it < lastReset.base() - 1;
        // The second r in that example is run by the bootloader, so it takes the bootloader's
        // time.
        const bool bootloaderReset = isReset(*it) && it != firstReset;
        bound.processing += inBootloader || bootloaderReset ? bootloaderTime(*it) : SimTiming::kCommand;
        if (isReset(*it))
            bound.restarts += SimTiming::kReset;
    }
    // Into the new firmware: the bootloader listens for a break, then starts the application.
    if (firstReset != frames.end() && lastReset.base() - 1 != firstReset)
        bound.restarts += SimTiming::kBootWindow + SimTiming::kAppStart;
    return bound;
}
