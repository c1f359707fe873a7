// The doctor's udev rule checks on Linux: where the rule is (and copies where udev does not read
// it), whether it names this build's table and gives access ("udev-rule"), and whether udev applied
// it to a present table ("udev-rule-loaded").
#pragma once

#include "doctor/DoctorFinding.h"
#include "doctor/linux/DoctorFacts.h"
#include "doctor/linux/SystemRoot.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

/// The rule in udev's rule folders and files of its name elsewhere, and what the one udev uses says.
UdevRule findUdevRule(const SystemRoot& root, const TableIds& table);

/// "udev-rule": whether the rule is where udev reads it, names the table and gives access.
DoctorFinding udevRuleFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule);

/// "udev-rule-loaded" for a present table: whether udev's record of it carries the rule's tag.
DoctorFinding udevRuleLoadedFinding(const SystemRoot& root, const TableIds& table, const UdevRule& rule,
                                    const TableDevice& device);

/// "udev-rule-loaded" when no table is present.
DoctorFinding udevRuleLoadedWithoutTable();

} // namespace Kalder::DeviceDriver::Tabrix::USB
