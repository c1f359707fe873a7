/*
 * Simulates the table's bridge on top of a TableLink, which is local or reaches a table server
 * over a socket. open claims the shared BusEntry through its inUse flag and builds the link.
 * vendorRequest changes the line settings, the latency timer and the event character that read and
 * write then use. read collects the table's bytes, garbles them when the line settings differ from
 * the table's, and packs them into packets. write sends bytes and blocks until the rest fits into
 * the transmit buffer. Each transfer first calls requirePresent, and every delay is scaled by the
 * link's speed.
 */
#include "sim/bridge/SimBridge.h"

#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimCost.h"
#include "usb/UsbIoStatus.h"
#include "utilities/TabrixException.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

using Kalder::Utilities::Clock;

// lineMatches accepts a baud rate within 3 % of this value.
constexpr double kTableBaud = 57600;

// Baud rate of an FT232-style divisor: 3 MHz over the divisor, whose two top bits of the value
// give an eighth-step fraction; divisors 0 and 1 are the chip's 3 and 2 Mbaud special cases.
double baudOf(std::uint16_t value)
{
    // Indexed by the value's two top bits.
    static constexpr double fractions[4] = {0, 0.5, 0.25, 0.125};
    const unsigned divisor = value & 0x3FFF;
    if (divisor == 0)
        return 3'000'000;
    if (divisor == 1)
        return 2'000'000;
    // Example: value 52 gives 3,000,000 / 52 ≈ 57,692 baud; 0x4000 | 52 adds 0.5, giving 3,000,000
    // / 52.5 ≈ 57,143. Both are within 3 % of the table's rate.
    return 3'000'000 / (divisor + fractions[value >> 14]);
}

[[noreturn]] void removedDevice(std::uint32_t code, const char* operation)
{
    const std::string reason = USB::UsbIoStatus::text(USB::UsbIoStatus::DeviceRemoved);
    // A vendor request failure has its own message form; every other code gets the UsbIo form
    // naming the operation.
    if (code == USB::USBDevice::kErrVendorRequest)
        throw TabrixException(code, "Vendor Request failed: " + reason);
    throw TabrixException(code, boost::format("Error in UsbIo function: \"%1%\" Error: %2%") % operation % reason);
}

} // namespace

SimBridge::SimBridge(std::string path, std::shared_ptr<BusEntry> entry)
    : USBDevice("Tabrix.USB.Device"), mPath(std::move(path)), mEntry(std::move(entry))
{
}

SimBridge::~SimBridge()
{
    close();
}

Duration SimBridge::scaled(Duration nominal) const
{
    // Without a link the timing stays nominal.
    const double speed = mLink ? mLink->speed() : 1.0;
    return SimTiming{speed}.scaled(nominal);
}

void SimBridge::open()
{
    const SimCost::Measure cost;
    // A second open first drops the previous link and claim.
    close();
    if (!mEntry || mEntry->removed)
        throw TabrixException(kErrNotConnected, boost::format("Device not connected '%1%'") % mPath);
    // exchange sets the flag and returns its old value, so a second bridge on the same entry fails
    // without clearing the claim the first one holds.
    if (mEntry->inUse.exchange(true))
        throw TabrixException(kErrInUse, boost::format("Device already open by other process: %1%")
                                             % USB::UsbIoStatus::text(USB::UsbIoStatus::ExclusiveUse));
    try {
        if (mEntry->table) {
            mLink = std::make_unique<LocalTableLink>(mEntry->table);
        } else {
            // The table watch in SimBus probes the server under the same mutex, so a probe and
            // this connection never overlap.
            const std::lock_guard lock(mEntry->linkMutex);
            mLink = std::make_unique<SocketTableLink>(mEntry->endpoint);
        }
    } catch (const SocketTableLink::InUse& e) {
        // The claim is released on every failure so that the table can be opened again.
        mEntry->inUse = false;
        throw TabrixException(kErrInUse, boost::format("Device already open by other process: %1% (%2%)")
                                             % USB::UsbIoStatus::text(USB::UsbIoStatus::ExclusiveUse) % e.what());
    } catch (const std::exception& e) {
        mEntry->inUse = false;
        throw TabrixException(kErrNotConnected, boost::format("Device not connected '%1%' (%2%)") % mPath % e.what());
    }
    // A freshly enumerated bridge: power-up line settings, empty buffers, default latency.
    mReceived.clear();
    mLatencyMs = kDefaultLatencyMs;
    mEventCharacter.reset();
    mBaud = 9600;
    mFormat = 0x0008;
    // The first read's latency deadline counts from the open.
    mLastFlush = Clock::now();
    mOpen = true;
}

