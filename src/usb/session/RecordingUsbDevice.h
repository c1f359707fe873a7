// A USBDevice that passes every call on to the device it wraps, unchanged, and writes each call
// with its bytes, outcome and duration to a UsbRecorder. Made by the recorder's factory decorator;
// owned like any device by the SerialUSB channel; used by one thread at a time.
#pragma once

#include "usb/USBDevice.h"
#include "usb/session/UsbRecorder.h"

#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

class RecordingUsbDevice final : public USBDevice {
public:
    RecordingUsbDevice(std::shared_ptr<USBDevice> device, std::string path, std::shared_ptr<UsbRecorder> recorder);

    void open() override;
    void close() override;
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

private:
    /// Runs call; writes the exchange (with the failure, if call throws) and lets any exception pass.
    template <typename Call, typename Done>
    void recorded(UsbExchange exchange, Call&& call, Done&& done);

    std::shared_ptr<USBDevice> mDevice;
    std::string mPath;
    std::shared_ptr<UsbRecorder> mRecorder;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
