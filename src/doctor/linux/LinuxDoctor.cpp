/*
 * Gathers the facts the Linux checks share and runs those checks in a fixed order. run reads the
 * udev rule once, the matching tables from sysfs and the effective user, and passes them to each
 * check, adding four findings per device in bus and address order and ending with the service
 * checks and the device list. Every read goes through mRoot, so a fake tree produces findings just
 * as a real system does. libusbFinding is static and ignores the root: it reports the linked
 * libusb, or a warning in a build without it.
 */
#include "doctor/linux/LinuxDoctor.h"

#include "doctor/linux/CompetingServicesCheck.h"
#include "doctor/linux/DeviceNodeCheck.h"
#include "doctor/linux/DriverAndHolderCheck.h"
#include "doctor/linux/UdevRuleCheck.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <unistd.h>

#ifdef TABRIX_WITH_LIBUSB
#include <libusb.h>
#endif

namespace Kalder::DeviceDriver::Tabrix::USB {

namespace fs = std::filesystem;
using Level = DoctorFinding::Level;

namespace {

/// The line lsusb shows for the device in a sysfs folder ("Bus 001 Device 002: ID 0403:6001 FTDI ...").
std::string lsusbLine(const fs::path& folder, int bus, int address)
{
    // Sysfs IDs are four hex digits, so the head fits the 64-byte buffer, e.g. bus 1, address 2
    // and IDs 1234:5678 give "Bus 001 Device 002: ID 1234:5678"; longer text is cut by snprintf.
    char head[64];
    std::snprintf(head, sizeof head, "Bus %03d Device %03d: ID %s:%s", bus, address,
                  lowerCase(SystemRoot::firstLine(folder / "idVendor")).c_str(),
                  lowerCase(SystemRoot::firstLine(folder / "idProduct")).c_str());
    std::string line = head;
    // Manufacturer then product are appended, each only when its file is readable and non-empty.
    for (const char* text : {"manufacturer", "product"}) {
        const std::string value = SystemRoot::firstLine(folder / text);
        if (!value.empty())
            line += " " + value;
    }
    return line;
}

} // namespace

LinuxDoctor::LinuxDoctor(SystemRoot root, std::uint16_t vendorId, std::uint16_t productId)
    : mRoot(std::move(root)), mTable{vendorId, productId}
{
}

std::vector<DoctorFinding> LinuxDoctor::run() const
{
    // The rule, devices and user are computed once here and shared by all checks.
    const UdevRule rule = findUdevRule(mRoot, mTable);
    const std::vector<TableDevice> devices = findDevices();
    const UserIdentity user = identity();
    std::vector<DoctorFinding> findings{udevRuleFinding(mRoot, mTable, rule)};
    // With no table the "udev-rule-loaded" finding still appears once, as a warning that it cannot
    // be judged.
    if (devices.empty())
        findings.push_back(udevRuleLoadedWithoutTable());
    for (const TableDevice& device : devices) {
        findings.push_back(udevRuleLoadedFinding(mRoot, mTable, rule, device));
        findings.push_back(deviceNodeFinding(mRoot, mTable, rule, device, user));
        findings.push_back(kernelDriverFinding(device));
        findings.push_back(portHolderFinding(mRoot, mTable, rule, device, user));
    }
    findings.push_back(modemManagerFinding(mRoot, mTable, rule));
    findings.push_back(brlttyFinding(mRoot, mTable));
    findings.push_back(devicesFinding(devices));
    return findings;
}

std::vector<TableDevice> LinuxDoctor::findDevices() const
{
    std::vector<TableDevice> devices;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop simply
    // yields no devices, and it stops at the first increment error.
    for (fs::directory_iterator it(mRoot("/sys/bus/usb/devices"), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(':') != std::string::npos)
            continue; // an interface, not a device
        const fs::path folder = it->path();
        const std::string vendor = lowerCase(SystemRoot::firstLine(folder / "idVendor"));
        const std::string product = lowerCase(SystemRoot::firstLine(folder / "idProduct"));
        const std::string bus = SystemRoot::firstLine(folder / "busnum");
        const std::string address = SystemRoot::firstLine(folder / "devnum");
        // Entries without idVendor are skipped, and only busnum and devnum that pass isDecimal
        // reach std::stoi below.
        if (vendor.empty() || !isDecimal(bus) || !isDecimal(address))
            continue;
        TableDevice device;
        device.sysName = name;
        device.sysFolder = folder;
        device.bus = std::stoi(bus);
        device.address = std::stoi(address);
        device.deviceNumbers = SystemRoot::firstLine(folder / "dev");
        device.configuration = SystemRoot::firstLine(folder / "bConfigurationValue");
        device.serial = SystemRoot::firstLine(folder / "serial");
        device.lsusbLine = lsusbLine(folder, device.bus, device.address);
        // Only the table's IDs are kept; the sysfs text is lower-cased so it can match idHex's
        // text for the table's IDs.
        if (vendor == idHex(mTable.vendorId) && product == idHex(mTable.productId))
            devices.push_back(device);
    }
    // Sorting by (bus, address) gives a stable order, e.g. (1,5) before (2,1).
    std::sort(devices.begin(), devices.end(), [](const TableDevice& a, const TableDevice& b) {
        return std::pair(a.bus, a.address) < std::pair(b.bus, b.address);
    });
    return devices;
}

UserIdentity LinuxDoctor::identity() const
{
    UserIdentity user;
    user.uid = ::geteuid();
    user.gid = ::getegid();
    // The Uid: and Gid: lines list real, effective, saved and filesystem IDs; reading two values
    // keeps the effective one, e.g. "Uid: 1000 0 0 0" gives 0. The geteuid values stay when the
    // file is missing under the root.
    std::istringstream in(SystemRoot::readText(mRoot("/proc/self/status")).value_or(""));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        unsigned value = 0;
        if (key == "Uid:" && fields >> value && fields >> value)
            user.uid = value;
        else if (key == "Gid:" && fields >> value && fields >> value)
            user.gid = value;
        else if (key == "Groups:")
            while (fields >> value)
                user.groups.insert(value);
    }
    // The primary group is added since the Groups: line need not list it.
    user.groups.insert(user.gid);
    user.name = nameOf(namesByNumber(mRoot("/etc/passwd")), user.uid);
    return user;
}

