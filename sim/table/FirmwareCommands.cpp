/*
 * Answers the application firmware's command frames. handle sorts a command by its letters and
 * answers with a NAK frame for whatever it does not know or whose request text is not allowed. It
 * passes c and y commands to extended, but only from firmware 0x0107 on. Every answer is built
 * with encodeAnswer and given the nominal command time. Motors, flags, the c5 value, the
 * measurement counter and the buffer size live in this object and change only through these
 * commands.
 */
#include "sim/table/FirmwareCommands.h"

#include "sim/table/FrameCodec.h"
#include "utilities/HexText.h"

#include <algorithm>
#include <cctype>

namespace Kalder::DeviceDriver::Tabrix::Sim {

using Kalder::Utilities::toHex;

namespace {

// Entries in the y1 data that carry values; the rest of the buffer goes out as zero words.
constexpr unsigned kRecordedEntries = 10;

bool isHex(const std::string& text, std::size_t digits)
{
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

CommandOutcome answer(const std::string& letters, unsigned error, const std::string& data = {})
{
    return CommandOutcome::reply(encodeAnswer(Ack::Result, letters, error, data), SimTiming::kCommand);
}

CommandOutcome nak(const std::string& letters)
{
    return CommandOutcome::reply(encodeAnswer(Ack::Rejected, letters), SimTiming::kCommand);
}

// Sends a signed value as its 16-bit two's-complement pattern, so -100 goes out as 0xFF9C.
std::string word(std::int16_t value)
{
    return toHex(static_cast<std::uint16_t>(value), 4);
}

} // namespace

FirmwareCommands::FirmwareCommands(const TableSettings& settings, std::uint16_t firmwareVersion,
                                   std::uint8_t printVersion)
    : mSettings(settings), mFirmwareVersion(firmwareVersion), mPrintVersion(printVersion)
{
}

// With the defaults (A off, B on) the byte is 0; with A on and B off it is 3.
std::uint8_t FirmwareCommands::flagsByte() const
{
    // Bit 1 is set while flag B is off.
    return static_cast<std::uint8_t>((mFlagA ? 1 : 0) | (mFlagB ? 0 : 2));
}

CommandOutcome FirmwareCommands::handle(const std::string& letters, const std::string& request)
{
    // Reset is the only one-letter command. It is answered with error 0 and restart set, and any
    // request text turns it into a NAK.
    if (letters == "r") {
        if (!request.empty())
            return nak(letters);
        CommandOutcome outcome = answer(letters, 0);
        outcome.restart = true;
        return outcome;
    }
    if (letters.size() != 2)
        return nak(letters);

    const char command = letters[0];
    const char digit = letters[1];
    // The version check comes before anything else, so older firmware refuses every c and y
    // command alike, whatever its request.
    if (command == 'c' || command == 'y') {
        if (mFirmwareVersion < kExtendedFrom)
            return nak(letters);
        return extended(command, digit, request);
    }
    if (!request.empty())
        return nak(letters);

    switch (command) {
    case 'a':
        if (digit == '0') {
            // A start-up fault outranks running motors, which outrank standby; the trailing 00 is
            // a fixed byte.
            const std::uint8_t state = mStartupFault ? kStartupFault : mMotorsOn ? kMotorsOn : kStandby;
            return answer(letters, 0, toHex(state, 2) + toHex(flagsByte(), 2) + "00");
        }
        if (digit == '1')
            return answer(letters, 0,
                          toHex(mSettings.bootloaderVersion, 4) + toHex(mFirmwareVersion, 4) + toHex(mPrintVersion, 2));
        if (digit == '2') {
            std::string data;
            for (std::uint32_t metric : mSettings.metrics)
                data += toHex(metric, 8);
            return answer(letters, 0, data);
        }
        break;
    case 'f':
        // f0 and f1 clear and set flag A, f2 and f3 clear and set flag B, and f4 changes nothing.
        // All five answer with the resulting flags byte.
        if (digit >= '0' && digit <= '4') {
            if (digit == '0' || digit == '1')
                mFlagA = digit == '1';
            else if (digit == '2' || digit == '3')
                mFlagB = digit == '3';
            return answer(letters, 0, toHex(flagsByte(), 2));
        }
        break;
    case 's':
        if (digit == '0' || digit == '1') {
            mMotorsOn = digit == '1';
            return answer(letters, 0);
        }
        break;
    default:
        break;
    }
    return nak(letters);
}

CommandOutcome FirmwareCommands::extended(char command, char digit, const std::string& request)
{
    const std::string letters{command, digit};
    // Only c5 and y2 carry request text; any other extended command that has text is refused.
    const bool takesRequest = (command == 'c' && digit == '5') || (command == 'y' && digit == '2');
    if (!takesRequest && !request.empty())
        return nak(letters);

    if (command == 'c') {
        switch (digit) {
        case '2':
            return answer(letters, 0, "01"); // the measuring head is fitted
        case '3':
            mMeasurement = 0;
            return answer(letters, 0);
        case '4': {
            // A measurement takes its time: accepted at once, the value follows.
            CommandOutcome outcome = CommandOutcome::reply(encodeAnswer(Ack::Accepted, letters), SimTiming::kCommand);
            outcome.result = encodeAnswer(Ack::Result, letters, 0, toHex(mMeasurement, 2));
            outcome.resultDelay = SimTiming::kMeasurement;
            // The counter is a byte, so the reading after 0xFF is 0. It starts at 0x3C, and c3
            // sets it to 0.
            ++mMeasurement;
            return outcome;
        }
        case '5':
            // A request that is not exactly two hex digits is answered with error 3 and the
            // unchanged value.
            if (!isHex(request, 2))
                return answer(letters, 3, toHex(mC5Value, 2));
            // The answer echoes the stored value in its two data characters.
            mC5Value = Kalder::Utilities::hexToBytes(request)[0];
            return answer(letters, 0, toHex(mC5Value, 2));
        case '6':
            return answer(letters, 0, toHex(mC5Value, 2));
        default:
            return nak(letters);
        }
    }

    switch (digit) {
    case '1':
        return answer(letters, 0, entries());
    case '2': {
        if (!isHex(request, 4))
            return answer(letters, 3);
        // Error 1 for size 0 and error 2 above 64, so 0040 is accepted and 0041 is not; a refused
        // size leaves the old one.
        const std::uint16_t size = Kalder::Utilities::hexToUInt16(request);
        if (size == 0)
            return answer(letters, 1);
        if (size > kMaxBufferSize)
            return answer(letters, 2);
        mBufferSize = size;
        return answer(letters, 0);
    }
    case '3':
        return answer(letters, 0, toHex(mBufferSize, 4));
    case '4':
        return answer(letters, 0, toHex(mSettings.wordY4, 4));
    case '5':
        return answer(letters, 0, toHex(mSettings.wordY5, 4));
    default:
        return nak(letters);
    }
}

std::string FirmwareCommands::entries() const
{
    // The buffer holds as many entries as its size; the first kRecordedEntries of them are valid.
    const unsigned total = mBufferSize;
    const unsigned valid = std::min(total, kRecordedEntries);
    std::string data = toHex(static_cast<std::uint16_t>(total), 4) + toHex(static_cast<std::uint16_t>(valid), 4)
                       + toHex(static_cast<std::uint16_t>(kRecordedEntries), 4);
    // With the default size 16 the data is 12 header characters plus 16 words in each series, 140
    // characters in all. Entry 3 reads 11 in the first series and -33 in the second.
    for (unsigned i = 0; i < total; ++i)
        data += word(i < valid ? static_cast<std::int16_t>(i * 37 - 100) : 0);
    for (unsigned i = 0; i < total; ++i)
        data += word(i < valid ? static_cast<std::int16_t>(-static_cast<int>(i) * 11) : 0);
    return data;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
