/*
 * Translates libusb error codes for messages. statusFor maps a code to a USBIO status where one
 * fits. text prefers that status's text, then a permission message for access errors, then
 * libusb's own name for the code.
 */
#include "usb/libusb/LibUsbErrors.h"

#include "usb/UsbIoStatus.h"

#include <boost/format.hpp>
#include <libusb.h>

namespace Kalder::DeviceDriver::Tabrix::USB::LibUsbErrors {

std::optional<std::uint32_t> statusFor(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_IO:
        // LIBUSB_ERROR_IO and LIBUSB_ERROR_OTHER both become OperationFailed, so their messages
        // read the same.
        return UsbIoStatus::OperationFailed;
    case LIBUSB_ERROR_INVALID_PARAM:
        return UsbIoStatus::InvalidParameter;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbIoStatus::DeviceRemoved;
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbIoStatus::DeviceNotFound;
    case LIBUSB_ERROR_BUSY:
        return UsbIoStatus::ExclusiveUse;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbIoStatus::Timeout;
    case LIBUSB_ERROR_OVERFLOW:
        return UsbIoStatus::DataOverrun;
    case LIBUSB_ERROR_PIPE:
        return UsbIoStatus::EndpointHalted;
    case LIBUSB_ERROR_INTERRUPTED:
        return UsbIoStatus::Cancelled;
    case LIBUSB_ERROR_NO_MEM:
        return UsbIoStatus::OutOfMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return UsbIoStatus::NotSupported;
    case LIBUSB_ERROR_OTHER:
        return UsbIoStatus::OperationFailed;
    default:
        // LIBUSB_ERROR_ACCESS, success and codes this libusb does not define.
        return std::nullopt;
    }
}

std::string permissionAdvice()
{
    // The rule name is formatted in from kUdevRuleName, so the advice always names the same rule
    // the constant holds.
    return (boost::format("This user may not use the table's USB device. Install the udev rule %1% "
                          "(run 'sudo ./scripts/install-udev-rule.sh' in the updater's source folder; "
                          "see \"Access rights on Linux\" in its README), then unplug the table and "
                          "plug it in again. 'tabrix-fwupdate doctor' shows what else stands in the way.")
            % kUdevRuleName)
        .str();
}

std::string text(int libusbError)
{
    if (const auto status = statusFor(libusbError)) {
        return UsbIoStatus::text(*status);
    }
    // An access error has no status, so it always reaches this branch rather than the one above.
    if (libusbError == LIBUSB_ERROR_ACCESS) {
        return "Access denied (insufficient permissions). " + permissionAdvice();
    }
    // Anything else, 0 included, shows the raw code beside the name libusb_error_name gives it.
    return (boost::format("libusb error %1% (%2%)") % libusbError % libusb_error_name(libusbError)).str();
}

} // namespace Kalder::DeviceDriver::Tabrix::USB::LibUsbErrors
