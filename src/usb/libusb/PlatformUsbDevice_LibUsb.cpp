/*
 * Makes the libusb backend serve the factory's built-in "usb" scheme; the device is returned
 * unopened.
 */
#include "usb/PlatformUsbDevice.h"

#include "usb/libusb/USBDevice_LibUsb.h"

namespace Kalder::DeviceDriver::Tabrix::USB {

std::shared_ptr<USBDevice> makePlatformUsbDevice(const std::string& path)
{
    return std::make_shared<USBDevice_LibUsb>(path);
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
