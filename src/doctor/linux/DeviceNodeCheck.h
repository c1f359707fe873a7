// The doctor's device node check on Linux ("device-node"): whether the user running it may open a
// present table's /dev/bus/usb node for reading and writing, by its owner, mode and access list,
// as the kernel decides.
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/DoctorFacts.h"
#include "doctor/linux/SystemRoot.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

/// "device-node": the node's owner, group, mode and access list, and whether this user can open it.
DoctorFinding deviceNodeFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                const TableDevice& device, const UserIdentity& user);

} // namespace Kalder::DeviceDriver::Tabrix::USB