void SimBridge::close()
{
    // Repeated calls are harmless; the destructor relies on this.
    if (!mOpen)
        return;
    mOpen = false;
    mLink.reset();
    mEntry->inUse = false;
}

void SimBridge::requirePresent(std::uint32_t code, const char* operation)
{
    if (!mOpen)
        throw TabrixException(kErrNotOpen, "Device not open");
    // removed is set by SimBus::remove; gone is reported by the link itself.
    if (mEntry->removed || mLink->gone())
        removedDevice(code, operation);
}

bool SimBridge::lineMatches() const
{
    // Only the low 14 bits of the format are compared with the power-up format.
    return std::abs(mBaud - kTableBaud) / kTableBaud < 0.03 && (mFormat & 0x3FFF) == 0x0008;
}

std::string SimBridge::garble(const std::string& bytes) const
{
    // Bytes sent at the wrong speed or format arrive as framing errors and noise, never as
    // the start or end of a frame.
    std::string garbled = bytes;
    // Every byte gets its top bit set and is then XORed with a fixed mask.
    for (char& c : garbled)
        c = static_cast<char>((static_cast<unsigned char>(c) | 0x80) ^ 0x2A);
    return garbled;
}

void SimBridge::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                              std::vector<std::uint8_t>& buffer)
{
    const SimCost::Measure cost;
    requirePresent(kErrVendorRequest, "VendorRequest");
    {
        std::lock_guard lock(mEntry->logMutex);
        // Each request is logged before it is applied, including those that stall;
        // SimBus::vendorRequests returns the log.
        mEntry->requests.push_back({request, value, index, deviceToHost});
    }
    const TimePoint now = Clock::now();
    switch (request) {
    case 0: // reset (value 0) and purges (1: receive, 2: transmit)
        // Collecting first lets the receive purge also drop bytes that have arrived on the link
        // but not yet been buffered.
        if (value == 0 || value == 1) {
            mLink->collect(now);
            mReceived.clear();
        }
        if (value == 0 || value == 2)
            mLink->dropUnsent(now);
        return;
    case 1: // modem control
    case 2: // flow control
        return;
    case 3:
        mBaud = baudOf(value);
        return;
    case 4:
        mFormat = value;
        return;
    case 5: // modem status
        // A buffer shorter than two bytes is left untouched.
        if (deviceToHost && buffer.size() >= 2) {
            buffer[0] = kModemStatus;
            buffer[1] = kLineStatus;
        }
        return;
    case 6: // event character: the character in the low byte, bit 8 enables it
        // break leads to the stall at the end.
        if (!mEntry->knowsEventCharacter)
            break;
        if (value & 0x100)
            mEventCharacter = static_cast<char>(value & 0xFF);
        else
            mEventCharacter.reset();
        return;
    case 9:
        if (!mEntry->knowsLatencyTimer)
            break;
        // Only the low byte counts, and 0 becomes 1 ms.
        mLatencyMs = std::max<unsigned>(1, value & 0xFF);
        return;
    case 10:
        if (deviceToHost && !buffer.empty())
            buffer[0] = static_cast<std::uint8_t>(mLatencyMs);
        return;
    default:
        break;
    }
    // The bridge stalls requests it does not know.
    throw TabrixException(kErrVendorRequest,
                          "Vendor Request failed: " + USB::UsbIoStatus::text(USB::UsbIoStatus::EndpointHalted));
}

