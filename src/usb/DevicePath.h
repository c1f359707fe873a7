// The text of a device path, read and written in one place: "<scheme>#vid_XXXX&pid_YYYY#<rest>",
// where the scheme picks the device's maker (USBDeviceFactory) and the rest names the device within
// it: "usb#vid_7ab1&pid_f1a5#1-1.4" (libusb: bus and ports, UsbDevicePath),
// "\\?\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{a5dcbf10-...}" (a Windows device interface),
// "sim#vid_1d6b&pid_7ab1#bench" (a simulated table), "replay#vid_...#<name>" (a replayed recording).
// Also the one filter of paths by their IDs that every device source applies.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

struct DevicePath {
    /// What begins a Windows device-interface path, before its scheme.
    static constexpr const char* kWindowsPrefix = "\\\\?\\";

    /// kWindowsPrefix (or its "\\.\" spelling) for a Windows device-interface path, else empty.
    std::string prefix;
    std::string scheme;
    int vendorId = 0;
    int productId = 0;
    /// Everything after the '#' that ends the IDs, as it was; empty when nothing follows them.
    std::string rest;

    /// A path of scheme and rest with the IDs.
    static DevicePath of(std::string scheme, int vendorId, int productId, std::string rest);

    /// The path text, IDs in lower-case hexadecimal of at least four digits; the other pieces as they are.
    std::string format() const;

    /// Reads a path: the scheme is its first non-empty '#' piece, the IDs the second, as
    /// "vid_<hex>&pid_<hex>" in either case with one to eight digits each and values that fit an
    /// int; text after the product ID within its piece (an interface number) is read past. Empty for
    /// anything else. Paths that format() writes read back to the same value.
    static std::optional<DevicePath> parse(const std::string& path);

    /// The paths whose IDs are exactly these, in their order; paths that do not parse are left out.
    static std::vector<std::string> withIds(const std::vector<std::string>& paths, int vendorId, int productId);

    bool operator==(const DevicePath&) const = default;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
