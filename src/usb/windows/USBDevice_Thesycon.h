// The table's USB device on Windows, over the USBIO kernel driver through its class library: one
// handle for the device and one per bulk pipe, all opened on the device-interface path
// ("\\?\usb#vid_XXXX&pid_YYYY#..."). Every driver status becomes a TabrixException that names the
// driver operation and carries the driver's text. Owned by SerialUSB; used by one thread at a time.
#pragma once

#include "usb/USBDevice.h"
#include "usb/windows/CUsbIoPipe.h"

#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

class USBDevice_Thesycon : public USBDevice {
public:
    static constexpr std::uint8_t kEndpointIn = 0x81;
    static constexpr std::uint8_t kEndpointOut = 0x02;
    static constexpr std::uint8_t kDirectionIn = 0x80;
    /// The request time-out written into the driver's device parameters while opening.
    static constexpr std::uint32_t kRequestTimeoutMs = 2000;
    /// Bytes read for the serial-number string descriptor.
    static constexpr std::uint32_t kStringDescriptorSize = 516;

    /// Stores the path, widened from UTF-8 as enumeration narrowed it, and makes the driver objects; does not
    /// touch the device. system is where the driver is reached (the real Win32 calls by default).
    explicit USBDevice_Thesycon(const std::string& devicePath,
                                std::shared_ptr<UsbIoSystem> system = UsbIoSystem::platform());
    ~USBDevice_Thesycon() override;

    void open() override;
    void close() override;
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

    bool isOpen() const { return mDevice->IsOpen(); }

private:
    void openPipe(std::uint8_t pipe, std::uint8_t direction);
    CUsbIoPipe& selectPipe(std::uint8_t pipe);
    void requireOpen() const;
    void writeChunk(CUsbIoPipe& pipe, const std::uint8_t* data, std::uint32_t size);

    std::string mPath;
    std::wstring mWidePath;
    std::shared_ptr<CUsbIo> mDevice;
    std::shared_ptr<CUsbIoPipe> mPipeIn;
    std::shared_ptr<CUsbIoPipe> mPipeOut;
    // Whether open got past the check for another program holding the device: only then does
    // close reset and unconfigure it.
    bool mOwned = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
