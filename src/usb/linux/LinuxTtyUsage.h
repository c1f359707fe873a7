// Linux: whether a program holds the serial port that the kernel made of a USB interface (a
// terminal program on /dev/ttyUSB0, a modem manager). Detaching the kernel driver would hang that
// program's port up under it, so the libusb device reports the table as in use instead.
// Looks only at sysfs and /proc; both roots can be moved for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class LinuxTtyUsage {
public:
    struct Roots {
        std::filesystem::path sys = "/sys";
        std::filesystem::path proc = "/proc";
        std::filesystem::path dev = "/dev";
    };

    /// The sysfs folder of a USB interface: <sys>/bus/usb/devices/<bus>-<ports>:<configuration>.<interface>.
    static std::filesystem::path interfaceFolder(const Roots& roots, std::uint8_t bus,
                                                 const std::vector<std::uint8_t>& ports, int configuration,
                                                 int interface);

    /// The serial ports the kernel made of the interface: "ttyUSB0" (usb-serial drivers) or
    /// "ttyACM0" (the CDC ACM driver, one level deeper under "tty").
    static std::vector<std::string> portsOf(const std::filesystem::path& interfaceFolder);

    /// True when a process has one of the interface's serial ports open. Only processes whose
    /// file descriptors this user may read are seen (all of them for root): a port held by another
    /// user's program goes unnoticed, and detaching then hangs that program up as before.
    static bool inUse(const Roots& roots, const std::filesystem::path& interfaceFolder);

    /// A process that has a node open: its id, its name (<proc>/<id>/comm) and the node.
    struct Holder {
        int pid = 0;
        std::string name;
        std::filesystem::path node;
    };

    /// The processes that have one of the nodes open, in the order of /proc, seen as inUse sees them.
    static std::vector<Holder> holders(const Roots& roots, const std::vector<std::filesystem::path>& nodes);
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
