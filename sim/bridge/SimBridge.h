// The table's USB-to-serial bridge, simulated: a USBDevice that applies the bridge's vendor
// requests (reset, purges, baud-rate divisor, data format, event character, latency timer), hands
// the table's bytes to the host in packets of at most 64 bytes behind two status bytes (at once
// when the event character arrives, else when the latency timer runs out), and passes the host's
// bytes on to the table at line speed. A bridge whose table's settings say so stalls the event
// character or the latency timer request, as a clone may, and keeps its default. It waits for the
// table's bytes without polling, and charges what it costs to SimCost. Made by the virtual bus for a
// "sim#" path; owned by the product's SerialUSB; used by one thread at a time.
#pragma once

#include "sim/bridge/TableLink.h"
#include "sim/table/SimTiming.h"
#include "usb/USBDevice.h"

#include <memory>
#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

struct BusEntry;

class SimBridge final : public USB::USBDevice {
public:
    static constexpr std::uint8_t kModemStatus = 0x31; ///< bit 0 set, CTS and DSR
    static constexpr std::uint8_t kLineStatus = 0x60;  ///< transmitter empty
    static constexpr std::size_t kPacket = 64;
    static constexpr std::size_t kPayload = 62;
    static constexpr std::size_t kTransmitBuffer = 256;
    static constexpr unsigned kDefaultLatencyMs = 16;

    /// entry is null for a path that names no table on the bus.
    SimBridge(std::string path, std::shared_ptr<BusEntry> entry);
    ~SimBridge() override;

    void open() override;
    void close() override;
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

private:
    void requirePresent(std::uint32_t code, const char* operation);
    bool lineMatches() const;
    std::string garble(const std::string& bytes) const;
    Duration scaled(Duration nominal) const;

    std::string mPath;
    std::shared_ptr<BusEntry> mEntry;
    std::unique_ptr<TableLink> mLink;
    bool mOpen = false;
    std::string mReceived; // the bridge's receive buffer: table bytes not yet sent to the host
    TimePoint mLastFlush{};
    unsigned mLatencyMs = kDefaultLatencyMs;
    std::optional<char> mEventCharacter; // none after power-up
    double mBaud = 9600;                 // the bridge's power-up line: 9600 baud, 8N1
    std::uint16_t mFormat = 0x0008;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
