// The doctor's checks on Linux: what keeps this computer from reaching a table (the udev rule, the
// device node's rights, a kernel driver or a program holding the bridge, ModemManager, brltty).
// Reads udev's rule folders and database, sysfs, the device nodes and /proc under a SystemRoot and
// changes nothing. Used by `tabrix-fwupdate doctor`.
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/SystemRoot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class LinuxDoctor {
public:
    /// The rule file this program's packages and scripts/install-udev-rule.sh install.
    static constexpr const char* kRuleFileName = "70-tabrix-table.rules";

    LinuxDoctor(SystemRoot root, std::uint16_t vendorId, std::uint16_t productId);

    /// The findings, in this order: "udev-rule"; per matching device "udev-rule-loaded",
    /// "device-node", "kernel-driver" and "port-holder" ("udev-rule-loaded" once when none is
    /// present); "modemmanager", "brltty" and "devices".
    std::vector<DoctorFinding> run() const;

    /// The libusb this program runs with: its version and whether it reports hot-plugging
    /// (a warning in a build without libusb).
    static DoctorFinding libusbFinding();

private:
    struct Rule;
    struct Device;
    struct Identity;

    Rule findRule() const;
    std::vector<Device> findDevices() const;
    Identity identity() const;
    DoctorFinding ruleFinding(const Rule& rule) const;
    DoctorFinding loadedFinding(const Rule& rule, const Device& device) const;
    DoctorFinding nodeFinding(const Rule& rule, const Device& device, const Identity& user) const;
    DoctorFinding driverFinding(const Device& device) const;
    DoctorFinding holderFinding(const Rule& rule, const Device& device, const Identity& user) const;
    DoctorFinding modemManagerFinding(const Rule& rule) const;
    DoctorFinding brlttyFinding() const;
    DoctorFinding devicesFinding(const std::vector<Device>& devices) const;

    std::string idText() const;
    std::string installCommand() const;
    std::string reloadCommand() const;

    SystemRoot mRoot;
    std::uint16_t mVendorId;
    std::uint16_t mProductId;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
