#include "usb/SerialUSB.h"

#include "usb/USBDeviceFactory.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <cstring>

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace {

constexpr std::uint32_t kBufferSize = USBDevice::kMaxTransfer;
// The bridge's packets: two status bytes, then up to 62 payload bytes.
constexpr std::uint32_t kPacketSize = 64;
constexpr std::uint32_t kStatusBytes = 2;
constexpr std::uint32_t kPayloadSize = kPacketSize - kStatusBytes;
// The bridge sends a status packet at least once per latency period, so a read's time budget is
// counted in transfers of one latency period each; the shortest budget is five periods of the
// bridge's default latency.
constexpr std::uint64_t kMinBudgetMs = 5 * SerialUSB::kDefaultLatencyMs;
constexpr int kPurgeAttempts = 10;
constexpr std::uint8_t kEventCharacterRequest = 6;
constexpr std::uint16_t kEventCharacterEnabled = 0x100;
constexpr std::uint8_t kLatencyRequest = 9;
constexpr unsigned kMaxLatencyMs = 255;

struct LineRequest {
    std::uint8_t request;
    std::uint16_t value;
};

// The bridge's vendor requests: reset, purge receive buffer, purge transmit buffer,
// baud divisor 52 of 3 MHz (57600 baud), 8 data bits / no parity / 1 stop bit.
constexpr LineRequest kLineSetUp[] = {{0, 0x0000}, {0, 0x0001}, {0, 0x0002}, {3, 0x0034}, {4, 0x0008}};

} // namespace

SerialUSB::SerialUSB() : Loggable("Tabrix.USB.Serial"), mBuffer(kBufferSize, 0) {}

SerialUSB::~SerialUSB()
{
    close();
}

void SerialUSB::open(const std::string& devicePath)
{
    close();
    mLatencyMs = kDefaultLatencyMs; // a bridge starts with its defaults until told otherwise
    mEventCharacter.reset();
    mDevicePath = devicePath;
    mDevice = USBDeviceFactory::create(devicePath);
    mDevice->open();
    mOpen = true;
}

void SerialUSB::close()
{
    mDevicePath.clear();
    if (mOpen) {
        mOpen = false;
        try {
            mDevice->close();
        } catch (...) { // NOLINT(bugprone-empty-catch): devices do not throw from close; be sure of it
        }
    }
}

void SerialUSB::requireOpen() const
{
    if (!mOpen) {
        throw TabrixException(kErrNotEstablished, "Connection to device not established");
    }
}

void SerialUSB::purge()
{
    if (!mDevice) {
        throw TabrixException(USBDevice::kErrNotOpen, "Device not open");
    }
    // The bridge answers an IN request with all it holds once its latency timer runs out, and with
    // its status bytes alone when it holds nothing: the first transfer without payload shows it
    // empty, and the purge ends there instead of waiting out its whole budget. A bridge that never
    // goes quiet (a table that talks on and on) is read kPurgeAttempts times at most.
    std::uint64_t dropped = 0;
    try {
        for (int attempt = 0; attempt < kPurgeAttempts; ++attempt) {
            std::uint32_t length = kBufferSize;
            mDevice->read(USBDevice::kPipeIn, mBuffer.data(), length);
            length = std::min(length, kBufferSize);
            if (length <= kStatusBytes) {
                break;
            }
            const std::uint32_t packets = (length + kPacketSize - 1) / kPacketSize;
            dropped += length > kStatusBytes * packets ? length - kStatusBytes * packets : 0;
        }
    } catch (const TabrixException& failure) {
        // Some bridges (QEMU's emulated one among them) leave an IN request pending while they hold
        // nothing, instead of sending a status packet: the read then ends in the device's time-out.
        // An empty bridge is exactly what the purge is after, so that is no failure here; a bridge
        // that is really dead still fails the first command that waits for an answer.
        if (!USBDevice::isReadTimeout(failure, USBDevice::kPipeIn)) {
            throw;
        }
    }
    mBufferedCount = 0;
    mReadOffset = 0;
    if (dropped > 0 && Kalder::Utilities::Logging::tracing())
        log((boost::format("purge dropped %1% bytes the bridge held") % dropped).str());
}

void SerialUSB::configure()
{
    requireOpen();
    for (const LineRequest& line : kLineSetUp) {
        std::vector<std::uint8_t> noData;
        mDevice->vendorRequest(line.request, line.value, 0, false, noData);
    }
    // The protocol waits for every answer, and the bridge holds a short answer back until its
    // latency timer runs out: at the default 16 ms that is most of an update's time above the line's.
    // Every answer ends with the event character, which sends it the moment it is complete, so the
    // timer can stay at its default period: the bridge then wakes the host once a period while the
    // table works, not every millisecond. The period is set all the same, since another program
    // (a kernel's serial driver among them) may have left the bridge at a shorter one, and read()
    // counts its budget in periods. Only a bridge that refuses the event character (a clone of one)
    // gets the short timer instead; one that knows neither request carries the line at its defaults.
    if (tryOptionalSetUp("event character", [this] { setEventCharacter(kEventCharacter); })) {
        tryOptionalSetUp("latency timer", [this] { setLatencyTimer(kDefaultLatencyMs); });
    } else {
        tryOptionalSetUp("latency timer", [this] { setLatencyTimer(kLatencyMs); });
    }
    if (Kalder::Utilities::Logging::tracing())
        log((boost::format("line set up: %1%, latency timer %2% ms")
             % (mEventCharacter ? "event character CR" : "no event character") % mLatencyMs)
                .str());
}

