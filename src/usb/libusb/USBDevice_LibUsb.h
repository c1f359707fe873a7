// The table's USB device over libusb-1.0, named by a "usb#vid_XXXX&pid_YYYY#<bus>-<ports>" path.
// Owns its own libusb context while open; every libusb failure becomes a TabrixException whose
// message carries the matching USBIO status text. Used by one thread at a time.
#pragma once

#include "usb/USBDevice.h"
#include "usb/UsbDevicePath.h"

#include <optional>
#include <string>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace Kalder::DeviceDriver::Tabrix::USB {

class USBDevice_LibUsb : public USBDevice {
public:
    /// Control requests may take this long; a bridge that does not answer must not hang the program.
    static constexpr unsigned kControlTimeoutMs = 2000;
    static constexpr std::uint8_t kEndpointIn = 0x81;
    static constexpr std::uint8_t kEndpointOut = 0x02;

    /// Stores the path; does not touch the device. A malformed path fails only at open().
    explicit USBDevice_LibUsb(const std::string& devicePath);
    ~USBDevice_LibUsb() override;

    void open() override;
    void close() override;
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

    bool isOpen() const { return mHandle != nullptr; }

    /// Whether a bulk read that ended with this libusb status and these bytes leaves the pipe
    /// halted: a time-out without data, and a stall (which otherwise makes every later read
    /// return nothing until the device is opened again).
    static bool haltToClear(int status, std::uint32_t received);

private:
    libusb_device* findDevice(libusb_device** list) const;
    void claimInterface();
    bool serialPortHeld() const;
    void checkEndpoints();
    std::uint8_t selectEndpoint(std::uint8_t pipe) const;
    void requireOpen() const;
    void writeChunk(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t size);

    std::string mPath;
    std::optional<UsbDevicePath> mLocation;
    libusb_context* mContext = nullptr;
    libusb_device_handle* mHandle = nullptr;
    bool mInterfaceClaimed = false;
    bool mKernelDriverDetached = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
