// Lists the tables that are present on the USB buses, as libusb device paths (UsbDevicePath).
// Used by plug-and-play notification to find tables that were connected before it started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::USB {

/// The paths of the present devices with these IDs, in libusb's order. Empty when there are none
/// and when no USB bus can be reached (libusb fails to start). Never throws.
std::vector<std::string> findLibUsbDevicePaths(std::uint16_t vendorId, std::uint16_t productId);

} // namespace Kalder::DeviceDriver::Tabrix::USB
