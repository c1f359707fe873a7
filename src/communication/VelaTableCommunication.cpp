#include "communication/VelaTableCommunication.h"

#include "configuration/Properties.h"
#include "usb/SerialUSB.h"
#include "utilities/Clock.h"
#include "utilities/HexText.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

namespace Kalder::DeviceDriver::Tabrix::Communication {

using Kalder::Utilities::Clock;

namespace {

// Restores one timeout of the record however the read loop ends.
class TimeoutRestorer {
public:
    using Setter = void (VelaTableComCommand::*)(std::uint32_t);
    TimeoutRestorer(VelaTableComCommand& command, Setter setter, std::uint32_t value)
        : mCommand(command), mSetter(setter), mValue(value)
    {
    }
    ~TimeoutRestorer() { (mCommand.*mSetter)(mValue); }
    TimeoutRestorer(const TimeoutRestorer&) = delete;
    TimeoutRestorer& operator=(const TimeoutRestorer&) = delete;

private:
    VelaTableComCommand& mCommand;
    Setter mSetter;
    std::uint32_t mValue;
};

// The shortest read the channel makes: five status packets at the bridge's default latency.
constexpr std::uint32_t kShortestLookMs = 5 * SerialUSB::kDefaultLatencyMs;

// What is left of a timeout after a failed attempt. Once the attempts have used it up, the later
// attempts still get a short look at the channel rather than none.
std::uint32_t shrink(std::uint32_t current, std::uint64_t elapsedMs, std::uint32_t remembered)
{
    const std::uint32_t rest = current - static_cast<std::uint32_t>(elapsedMs);
    if (elapsedMs > current || rest > remembered)
        return std::min<std::uint32_t>(10, remembered);
    return rest;
}

std::uint8_t checksumOfBytes(const std::string& text)
{
    std::uint8_t sum = 0;
    for (char c : text)
        sum = static_cast<std::uint8_t>(sum - static_cast<std::uint8_t>(c));
    return sum;
}

// "0"-"9" give 0 to 9, letters of either case 10 to 35, anything else -1.
int errorDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

} // namespace

VelaTableCommunication::VelaTableCommunication(const std::shared_ptr<SerialUSB>& serial,
                                               std::shared_ptr<Properties> properties)
    : mSerial(serial), mProperties(std::move(properties))
{
}

VelaTableCommunication::~VelaTableCommunication() = default;

void throwConnectionGone()
{
    throw TabrixException(VelaTableCommunication::kErrNotEstablished, "Connection to device not established");
}

std::string VelaTableCommunication::checksumOf(const std::string& text)
{
    return Kalder::Utilities::toHex(checksumOfBytes(text), 2);
}

std::string VelaTableCommunication::buildFrame(const VelaTableComCommand& command)
{
    std::string frame(1, ';');
    frame += command.code1;
    if (command.hasCode2())
        frame += command.code2;
    frame.append(command.requestData.begin(), command.requestData.end());
    frame += checksumOf(frame);
    frame += '\r';
    return frame;
}

void VelaTableCommunication::requireExtended(std::uint32_t code, char code1, char code2) const
{
    if (!mProperties->get<bool>(kExtendedKey))
        throw TabrixException(code, boost::format("%1%%2% not supported") % code1 % code2);
}

void VelaTableCommunication::execute(VelaTableComCommand& command)
{
    for (;;) {
        try {
            transmit(command);
            if (command.acknowledge == Acknowledge::Accepted)
                receiveAnswer(command);
            return;
        } catch (const TabrixException&) {
            if (command.retries > std::numeric_limits<std::int32_t>::min())
                --command.retries;
            if (command.retries <= 0)
                throw;
        }
        Clock::sleepFor(std::chrono::milliseconds(command.retryDelay));
    }
}

void VelaTableCommunication::transmit(VelaTableComCommand& command)
{
    mSerial->write(buildFrame(command));
    receiveAnswer(command);
    switch (command.acknowledge) {
    case Acknowledge::Accepted:
    case Acknowledge::Result:
        return;
    case Acknowledge::Rejected:
        throw TabrixException(kErrRejected, "Invalid command (NAK)");
    case Acknowledge::Busy:
        throw TabrixException(kErrBusy, "Device busy");
    default:
        throw TabrixException(kErrUnknownAcknowledge, "Unknown acknowledge");
    }
}

void VelaTableCommunication::receiveAnswer(VelaTableComCommand& command)
{
    const std::uint32_t readTimeout = command.readTimeout;
    const std::uint32_t resultTimeout = command.resultTimeout;
    const TimeoutRestorer restoreRead(command, &VelaTableComCommand::setReadTimeout, readTimeout);
    const TimeoutRestorer restoreResult(command, &VelaTableComCommand::setResultTimeout, resultTimeout);

    // A failed attempt reads on from where the channel stands; the command is not sent again.
    // All attempts together stay within the timeouts the record came with.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const Clock::TimePoint start = Clock::now();
        try {
            readAnswer(command);
            return;
        } catch (const TabrixException&) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            const std::uint64_t elapsedMs = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
            command.readTimeout = shrink(command.readTimeout, elapsedMs, readTimeout);
            command.resultTimeout = shrink(command.resultTimeout, elapsedMs, resultTimeout);
        }
    }
}

