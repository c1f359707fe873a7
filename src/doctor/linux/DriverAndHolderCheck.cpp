/*
 * Builds two findings about who has a present table's bridge on Linux. kernelDriverFinding reads
 * the driver link of the table's interface folder in sysfs and the tty ports listed under it.
 * portHolderFinding gathers those same ports plus the device node, mapped under the SystemRoot,
 * and reports every process LinuxTtyUsage::holders returns for them. Both derive the interface
 * folder the same way and only read the system.
 */
#include "doctor/linux/DriverAndHolderCheck.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

DoctorFinding kernelDriverFinding(const TableDevice& device)
{
    const std::string interfaceName = device.interfaceName();
    // The interface folder sits beside the device's own sysfs folder, so it is built from the
    // device folder's parent plus the interface name.
    const fs::path interface = device.sysFolder.parent_path() / interfaceName;
    std::error_code error;
    // On failure read_symlink sets error and returns an empty path, so driver is empty too; both
    // cases are treated alike below.
    const std::string driver = fs::read_symlink(interface / "driver", error).filename().string();
    std::vector<std::string> ports;
    for (const std::string& port : LinuxTtyUsage::portsOf(interface))
        ports.push_back("/dev/" + port);
    DoctorFinding finding{"kernel-driver", Level::Ok, "", ""};
    // An interface with no driver, or an unreadable link, stays Ok: nothing is holding the
    // interface.
    if (error || driver.empty()) {
        finding.seen = "No kernel driver is bound to the interface " + interfaceName + ".";
    } else if (driver == "usbfs") {
        finding.level = Level::Problem;
        finding.seen = "The interface " + interfaceName + " is claimed by a program through libusb (driver usbfs).";
        finding.fix = "quit the program named under port-holder (another updater or a Vela application)";
    } else {
        finding.seen = "The kernel driver " + driver + " is bound to the interface " + interfaceName
                       + (ports.empty() ? std::string() : ", its port " + joinedText(ports, ", "))
                       + "; the updater detaches it while it works.";
    }
    return finding;
}

DoctorFinding portHolderFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                const TableDevice& device, const UserIdentity& user)
{
    const LinuxTtyUsage::Roots roots = root.ttyRoots();
    std::vector<fs::path> nodes;
    std::vector<std::string> names;
    for (const std::string& port : LinuxTtyUsage::portsOf(device.sysFolder.parent_path() / device.interfaceName())) {
        nodes.push_back(roots.dev / port);
        names.push_back("/dev/" + port);
    }
    // The device node comes last, so names lists the ports first and the node last, e.g.
    // "/dev/ttyUSB0 or /dev/bus/usb/001/002".
    nodes.push_back(root(device.node()));
    names.push_back(device.node());

    DoctorFinding finding{"port-holder", Level::Ok, "", ""};
    std::vector<std::string> held;
    std::string fix;
    for (const LinuxTtyUsage::Holder& holder : LinuxTtyUsage::holders(roots, nodes)) {
        held.push_back(root.shown(holder.node) + " is open in " + holder.name + " (process "
                       + std::to_string(holder.pid) + ")");
        // Only the first holder sets the fix; later holders only add to the seen text.
        if (!fix.empty())
            continue;
        // ModemManager is answered with the install command only when the rule lacks
        // ModemManager's ignore flag; otherwise the holder is told to quit or be killed by pid.
        fix = holder.name == "ModemManager" && !rule.ignoredByModemManager
                  ? table.installCommand()
                  : "quit " + holder.name + ", or end it: kill " + std::to_string(holder.pid);
    }
    if (!held.empty()) {
        finding.level = Level::Problem;
        finding.seen = joinedText(held, "; ") + ".";
        finding.fix = fix;
        return finding;
    }
    // For any uid other than 0 the clean result carries a note, because other users' processes may
    // not be visible.
    finding.seen = "No process holds " + joinedText(names, " or ")
                   + (user.uid == 0 ? "." : " (without root rights only this user's processes are seen).");
    return finding;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
