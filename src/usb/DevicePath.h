// The text of a device path, read and written in one place: "<scheme>#vid_XXXX&pid_YYYY#<rest>",
// where the scheme picks the device's maker (USBDeviceFactory) and the rest names the device within
// it: "usb#vid_7ab1&pid_f1a5#1-1.4" (libusb: bus and ports, UsbDevicePath),
// "\\?\usb#vid_7ab1&pid_f1a5#5&1a2b3c&0&2#{a5dcbf10-...}" (a Windows device interface),
// "sim#vid_1d6b&pid_7ab1#bench" (a simulated table), "replay#vid_...#<name>" (a replayed recording).
// Also the one normal form of a path that the program keys and compares tables by, the one
// comparison of two paths, the scheme as the factory reads it, and the one filter of paths by
// their IDs that every device source applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

struct DevicePath {
    /// What begins a Windows device-interface path, before its scheme.
    static constexpr const char* kWindowsPrefix = "\\\\?\\";
    /// The scheme of the simulator's tables (served by its bus).
    static constexpr const char* kSimulatorScheme = "sim";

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

    /// The form of a path that tables are reported in, keyed and compared by: every ASCII letter in
    /// lower case, nothing else changed (Windows writes a device's path in either case).
    static std::string normalized(std::string path);

    /// Whether two paths name the same table: their normal forms are equal.
    static bool sameTable(std::string_view a, std::string_view b);

    /// The scheme of a path as it is written: the text before its first '#' (the whole path when it
    /// has none), after a leading "\\?\" or "\\.\" of a Windows device-interface path. Unlike parse()
    /// it reads any text; for a path that parse() reads without skipping an empty first piece, it is
    /// the scheme parse() gives.
    static std::string schemeOf(const std::string& path);

    /// Whether the path's scheme is this one, compared in normal form ("SIM#..." is a "sim" path).
    static bool hasScheme(const std::string& path, std::string_view scheme);

    /// The paths whose IDs are exactly these, in their order; paths that do not parse are left out.
    static std::vector<std::string> withIds(const std::vector<std::string>& paths, int vendorId, int productId);

    bool operator==(const DevicePath&) const = default;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