template <typename Request>
bool SerialUSB::tryOptionalSetUp(const char* what, Request request)
{
    try {
        request();
        return true;
    } catch (const TabrixException& refused) {
        // Only a refusal of the request itself; any other failure is the device's and passes on.
        if (refused.code() != static_cast<std::int32_t>(USBDevice::kErrVendorRequest))
            throw;
        if (Kalder::Utilities::Logging::tracing())
            log((boost::format("bridge refused the %1% request (%2%): it keeps its default") % what % refused.what())
                    .str());
        return false;
    }
}

void SerialUSB::setEventCharacter(char character)
{
    requireOpen();
    std::vector<std::uint8_t> noData;
    mDevice->vendorRequest(kEventCharacterRequest,
                           static_cast<std::uint16_t>(kEventCharacterEnabled | static_cast<std::uint8_t>(character)), 0,
                           false, noData);
    mEventCharacter = character;
}

void SerialUSB::setLatencyTimer(unsigned milliseconds)
{
    requireOpen();
    if (milliseconds < 1 || milliseconds > kMaxLatencyMs)
        throw TabrixException(kErrLatency, boost::format("Invalid latency timer: %1% ms") % milliseconds);
    std::vector<std::uint8_t> noData;
    mDevice->vendorRequest(kLatencyRequest, static_cast<std::uint16_t>(milliseconds), 0, false, noData);
    mLatencyMs = milliseconds;
}

void SerialUSB::fillBuffer(int& attempts, bool noTimeoutFailure)
{
    mBufferedCount = 0;
    mReadOffset = 0;
    std::uint32_t length = 0;
    bool gotData = false;
    while (attempts > 0) {
        length = kBufferSize;
        mDevice->read(USBDevice::kPipeIn, mBuffer.data(), length);
        // A device must not report more than it was given room for; never trust it beyond the buffer.
        length = std::min(length, kBufferSize);
        if (length > kStatusBytes && (mBuffer[0] & 0x01) != 0) {
            gotData = true;
            break;
        }
        --attempts;
    }
    if (!gotData && length <= kStatusBytes && !noTimeoutFailure) {
        throw TabrixException(kErrReadTimeout, "Timeout during read");
    }

    // Strip each packet's status bytes, moving the payloads together at the front of the buffer.
    const std::uint32_t fullPackets = length / kPacketSize;
    const std::uint32_t rest = length % kPacketSize;
    if (rest == 1) {
        throw TabrixException(kErrShortPacket, "last package contains only one byte");
    }
    std::uint32_t payload = 0;
    for (std::uint32_t i = 0; i < fullPackets; ++i) {
        std::memmove(mBuffer.data() + payload, mBuffer.data() + i * kPacketSize + kStatusBytes, kPayloadSize);
        payload += kPayloadSize;
    }
    if (rest > 1) {
        std::memmove(mBuffer.data() + payload, mBuffer.data() + fullPackets * kPacketSize + kStatusBytes,
                     rest - kStatusBytes);
        payload += rest - kStatusBytes;
    }
    mBufferedCount = payload;
    if (payload > 0 && Kalder::Utilities::Logging::tracing())
        log("< "
            + Kalder::Utilities::Logging::printableBytes(
                std::string_view(reinterpret_cast<const char*>(mBuffer.data()), payload)));
}

std::string SerialUSB::read(std::uint32_t count, std::uint32_t timeoutMs)
{
    requireOpen();
    // One attempt per latency period of the time-out, rounded to nearest, so that a time-out
    // means the same milliseconds at any latency.
    const std::uint64_t period = mLatencyMs;
    const std::uint64_t budgetMs = std::max<std::uint64_t>(timeoutMs, kMinBudgetMs);
    const auto minAttempts = static_cast<int>((kMinBudgetMs + period - 1) / period);
    int attempts = static_cast<int>(std::min<std::uint64_t>((budgetMs + period / 2) / period, INT32_MAX));
    attempts = std::max(attempts, minAttempts);

    std::string result;
    while (true) {
        if (mBufferedCount > 0) {
            const std::uint32_t take = std::min(count - static_cast<std::uint32_t>(result.size()), mBufferedCount);
            result.append(reinterpret_cast<const char*>(mBuffer.data() + mReadOffset), take);
            mReadOffset += take;
            mBufferedCount -= take;
        }
        if (result.size() >= count) {
            break;
        }
        fillBuffer(attempts, true);
        if (attempts <= 0) {
            break;
        }
    }
    return result;
}

void SerialUSB::write(const std::string& bytes)
{
    requireOpen();
    if (Kalder::Utilities::Logging::tracing())
        log("> " + Kalder::Utilities::Logging::printableBytes(bytes));
    mDevice->write(USBDevice::kPipeOut, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::string SerialUSB::serialNumber()
{
    if (!mDevice) {
        throw TabrixException(USBDevice::kErrNotOpen, "Device not open");
    }
    return mDevice->serialNumber();
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
