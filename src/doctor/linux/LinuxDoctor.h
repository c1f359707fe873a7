// The doctor's checks on Linux: what keeps this computer from reaching a table (the udev rule, the
// device node's rights, a kernel driver or a program holding the bridge, ModemManager, brltty).
// Reads udev's rule folders and database, sysfs, the device nodes and /proc under a SystemRoot and
// changes nothing. Used by `tabrix-fwupdate doctor`; finds the tables and the user and runs the
// checks of this folder (UdevRuleCheck, DeviceNodeCheck, DriverAndHolderCheck, CompetingServicesCheck).
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/DoctorFacts.h"
#include "doctor/linux/SystemRoot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

class LinuxDoctor {
public:
    /// The rule file this program's packages and scripts/install-udev-rule.sh install.
    static constexpr const char* kRuleFileName = kUdevRuleFileName;

    LinuxDoctor(SystemRoot root, std::uint16_t vendorId, std::uint16_t productId);

    /// The findings, in this order: "udev-rule"; per matching device "udev-rule-loaded",
    /// "device-node", "kernel-driver" and "port-holder" ("udev-rule-loaded" once when none is
    /// present); "modemmanager", "brltty" and "devices".
    std::vector<DoctorFinding> run() const;

    /// The libusb this program runs with: its version and whether it reports hot-plugging
    /// (a warning in a build without libusb).
    static DoctorFinding libusbFinding();

private:
    /// The present tables, by bus and address.
    std::vector<TableDevice> findDevices() const;
    /// The user running the checks, as /proc/self/status and passwd give it.
    UserIdentity identity() const;
    /// "devices": the present tables, or what lsusb would show when none is.
    DoctorFinding devicesFinding(const std::vector<TableDevice>& devices) const;

    SystemRoot mRoot;
    TableIds mTable;
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
