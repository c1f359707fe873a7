// The table's USB device, abstract: open by device path, two bulk pipes, vendor control
// requests, the serial-number string. Backends: libusb for real tables, the simulator's bridge.
// Owned by the SerialUSB channel of one open table; used by one thread at a time.
#pragma once

#include "utilities/Loggable.h"
#include "utilities/TabrixException.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class USBDevice : public Kalder::Utilities::Logging::Loggable {
public:
    /// Largest single bulk transfer, in bytes.
    static constexpr std::uint32_t kMaxTransfer = 0x20000;
    /// Time-out of every bulk read and write.
    static constexpr unsigned kBulkTimeoutMs = 1000;
    /// Pipe numbers: the IN pipe (endpoint 0x81) and the OUT pipe (endpoint 0x02).
    static constexpr std::uint8_t kPipeIn = 1;
    static constexpr std::uint8_t kPipeOut = 2;

    // Error codes of the device layer.
    static constexpr std::uint32_t kErrNotConnected = 0x5001001;
    static constexpr std::uint32_t kErrNotOpen = 0x5001002;
    static constexpr std::uint32_t kErrInUse = 0x5001003;
    static constexpr std::uint32_t kErrVendorRequest = 0x5001005;
    static constexpr std::uint32_t kErrRead = 0x5001006;
    static constexpr std::uint32_t kErrWrite = 0x5001007;
    static constexpr std::uint32_t kErrPipeReset = 0x5001008;
    static constexpr std::uint32_t kErrInvalidPipe = 0x5001009;
    static constexpr std::uint32_t kErrConfiguration = 0x500100A;
    static constexpr std::uint32_t kErrDescriptor = 0x500100E;

    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;
    ~USBDevice() override = default;

    /// Opens and configures the device and both pipes; closes first if open. Throws TabrixException.
    virtual void open() = 0;
    /// Releases the device; never throws; does nothing when closed.
    virtual void close() = 0;
    /// One vendor request to the device. The buffer's size is the data-stage length; for
    /// device-to-host requests (deviceToHost true) the caller sizes it and it is filled, not resized.
    virtual void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                               std::vector<std::uint8_t>& buffer) = 0;
    /// One bulk read of at most length bytes into destination; length then holds the bytes received.
    /// Throws 0x5001006 "Read timeout on pipe %1%" when nothing came within 1000 ms.
    virtual void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) = 0;
    /// Sends all bytes on the pipe, or throws.
    virtual void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) = 0;
    /// The USB serial-number string, empty when the device has none.
    virtual std::string serialNumber() = 0;

    /// The message of read's time-out on the pipe: "Read timeout on pipe %1%".
    static std::string readTimeoutMessage(std::uint8_t pipe);
    /// Whether a failure of read is its time-out rather than a broken transfer or a device gone.
    static bool isReadTimeout(const TabrixException& failure, std::uint8_t pipe);

protected:
    explicit USBDevice(const char* category) : Loggable(category) {}
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
