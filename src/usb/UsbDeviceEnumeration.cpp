/*
 * Enumerates libusb's devices with a private context that is opened and closed within each call.
 * It keeps those whose descriptor has the wanted vendor and product IDs and that have a port
 * chain. Each one is formatted as a UsbDevicePath from its bus number and port chain; for example,
 * bus 1 with ports 1 and 4 gives the location "1-1.4".
 */
#include "usb/UsbDeviceEnumeration.h"

#include "usb/UsbDevicePath.h"

#include <libusb.h>

#include <array>

namespace Kalder::DeviceDriver::Tabrix::USB {

std::vector<std::string> findLibUsbDevicePaths(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<std::string> paths;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        // A failed start yields an empty list, the same as when no table is present.
        return paths;
    }
    libusb_device** list = nullptr;
    if (libusb_get_device_list(context, &list) >= 0) {
        for (libusb_device** entry = list; *entry != nullptr; ++entry) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is skipped rather than failing the whole
            // listing.
            if (libusb_get_device_descriptor(*entry, &descriptor) != 0 || descriptor.idVendor != vendorId
                || descriptor.idProduct != productId) {
                continue;
            }
            std::array<std::uint8_t, UsbDevicePath::kMaxPorts> ports{};
            // The array holds kMaxPorts entries; a negative count, which signals an error, is
            // filtered out together with the root hub below.
            const int count = libusb_get_port_numbers(*entry, ports.data(), static_cast<int>(ports.size()));
            // A root hub has no port chain and cannot be a table.
            if (count <= 0) {
                continue;
            }
            UsbDevicePath path;
            path.vendorId = vendorId;
            path.productId = productId;
            path.bus = libusb_get_bus_number(*entry);
            path.ports.assign(ports.begin(), ports.begin() + count);
            paths.push_back(path.format());
        }
        // The 1 unreferences the listed devices; none of them is kept beyond this call.
        libusb_free_device_list(list, 1);
    }
    libusb_exit(context);
    return paths;
}

} // namespace Kalder::DeviceDriver::Tabrix::USB
