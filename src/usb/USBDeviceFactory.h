// Makes the USBDevice for a device path. The path's scheme (the text before the first '#',
// e.g. "usb" or "sim", in either case, after a Windows "\\?\" prefix) selects the backend
// registered for it; the platform's USB device (libusb, or the USBIO driver on Windows) serves
// "usb" unless another backend is registered for it.
// A path of an unknown scheme gives a device whose open() fails as for a device not connected.
// A decorator, when set, wraps every device made (a recording of the session).
#pragma once

#include "usb/USBDevice.h"

#include <functional>
#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB {

class USBDeviceFactory {
public:
    using Creator = std::function<std::shared_ptr<USBDevice>(const std::string& path)>;
    using Decorator =
        std::function<std::shared_ptr<USBDevice>(const std::string& path, std::shared_ptr<USBDevice> device)>;

    /// Registers (or replaces, or with an empty creator removes) the backend of a scheme. Thread-safe.
    static void registerScheme(const std::string& scheme, Creator creator);
    /// Sets (or with an empty one removes) the decorator that wraps every device create() makes
    /// from now on. Thread-safe.
    static void setDecorator(Decorator decorator);
    /// A new, unopened device for the path. Never returns null.
    static std::shared_ptr<USBDevice> create(const std::string& path);
    /// The scheme of a path as DevicePath::schemeOf reads it: the text before its first '#' (the
    /// whole path when it has none), after a leading "\\?\" or "\\.\" of a Windows device-interface path.
    static std::string schemeOf(const std::string& path);
};

} // namespace Kalder::DeviceDriver::Tabrix::USB
