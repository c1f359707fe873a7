// The doctor's checks of the platform the program runs on: what keeps this computer from reaching
// a table. One implementation per platform backend (linux/, windows/); `tabrix-fwupdate doctor`
// runs it and prints the findings.
#pragma once

#include "doctor/DoctorFinding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

/// Whether this platform's checks read the system's files under a root folder, so that a test can
/// give them a fake system (SystemDoctorRequest::systemRoot).
bool systemDoctorReadsRoot();

struct SystemDoctorRequest {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    /// The folder read as the system's root where systemDoctorReadsRoot(); empty for the real one.
    std::string systemRoot;
};

/// The findings of every check of this platform, in their order.
std::vector<Kalder::DeviceDriver::Tabrix::USB::DoctorFinding> examineSystem(const SystemDoctorRequest& request);

} // namespace Kalder::Utilities::USB
