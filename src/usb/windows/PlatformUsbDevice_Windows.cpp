/*
 * Chooses the Windows implementation: each path yields a new USBDevice_Thesycon.
 */
#include "usb/PlatformUsbDevice.h"

#include "usb/windows/USBDevice_Thesycon.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

std::shared_ptr<USBDevice> makePlatformUsbDevice(const std::string& path)
{
    return std::make_shared<USBDevice_Thesycon>(path);
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
