// A fault written as text, KIND[:LETTERS[:AFTER[:TIMES[:VALUE]]]], as tabrix-sim's --fault and the
// fault= setting of TABRIX_SIM take it. One reader for both, so that a fault reads alike everywhere.
#pragma once

#include "sim/table/FaultInjector.h"

#include <string>

namespace Kalder::DeviceDriver::Tabrix::Sim {

/// The kinds' names, in the help's order, separated by blanks.
extern const char* const kFaultKindNames;

/// Reads a fault. Throws std::invalid_argument naming what is wrong (an unknown kind, a count that
/// is not a whole number, more than five parts).
Fault parseFault(const std::string& text);

} // namespace Kalder::DeviceDriver::Tabrix::Sim
