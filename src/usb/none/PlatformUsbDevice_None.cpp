/*
 * No USB device on this platform: every path yields a null device.
 */
#include "usb/PlatformUsbDevice.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

std::shared_ptr<USBDevice> makePlatformUsbDevice(const std::string&)
{
    return nullptr;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
