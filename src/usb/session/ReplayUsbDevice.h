// The device of a "replay#vid_XXXX&pid_YYYY#<name>" path: a table served from a recording
// (UsbReplay). Replays are plugged under a name into a process-wide list that USBDeviceFactory
// serves for the "replay" scheme and that plug-and-play enumeration lists (ReplayDeviceSource).
// Each open of the path makes a new device over the same replay, so the session runs on.
#pragma once

#include "usb/USBDevice.h"
#include "usb/session/UsbReplay.h"

#include <memory>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class ReplayUsbDevice final : public USBDevice {
public:
    static constexpr const char* kScheme = "replay";

    explicit ReplayUsbDevice(std::shared_ptr<UsbReplay> replay);

    void open() override;
    void close() override;
    void vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index, bool deviceToHost,
                       std::vector<std::uint8_t>& buffer) override;
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override;
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override;
    std::string serialNumber() override;

    /// Plugs a replay in under a name (lower-case letters, digits, '-' and '_') with the table's USB
    /// IDs; returns its path. Throws std::invalid_argument for another name or one plugged already.
    static std::string plug(const std::string& name, std::shared_ptr<UsbReplay> replay);
    /// Pulls a replay out: its path then opens no more. Unknown names are ignored.
    static void unplug(const std::string& name);
    /// The paths of the replays plugged in, in the order of their names.
    static std::vector<std::string> paths();

private:
    std::shared_ptr<UsbReplay> mReplay;
    bool mOpen = false;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
