/*
 * Linux entry point of the system doctor: builds a SystemRoot from the request, "/" when none is
 * given, and returns LinuxDoctor's findings followed by the libusb finding.
 */
#include "doctor/SystemDoctor.h"

#include "doctor/linux/LinuxDoctor.h"

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::LinuxDoctor;
using Kalder::DeviceDriver::Tabrix::USB::SystemRoot;

// Tells callers this platform honours the request's system root.
bool systemDoctorReadsRoot()
{
    return true;
}

std::vector<DoctorFinding> examineSystem(const SystemDoctorRequest& request)
{
    const SystemRoot root = request.systemRoot.empty() ? SystemRoot() : SystemRoot(request.systemRoot);
    std::vector<DoctorFinding> findings = LinuxDoctor(root, request.vendorId, request.productId).run();
    findings.push_back(LinuxDoctor::libusbFinding());
    return findings;
}

} // namespace Kalder::Utilities::USB
