// The USB device of the platform the program is built for, serving the "usb" scheme of
// USBDeviceFactory: the USBIO driver on Windows, libusb elsewhere. One implementation file per
// backend; the build picks one.
#pragma once

#include "usb/USBDevice.h"

#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

/// A new, unopened device for a "usb" path, or null when this build has no USB backend.
std::shared_ptr<USBDevice> makePlatformUsbDevice(const std::string& path);

} // namespace Kalder::DeviceDriver::Tabrix::USB
