// Turns libusb error codes into the USBIO statuses that mean the same, so that messages carry the
// statuses' texts. Permission trouble has no such status; its text tells the user how to fix it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Kalder::DeviceDriver::Tabrix::USB::LibUsbErrors {

/// The udev rule that gives the logged-in user access to tables (installed from udev/).
constexpr const char* kUdevRuleName = "70-tabrix-table.rules";

/// The status for a libusb error code (a negative LIBUSB_ERROR_*), empty where none fits
/// (LIBUSB_ERROR_ACCESS) and for 0.
std::optional<std::uint32_t> statusFor(int libusbError);

/// The status's text (UsbIoStatus::text) where a status fits; otherwise words of its own:
/// for LIBUSB_ERROR_ACCESS the permission problem and how to install the udev rule.
std::string text(int libusbError);

/// What to do about missing access rights: names the udev rule and how to install it.
std::string permissionAdvice();

} // namespace Kalder::DeviceDriver::Tabrix::USB::LibUsbErrors
