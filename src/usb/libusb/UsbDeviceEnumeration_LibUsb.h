// Lists the tables that are present on the USB buses, as libusb device paths (UsbDevicePath).
// Used by plug-and-play notification to find tables that were connected before it started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct libusb_device;

namespace Kalder::DeviceDriver::Tabrix::USB {

/// The paths of the present devices with these IDs, in libusb's order. Empty when there are none
/// and when no USB bus can be reached (libusb fails to start). Never throws.
std::vector<std::string> findLibUsbDevicePaths(std::uint16_t vendorId, std::uint16_t productId);

/// The path of a libusb device; works for a device that has just left too, as libusb keeps its
/// bus, ports and descriptor. Root hubs (no port chain) have none.
std::optional<std::string> libUsbDevicePath(libusb_device* device);

} // namespace Kalder::DeviceDriver::Tabrix::USB