DoctorFinding LinuxDoctor::devicesFinding(const std::vector<TableDevice>& devices) const
{
    if (!devices.empty()) {
        std::vector<std::string> lines;
        for (const TableDevice& device : devices)
            lines.push_back(device.lsusbLine + (device.serial.empty() ? "" : ", serial " + device.serial));
        return {"devices", Level::Ok, joinedText(lines, "\n"), ""};
    }
    // With no table present, every USB device is listed as lsusb would show it, so a table under
    // other IDs can be spotted; the filter is findDevices's without the vendor test.
    std::error_code error;
    std::vector<std::string> lines;
    for (fs::directory_iterator it(mRoot("/sys/bus/usb/devices"), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path folder = it->path();
        const std::string bus = SystemRoot::firstLine(folder / "busnum");
        const std::string address = SystemRoot::firstLine(folder / "devnum");
        if (folder.filename().string().find(':') != std::string::npos || !isDecimal(bus) || !isDecimal(address))
            continue;
        lines.push_back(lsusbLine(folder, std::stoi(bus), std::stoi(address)));
    }
    // Zero-padded bus and device numbers make text order match numeric order.
    std::sort(lines.begin(), lines.end());
    return {"devices", Level::Warning,
            "No USB device " + mTable.text() + " is present. lsusb would show:"
                + (lines.empty() ? std::string(" no USB devices at all") : "\n" + joinedText(lines, "\n")),
            "plug the table in and switch it on; try another cable or USB port"};
}

DoctorFinding LinuxDoctor::libusbFinding()
{
#ifdef TABRIX_WITH_LIBUSB
    const libusb_version* version = libusb_get_version();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", version->major, version->minor, version->micro, version->nano);
    // A non-zero result means this libusb reports hot-plug events.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0)
        return {"libusb", Level::Ok, std::string("libusb ") + text + ", with hot-plug events.", ""};
    return {"libusb", Level::Warning,
            std::string("libusb ") + text + " has no hot-plug events: tables that arrive later are not seen.",
            "install a libusb 1.0.16 or later (sudo apt-get install libusb-1.0-0)"};
#else
    // Without libusb the finding is always a warning naming the build option.
    return {"libusb", Level::Warning, "This build has no libusb: it reaches simulated and recorded tables only.",
            "build with -DTABRIX_WITH_LIBUSB=ON"};
#endif
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
