/*
 * Checks how libusb error codes turn into the driver's status codes and texts. Each row of a table
 * is run through statusFor and text and compared with the status module's own text and table row,
 * so the two modules must agree. Access denied has no status but a text of its own with install
 * steps. Codes with no mapping, zero included, get no status and a text built from the number.
 */
#include "usb/libusb/LibUsbErrors.h"
#include "usb/UsbIoStatus.h"

#include <gtest/gtest.h>

#include <libusb.h>

namespace {

namespace Errors = Kalder::DeviceDriver::Tabrix::USB::LibUsbErrors;
namespace Status = Kalder::DeviceDriver::Tabrix::USB::UsbIoStatus;

struct MappingCase {
    int libusbError;
    std::uint32_t status;
};

// Rows may share a status: the I/O error and the catch-all error map to the same code, so the
// mapping is not one-to-one.
const MappingCase kMappings[] = {
    {LIBUSB_ERROR_IO, 0xE0001000},
    {LIBUSB_ERROR_INVALID_PARAM, 0xE0001018},
    {LIBUSB_ERROR_NO_DEVICE, 0xE000100A},
    {LIBUSB_ERROR_NOT_FOUND, 0xE0001100},
    {LIBUSB_ERROR_BUSY, 0xE0001020},
    {LIBUSB_ERROR_TIMEOUT, 0xE000100C},
    {LIBUSB_ERROR_OVERFLOW, 0xE0000008},
    {LIBUSB_ERROR_PIPE, 0xE0000030},
    {LIBUSB_ERROR_INTERRUPTED, 0xE0010000},
    {LIBUSB_ERROR_NO_MEM, 0xE0001003},
    {LIBUSB_ERROR_NOT_SUPPORTED, 0xE0000E00},
    {LIBUSB_ERROR_OTHER, 0xE0001000},
};

TEST(LibUsbErrors, EachErrorCarriesTheStatusTextOfTheSameMeaning)
{
    for (const MappingCase& c : kMappings) {
        SCOPED_TRACE(libusb_error_name(c.libusbError));
        EXPECT_EQ(Errors::statusFor(c.libusbError), c.status);
        EXPECT_EQ(Errors::text(c.libusbError), Status::text(c.status));
        // Every status used is a row of the table, not the text for unknown statuses.
        EXPECT_NE(Status::rowText(c.status), nullptr);
    }
}

TEST(LibUsbErrors, TimeoutReadsAsTheDriversTimeout)
{
    EXPECT_EQ(Errors::text(LIBUSB_ERROR_TIMEOUT), "Error code 0xE000100C: The request has been timed out.");
}

TEST(LibUsbErrors, PermissionDeniedSaysHowToInstallTheUdevRule)
{
    EXPECT_FALSE(Errors::statusFor(LIBUSB_ERROR_ACCESS).has_value());
    const std::string text = Errors::text(LIBUSB_ERROR_ACCESS);
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    EXPECT_NE(text.find("70-tabrix-table.rules"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo ./scripts/install-udev-rule.sh"), std::string::npos) << text;
    EXPECT_NE(text.find("plug it in again"), std::string::npos) << text;
}

TEST(LibUsbErrors, UnknownCodesStillSaySomething)
{
    EXPECT_FALSE(Errors::statusFor(0).has_value());
    EXPECT_FALSE(Errors::statusFor(-42).has_value());
    // rfind from position 0 can only match at the start, so this checks that the text begins with
    // the code; -42 must give a text starting "libusb error -42 (".
    EXPECT_EQ(Errors::text(-42).rfind("libusb error -42 (", 0), 0u) << Errors::text(-42);
}

} // namespace
