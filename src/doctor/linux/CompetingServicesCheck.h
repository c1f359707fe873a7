// The doctor's checks on Linux of the services that take USB serial bridges for their own:
// ModemManager, which probes a bridge as a modem ("modemmanager"), and brltty, whose udev rules
// claim some bridges as braille displays ("brltty").
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/DoctorFacts.h"
#include "doctor/linux/SystemRoot.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

/// "modemmanager": whether ModemManager runs and the udev rule tells it to leave the bridge alone.
DoctorFinding modemManagerFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule);

/// "brltty": whether brltty is installed and one of its udev rules matches the table's IDs.
DoctorFinding brlttyFinding(const SystemRoot& root, const TableIds& table);

} // namespace Kalder::DeviceDriver::Tabrix::USB
