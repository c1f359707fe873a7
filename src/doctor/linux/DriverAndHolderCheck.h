// The doctor's checks on Linux of who has a present table's bridge: the kernel driver bound to its
// interface ("kernel-driver") and the processes that hold its serial port or device node open
// ("port-holder").
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/DoctorFacts.h"
#include "doctor/linux/SystemRoot.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

/// "kernel-driver": the driver bound to the table's first interface and its serial ports.
DoctorFinding kernelDriverFinding(const TableDevice& device);

/// "port-holder": the processes that have the table's serial ports or its device node open.
DoctorFinding portHolderFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                const TableDevice& device, const UserIdentity& user);

} // namespace Kalder::DeviceDriver::Tabrix::USB