std::string VelaTableCommunication::readChars(std::uint32_t count, std::uint32_t timeoutMs)
{
    std::string chars = mSerial->read(count, timeoutMs);
    if (chars.size() < count)
        throw TabrixException(kErrReadTimeout, "Read timeout");
    return chars;
}

std::string VelaTableCommunication::readCharsBefore(std::uint32_t count, std::uint32_t timeoutMs,
                                                    Clock::TimePoint deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        throw TabrixException(kErrReadTimeout, "Read timeout");
    return readChars(count, static_cast<std::uint32_t>(std::min<long long>(timeoutMs, left)));
}

void VelaTableCommunication::readAnswer(VelaTableComCommand& command)
{
    const bool twoChars = command.hasCode2();
    const std::uint32_t windowTimeout =
        command.acknowledge == Acknowledge::Accepted ? command.resultTimeout : command.readTimeout;
    // A line that keeps sending must not hold the attempt for ever: it reads no more characters
    // than the longest answer (":", acknowledge, echo, error digit, data, checksum, CR) plus some
    // stray ones, and each stage that reads character by character ends with its own time-out.
    const std::size_t longest = (twoChars ? 8 : 7) + std::size_t{command.expectedLength};
    const std::size_t limit = longest + kAnswerSlack;
    // A stage whose time-out earlier attempts used up still gets the channel's shortest look, so
    // that characters already received are taken.
    const auto after = [](std::uint32_t ms) {
        return Clock::now() + std::chrono::milliseconds(std::max<std::uint32_t>(ms, kShortestLookMs));
    };

    std::string frame = readChars(twoChars ? 7 : 6, windowTimeout);
    std::size_t consumed = frame.size();
    const Clock::TimePoint searchDeadline = after(windowTimeout);

    // Stale characters in front of the answer are dropped one by one.
    while (frame.front() != ':') {
        frame.erase(0, 1);
        try {
            if (consumed >= limit)
                throw TabrixException(kErrReadTimeout, "Read timeout");
            frame += readCharsBefore(1, windowTimeout, searchDeadline);
            ++consumed;
        } catch (const TabrixException&) {
            throw TabrixException(kErrFrame, "Missing ':'");
        }
    }

    const Acknowledge kind = acknowledgeOf(frame[1]);
    if (kind == Acknowledge::Invalid)
        throw TabrixException(kErrFrame, "No valid acknowledge");
    if (frame[2] != command.code1 || (twoChars && frame[3] != command.code2))
        throw TabrixException(kErrFrame, "Not matching acknowledge");
    const std::size_t payload = twoChars ? 4 : 3;

    if (kind == Acknowledge::Result) {
        // The rest of the error digit and data. A table may refuse a command with its status
        // alone, without the data field; data are hex digits, so a carriage return ends the frame.
        const Clock::TimePoint dataDeadline = after(command.resultTimeout);
        for (std::uint32_t i = 0; i <= command.expectedLength; ++i) {
            const std::string c = readCharsBefore(1, command.resultTimeout, dataDeadline);
            frame += c;
            ++consumed;
            if (c.front() == '\r')
                break;
        }
    }

    const Clock::TimePoint closingDeadline = after(command.readTimeout);
    while (frame.back() != '\r') {
        try {
            if (consumed >= limit)
                throw TabrixException(kErrReadTimeout, "Read timeout");
            frame += readCharsBefore(1, command.readTimeout, closingDeadline);
            ++consumed;
        } catch (const TabrixException&) {
            throw TabrixException(kErrFrame, "Missing CR");
        }
    }

    if (!checksumValid(frame.substr(0, frame.size() - 1)))
        throw TabrixException(kErrChecksum, "Checksum not valid");

    // Between the echo and the three closing characters: the error digit, then the data.
    const std::size_t dataEnd = frame.size() - 3;
    if (dataEnd > payload) {
        const char digit = frame[payload];
        const int value = errorDigitValue(digit);
        if (value < 0)
            throw TabrixException(kErrFrame, boost::format("Invalid error byte (%1%)") % digit);
        if (command.expectedLength != 0) {
            // Only data characters: a frame shorter than expected yields fewer, never its checksum.
            const std::size_t available = dataEnd - (payload + 1);
            const std::size_t taken = std::min<std::size_t>(command.expectedLength, available);
            command.responseData.assign(frame.begin() + static_cast<std::ptrdiff_t>(payload + 1),
                                        frame.begin() + static_cast<std::ptrdiff_t>(payload + 1 + taken));
        }
        command.errorCode = static_cast<std::uint8_t>(value);
    }
    command.acknowledge = kind;
}

bool VelaTableCommunication::checksumValid(const std::string& frame)
{
    if (frame.size() < 2)
        return false;
    const std::string digits = frame.substr(frame.size() - 2);
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return checksumOfBytes(frame.substr(0, frame.size() - 2))
           == static_cast<std::uint8_t>(Kalder::Utilities::hexToUInt16(digits));
}

Acknowledge VelaTableCommunication::acknowledgeOf(char c)
{
    switch (c) {
    case '!':
        return Acknowledge::Accepted;
    case '&':
        return Acknowledge::Rejected;
    case '#':
        return Acknowledge::Busy;
    case '$':
        return Acknowledge::Result;
    default:
        return Acknowledge::Invalid;
    }
}

} // namespace Kalder::DeviceDriver::Tabrix::Communication
