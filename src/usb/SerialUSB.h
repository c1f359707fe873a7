// The table's USB-to-serial bridge as a plain byte channel: sets up the serial line, strips the
// bridge's two status bytes from every received packet and hands out bytes within a time budget.
// One per open table, owned by the communication manager; used by one thread at a time.
#pragma once

#include "usb/USBDevice.h"
#include "utilities/Loggable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class SerialUSB : public Kalder::Utilities::Logging::Loggable {
public:
    static constexpr std::uint32_t kErrNotEstablished = 0x5002000;
    static constexpr std::uint32_t kErrReadTimeout = 0x5002002;
    static constexpr std::uint32_t kErrShortPacket = 0x5002003;
    static constexpr std::uint32_t kErrLatency = 0x5002004;
    /// The bridge's latency timer after power-up, and the one configure() sets with the event
    /// character: the bridge sends what it holds (or a status packet) at the latest this long after
    /// its last transfer.
    static constexpr unsigned kDefaultLatencyMs = 16;
    /// The timer configure() sets on a bridge that refuses the event character, so that its
    /// answers are not held back for a whole default period.
    static constexpr unsigned kLatencyMs = 1;
    /// Every answer of the table ends with a carriage return and holds none before its end: with it
    /// as the bridge's event character, an answer leaves the bridge the moment it is complete.
    static constexpr char kEventCharacter = '\r';

    SerialUSB();
    ~SerialUSB() override;
    SerialUSB(const SerialUSB&) = delete;
    SerialUSB& operator=(const SerialUSB&) = delete;

    /// Closes, then opens the device of the path (made by USBDeviceFactory). Throws on failure.
    void open(const std::string& devicePath);
    /// Never throws.
    void close();
    /// Reads and drops whatever the bridge has queued, and the bytes buffered here: reads until a
    /// transfer carries no payload (the bridge is empty), at most 10 transfers. A bridge that sends
    /// nothing at all until the read time-out has nothing queued: that ends the purge without a failure.
    void purge();
    /// Sets the bridge's line to 57600 baud, 8N1, buffers purged, then its event character to
    /// kEventCharacter and its latency timer to the default kDefaultLatencyMs. Only a bridge that
    /// refuses the event character gets its latency timer set to kLatencyMs instead; one that
    /// refuses that too keeps its defaults (16 ms, no event character) and works as before. The
    /// trace says which.
    void configure();
    /// Sets the bridge's latency timer (1 to 255 ms); read() counts its time budget in these periods.
    void setLatencyTimer(unsigned milliseconds);
    unsigned latencyTimer() const { return mLatencyMs; }
    /// Makes the bridge send what it holds as soon as it receives this character.
    void setEventCharacter(char character);
    /// The event character the bridge accepted since it was opened, if any.
    std::optional<char> eventCharacter() const { return mEventCharacter; }
    /// Up to count bytes in order of arrival; fewer (possibly none) when the budget of timeoutMs
    /// (at least 80 ms) runs out.
    std::string read(std::uint32_t count, std::uint32_t timeoutMs);
    /// Sends all bytes in one transfer, or throws.
    void write(const std::string& bytes);
    std::string serialNumber();

    bool isOpen() const { return mOpen; }
    const std::string& devicePath() const { return mDevicePath; }

private:
    void fillBuffer(int& attempts, bool noTimeoutFailure);
    void requireOpen() const;
    /// Runs one optional bridge set-up request; false when the bridge refused it and keeps its default.
    template <typename Request>
    bool tryOptionalSetUp(const char* what, Request request);

    std::string mDevicePath;
    std::shared_ptr<USBDevice> mDevice;
    bool mOpen = false;
    std::vector<std::uint8_t> mBuffer;
    std::uint32_t mBufferedCount = 0;
    std::uint32_t mReadOffset = 0;
    unsigned mLatencyMs = kDefaultLatencyMs;
    std::optional<char> mEventCharacter;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
