// Device paths of tables reached through libusb (DevicePath of the "usb" scheme with the location as
// its rest): "usb#vid_XXXX&pid_YYYY#<bus>-<port chain>",
// e.g. "usb#vid_7ab1&pid_f1a5#1-1.4". A path names the port a device sits on, so it stays
// meaningful after the device has gone, and it carries the IDs where path parsers expect them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

struct UsbDevicePath {
    /// The scheme served by the libusb backend.
    static constexpr const char* kScheme = "usb";
    /// libusb reports at most seven ports between a device and its root hub.
    static constexpr std::size_t kMaxPorts = 7;

    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t bus = 0;
    std::vector<std::uint8_t> ports;

    /// The path text, IDs in lower-case hexadecimal.
    std::string format() const;

    /// Reads a path of the form above, letters in either case. Empty for anything else: another
    /// scheme, missing or extra pieces, IDs that are not four hexadecimal digits, a bus or port
    /// outside 1..255, no ports or more than kMaxPorts.
    static std::optional<UsbDevicePath> parse(const std::string& path);

    bool operator==(const UsbDevicePath&) const = default;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
