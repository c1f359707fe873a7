#include "FuzzTargets.h"

#include "communication/VelaTableCommunication.h"
#include "configuration/Properties.h"
#include "configuration/PropertyText.h"
#include "firmware/FirmwareParser.h"
#include "usb/SerialUSB.h"
#include "usb/USBDevice.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace TabrixFuzz {

namespace {

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A bridge that hands out prepared transfers, then status packets only; each read costs one
// latency period of virtual time, as a real bridge's do. Counts its reads.
class PlayedBridge : public USBDevice {
public:
    explicit PlayedBridge(std::deque<std::vector<std::uint8_t>> transfers)
        : USBDevice("Tabrix.Fuzz.Bridge"), mTransfers(std::move(transfers))
    {
    }
    void open() override {}
    void close() override {}
    void vendorRequest(std::uint8_t, std::uint16_t, std::uint16_t, bool, std::vector<std::uint8_t>&) override {}
    void read(std::uint8_t, std::uint8_t* destination, std::uint32_t& length) override
    {
        ++reads;
        Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(16));
        std::vector<std::uint8_t> transfer{0x31, 0x60};
        if (!mTransfers.empty()) {
            transfer = std::move(mTransfers.front());
            mTransfers.pop_front();
        }
        length = static_cast<std::uint32_t>(std::min<std::size_t>(transfer.size(), length));
        if (length > 0)
            std::memcpy(destination, transfer.data(), length);
    }
    void write(std::uint8_t, const std::vector<std::uint8_t>&) override {}
    std::string serialNumber() override { return "1"; }

    std::size_t reads = 0;

private:
    std::deque<std::vector<std::uint8_t>> mTransfers;
};

// Cuts the input into transfers: each starts with a length byte, then that many bytes.
std::deque<std::vector<std::uint8_t>> transfersOf(const std::uint8_t* data, std::size_t size)
{
    std::deque<std::vector<std::uint8_t>> transfers;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        transfers.emplace_back(data + at + 1, data + at + 1 + length);
        at += 1 + length;
    }
    return transfers;
}

// Opens a channel on the device through a scheme of its own for the time of one input.
class Channel {
public:
    explicit Channel(std::shared_ptr<USBDevice> device)
    {
        using Factory = Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;
        Factory::registerScheme("fuzz", [device](const std::string&) { return device; });
        serial->open("fuzz#bridge");
    }
    ~Channel() { Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::registerScheme("fuzz", {}); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::SerialUSB> serial =
        std::make_shared<Kalder::DeviceDriver::Tabrix::USB::SerialUSB>();
};

template <typename T>
void roundTrip(const std::string& text)
{
    using namespace Kalder::DeviceDriver::Tabrix::Utilities::Configuration;
    T value{};
    try {
        value = fromText<T>(text);
    } catch (const boost::bad_lexical_cast&) {
        return;
    } catch (const TabrixException&) {
        return;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value))
            return;
    }
    if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
        require(text.find('-') == std::string::npos);
    const std::string again = toText(value);
    // The text form keeps enough digits for a floating-point value to read back exactly.
    require(fromText<T>(again) == value);
}

} // namespace

void firmwareParser(const std::uint8_t* data, std::size_t size)
{
    using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;
    FirmwareParser parser(std::string(reinterpret_cast<const char*>(data), size));
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    try {
        while (parser.nextDataRecord(address, buffer, count))
            require(count <= buffer.size());
    } catch (const TabrixException& e) {
        require(e.code() == FirmwareParser::kFormatError);
    }
}

void answerReader(const std::uint8_t* data, std::size_t size)
{
    using namespace Kalder::DeviceDriver::Tabrix::Communication;
    if (size < 3)
        return;
    // Only this thread sleeps on the clock: it need not hand the processor on at each sleep.
    Kalder::Utilities::VirtualClock clock(Kalder::Utilities::VirtualClock::Sleepers::One);
    const Kalder::Utilities::ScopedClock scoped(clock);
    auto bridge = std::make_shared<PlayedBridge>(transfersOf(data + 3, size - 3));
    Channel channel(bridge);
    VelaTableCommunication line(
        channel.serial,
        std::make_shared<Kalder::DeviceDriver::Tabrix::Utilities::Configuration::Properties>(nullptr, "Fuzz"));

    // The command: its characters and the data length it expects come from the input.
    static constexpr std::array<std::array<char, 2>, 8> kCodes = {
        {{'r', ' '}, {'a', '0'}, {'a', '1'}, {'a', '2'}, {'u', '2'}, {'u', '3'}, {'u', '7'}, {'y', '1'}}};
    const auto& code = kCodes[data[0] % kCodes.size()];
    VelaTableComCommand command(code[0], code[1], data[1] % 64);
    command.retries = data[2] % 3;
    command.retryDelay = 10;
    const auto start = clock.currentTime();
    try {
        line.execute(command);
        require(command.acknowledge != Acknowledge::Invalid);
        require(command.responseData.size() <= command.expectedLength);
    } catch (const TabrixException& e) {
        require((e.code() & 0xFFFFF000) == 0x5002000);
    }
    require(command.readTimeout == 2000 && command.resultTimeout == 2000);
    // However the line behaves, a command ends: a few time-outs' worth per attempt of each try.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.currentTime() - start).count();
    require(elapsed <= 2 * 2 * VelaTableCommunication::kReadAttempts * 9000);
}

void serialStatusPackets(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    // Only this thread sleeps on the clock: it need not hand the processor on at each sleep.
    Kalder::Utilities::VirtualClock clock(Kalder::Utilities::VirtualClock::Sleepers::One);
    const Kalder::Utilities::ScopedClock scoped(clock);
    // Every transfer carries data (status byte 0x31); its packets follow the bridge's framing.
    std::deque<std::vector<std::uint8_t>> transfers;
    std::vector<std::uint8_t> expected;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at] % 200, size - at - 1);
        std::vector<std::uint8_t> transfer;
        for (std::size_t i = 0; i < length; ++i) {
            if (transfer.size() % 64 == 0) {
                transfer.push_back(0x31);
                transfer.push_back(0x60);
            }
            transfer.push_back(data[at + 1 + i]);
            expected.push_back(data[at + 1 + i]);
        }
        if (transfer.empty())
            transfer = {0x31, 0x60};
        transfers.push_back(std::move(transfer));
        at += 1 + length;
    }
    auto bridge = std::make_shared<PlayedBridge>(std::move(transfers));
    Channel channel(bridge);
    std::vector<std::uint8_t> got;
    const std::uint32_t chunk = 1 + data[0] % 80;
    try {
        for (int round = 0; round < 1000 && got.size() < expected.size(); ++round) {
            const std::string part = channel.serial->read(chunk, 0);
            require(part.size() <= chunk);
            got.insert(got.end(), part.begin(), part.end());
            if (part.empty())
                break;
        }
    } catch (const TabrixException&) {
        // The framing above never leaves a one-byte packet, the one failure stripping knows.
        std::abort();
    }
    require(got.size() <= expected.size() && std::equal(got.begin(), got.end(), expected.begin()));
}

void propertyText(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    roundTrip<int>(text);
    roundTrip<unsigned int>(text);
    roundTrip<short>(text);
    roundTrip<unsigned short>(text);
    roundTrip<long long>(text);
    roundTrip<bool>(text);
    roundTrip<double>(text);
    roundTrip<std::string>(text);
}

} // namespace TabrixFuzz
