/*
 * Windows form of the system doctor. It hands WindowsDoctor the request's vendor and product ids
 * and a probe that opens a device by path and closes it again. The probe returns empty on success,
 * or the KalderException's message.
 */
#include "notification/SystemDoctor.h"

#include "notification/windows/WindowsDoctor_Windows.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/KalderException.h"

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

bool systemDoctorReadsRoot()
{
    return false;
}

std::vector<DoctorFinding> examineSystem(const SystemDoctorRequest& request)
{
    // The first table found is opened and closed again, as list would do.
    const auto open = [](const std::string& path) -> std::string {
        // Only KalderException is turned into text; any other exception leaves the probe.
        try {
            const auto device = USBDeviceFactory::create(path);
            device->open();
            device->close();
            return {};
        } catch (const Kalder::Utilities::KalderException& e) {
            return e.what();
        }
    };
    return WindowsDoctor(request.vendorId, request.productId, open).run();
}

} // namespace Kalder::Utilities::USB
