// `tabrix-fwupdate doctor`: the checks of this computer that tell why it cannot reach a table
// (doctor/linux on Linux, doctor/windows on Windows), each with its finding, what
// it saw and the command that fixes it. Exit status 0 unless a check finds a problem.
#pragma once

#include "CommandLine.h"
#include "terminal/Output.h"

namespace Kalder::Tabrix::Cli {

/// Test hook: a folder standing in for the system root ("/") that the Linux checks read instead of
/// the real /sys, /dev, /proc, /run and /etc. Only for tests; nothing else reads it.
constexpr const char* kDoctorTestRootVariable = "TABRIX_TEST_DOCTOR_ROOT";

int runDoctor(const CommandLine& line, const Output& output);

} // namespace Kalder::Tabrix::Cli