void SimBridge::read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length)
{
    const SimCost::Measure cost;
    SimCost::countTransfer();
    requirePresent(kErrRead, "ReadSync");
    // The checks come in this order: too long, wrong pipe, shorter than one packet.
    if (length > kMaxTransfer)
        throw TabrixException(kErrRead, boost::format("Too big read (%1%) on pipe %2%") % length % unsigned{pipe});
    if (pipe != kPipeIn)
        throw TabrixException(kErrInvalidPipe, "Invalid pipe");
    if (length < kPacket)
        throw TabrixException(kErrRead, boost::format("Error in UsbIo function: \"ReadSync\" Error: %1%")
                                            % USB::UsbIoStatus::text(USB::UsbIoStatus::DataOverrun));

    // The deadline counts from the last flush, not from this call, so a read that starts after it
    // returns at once with what is buffered.
    const TimePoint deadline = mLastFlush + scaled(std::chrono::milliseconds(mLatencyMs));
    std::uint32_t filled = 0;
    // Each packet is two status bytes followed by up to the payload; a payload of 0 gives a
    // status-only packet.
    const auto packet = [&](std::size_t payload) {
        destination[filled++] = kModemStatus;
        destination[filled++] = kLineStatus;
        std::copy_n(mReceived.begin(), payload, destination + filled);
        filled += static_cast<std::uint32_t>(payload);
        mReceived.erase(0, payload);
    };
    TimePoint now = Clock::now();
    for (;;) {
        const std::string arrived = mLink->collect(now);
        // Bytes are garbled according to the line settings at the moment they are collected.
        mReceived += lineMatches() ? arrived : garble(arrived);
        // The event character sends what the bridge holds at once, without waiting for the timer.
        const bool event = mEventCharacter && mReceived.find(*mEventCharacter) != std::string::npos;
        if (mLink->stalled()) {
            // Not even status packets: the host's own time-out ends the transfer.
            Clock::sleepFor(std::chrono::milliseconds(kBulkTimeoutMs));
            throw TabrixException(kErrRead, boost::format("Read timeout on pipe %1%") % unsigned{pipe});
        }
        // Full packets go at once; the transfer goes on until a short packet ends it.
        while (mReceived.size() >= kPayload && filled + kPacket + 2 <= length)
            packet(kPayload);
        // With length 64, filled + 66 > 64 already holds, so the loop breaks at once and returns a
        // single packet even if nothing has arrived. With length 128 one full packet fits first,
        // and then a last packet of up to 62 bytes.
        if (event || now >= deadline || filled + kPacket + 2 > length || mLink->gone())
            break;
        // Here the buffer holds fewer than kPayload bytes, since otherwise the full packets would
        // have been taken or the loop left. The wait is for the bytes that fill a packet, or the
        // event character, until the deadline.
        now = mLink->waitUntil(now, deadline, kPayload - mReceived.size(), mEventCharacter);
    }
    // Bytes gathered so far are lost when the table has gone.
    if (mEntry->removed || mLink->gone())
        removedDevice(kErrRead, "ReadSync");
    // The last, short packet, possibly status bytes only; it ends the transfer.
    packet(std::min({mReceived.size(), kPayload, static_cast<std::size_t>(length - filled - 2)}));
    mLastFlush = now;
    // The caller learns how many bytes were filled, status bytes included.
    length = filled;
}

void SimBridge::write(std::uint8_t pipe, const std::vector<std::uint8_t>& data)
{
    const SimCost::Measure cost;
    SimCost::countTransfer();
    requirePresent(kErrWrite, "WriteSync");
    if (pipe != kPipeOut)
        throw TabrixException(kErrInvalidPipe, "Invalid pipe");
    const std::string bytes(data.begin(), data.end());
    const TimePoint now = Clock::now();
    // transmit returns the time at which the last byte reaches the table.
    const TimePoint lastArrives = mLink->transmit(lineMatches() ? bytes : garble(bytes), now);
    // The transfer completes once the rest fits into the bridge's transmit buffer.
    const TimePoint accepted = lastArrives - scaled(SimTiming::kByteTime * kTransmitBuffer);
    // A write that fits into the transmit buffer gives accepted ≤ now and returns without
    // sleeping.
    if (accepted > now)
        Clock::sleepFor(accepted - now);
}

std::string SimBridge::serialNumber()
{
    // The serial number is only available while the bridge is open and the table present.
    requirePresent(kErrDescriptor, "GetDeviceDescriptor");
    return mEntry->serialNumber;
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
