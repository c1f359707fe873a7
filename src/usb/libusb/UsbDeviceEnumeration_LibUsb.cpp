/*
 * Turns libusb devices into path strings and lists the devices that match a vendor and product ID.
 * findLibUsbDevicePaths opens a private libusb context for each call and filters the device list
 * by descriptor. It then asks libUsbDevicePath to build each path from the bus number and port
 * chain. The context and the list are both released before it returns.
 */
#include "usb/libusb/UsbDeviceEnumeration_LibUsb.h"

#include "usb/UsbDevicePath.h"

#include <libusb.h>

#include <array>

namespace Kalder::DeviceDriver::Tabrix::USB {

std::optional<std::string> libUsbDevicePath(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) {
        return std::nullopt;
    }
    std::array<std::uint8_t, UsbDevicePath::kMaxPorts> ports{};
    const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    // Besides the zero count of a root hub, a negative count is a libusb error; either way the
    // device gets no path.
    if (count <= 0) {
        return std::nullopt;
    }
    UsbDevicePath path;
    path.vendorId = descriptor.idVendor;
    path.productId = descriptor.idProduct;
    path.bus = libusb_get_bus_number(device);
    path.ports.assign(ports.begin(), ports.begin() + count);
    return path.format();
}

std::vector<std::string> findLibUsbDevicePaths(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<std::string> paths;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        return paths;
    }
    libusb_device** list = nullptr;
    if (libusb_get_device_list(context, &list) >= 0) {
        for (libusb_device** entry = list; *entry != nullptr; ++entry) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(*entry, &descriptor) != 0 || descriptor.idVendor != vendorId
                || descriptor.idProduct != productId) {
                continue;
            }
            // A root hub has no port chain and cannot be a table.
            if (auto path = libUsbDevicePath(*entry)) {
                paths.push_back(*path);
            }
        }
        // The 1 also drops the list's reference on each device, so no device pointer outlives this
        // call.
        libusb_free_device_list(list, 1);
    }
    libusb_exit(context);
    return paths;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
