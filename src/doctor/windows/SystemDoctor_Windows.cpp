#include "doctor/SystemDoctor.h"

#include "doctor/windows/WindowsDoctor_Windows.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/KalderException.h"
#include "utilities/SystemErrorText.h"
#include "utilities/WideText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DoctorFinding;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

namespace {

// What Windows says when the device's interface is opened as the driver's class library opens it.
std::string whyItDoesNotOpen(const std::string& path)
{
    const HANDLE handle =
        CreateFileW(widenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "Windows: " + systemErrorText(GetLastError());
    CloseHandle(handle);
    return "Windows opens it, but its driver does not answer as the table's USBIO driver";
}

} // namespace

bool systemDoctorReadsRoot()
{
    return false;
}

std::vector<DoctorFinding> examineSystem(const SystemDoctorRequest& request)
{
    // The first table found is opened and closed again, as list would do. When the device's open
    // fails, the system is asked why: the driver's open says only that the device is not connected.
    const auto open = [](const std::string& path) -> std::string {
        try {
            const auto device = USBDeviceFactory::create(path);
            device->open();
            device->close();
            return {};
        } catch (const Kalder::Utilities::KalderException& e) {
            return std::string(e.what()) + " (" + whyItDoesNotOpen(path) + ")";
        }
    };
    return WindowsDoctor(request.vendorId, request.productId, open).run();
}

} // namespace Kalder::Utilities::USB
