// The libusb device without a table: what can be checked on any machine, with or without USB.
#include "support/ExpectTabrixError.h"
#include "usb/TableUsbIds.h"
#include "usb/USBDeviceFactory.h"
#include "usb/UsbDevicePath.h"
#include "usb/libusb/USBDevice_LibUsb.h"
#include "usb/libusb/UsbDeviceEnumeration_LibUsb.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using TabrixTest::expectTabrixError;

using Kalder::DeviceDriver::Tabrix::TabrixException;
using namespace Kalder::DeviceDriver::Tabrix::USB;

// Bus 255 with a port chain of seven 255s: no machine has such a device.
constexpr const char* kAbsentPath = "usb#vid_7ab1&pid_f1a5#255-255.255.255.255.255.255.255";

TEST(USBDeviceLibUsb, OpeningAnAbsentDeviceNamesThePath)
{
    USBDevice_LibUsb device(kAbsentPath);
    expectTabrixError([&] { device.open(); }, USBDevice::kErrNotConnected,
                      std::string("Device not connected '") + kAbsentPath + "'");
    EXPECT_FALSE(device.isOpen());
    // A failed open can be tried again and fails the same way.
    expectTabrixError([&] { device.open(); }, USBDevice::kErrNotConnected,
                      std::string("Device not connected '") + kAbsentPath + "'");
}

TEST(USBDeviceLibUsb, MalformedPathsFailLikeAbsentDevices)
{
    const char* const paths[] = {"",
                                 "usb",
                                 "usb#vid_7ab1&pid_f1a5",
                                 "usb#vid_zzzz&pid_7ab1#1-1",
                                 "usb#vid_7ab1&pid_f1a5#0-0",
                                 "garbage#\x01\xff"};
    for (const char* path : paths) {
        USBDevice_LibUsb device(path);
        expectTabrixError([&] { device.open(); }, USBDevice::kErrNotConnected,
                          std::string("Device not connected '") + path + "'");
    }
}

TEST(USBDeviceLibUsb, ClosedDeviceRefusesEveryOperation)
{
    Kalder::Utilities::VirtualClock clock;
    const Kalder::Utilities::ScopedClock scoped(clock);
    USBDevice_LibUsb device(kAbsentPath);
    std::vector<std::uint8_t> buffer(4);
    std::uint32_t length = 4;
    const std::function<void()> calls[] = {
        [&] { device.vendorRequest(0, 0, 0, false, buffer); },
        [&] { device.read(1, buffer.data(), length); },
        [&] {
            std::uint32_t tooBig = USBDevice::kMaxTransfer + 1;
            device.read(1, buffer.data(), tooBig);
        },
        [&] { device.read(3, buffer.data(), length); },
        [&] { device.write(2, buffer); },
        [&] { device.write(3, buffer); },
        [&] { (void)device.serialNumber(); },
    };
    for (const auto& call : calls) {
        expectTabrixError(call, USBDevice::kErrNotOpen, "Device not open");
    }
    EXPECT_EQ(length, 4u);
    device.close();
    device.close();
}

TEST(USBDeviceLibUsb, EnumerationListsOnlyWellFormedPathsOfTheGivenIds)
{
    // Without a USB bus (as in a container) the list is empty; with one, every entry must be a
    // path of the table's IDs that the device can be opened by.
    for (const std::string& path : findLibUsbDevicePaths(kTableVendorId, kTableProductId)) {
        const auto parsed = UsbDevicePath::parse(path);
        ASSERT_TRUE(parsed.has_value()) << path;
        EXPECT_EQ(parsed->vendorId, kTableVendorId);
        EXPECT_EQ(parsed->productId, kTableProductId);
        EXPECT_EQ(parsed->format(), path);
    }
    // Repeated enumeration sets libusb up and tears it down each time.
    EXPECT_EQ(findLibUsbDevicePaths(0, 0), findLibUsbDevicePaths(0, 0));
}

TEST(USBDeviceFactory, UsbPathsGetTheLibUsbDevice)
{
    EXPECT_NE(std::dynamic_pointer_cast<USBDevice_LibUsb>(USBDeviceFactory::create("usb#vid_7ab1&pid_f1a5#1-1")),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<USBDevice_LibUsb>(USBDeviceFactory::create("USB#VID_1D6B&PID_7AB1#1-1")),
              nullptr);
}

TEST(USBDeviceFactory, SchemeIsTheTextBeforeTheFirstHash)
{
    EXPECT_EQ(USBDeviceFactory::schemeOf("usb#vid_7ab1&pid_f1a5#1-1"), "usb");
    EXPECT_EQ(USBDeviceFactory::schemeOf("sim#table#2"), "sim");
    EXPECT_EQ(USBDeviceFactory::schemeOf("#x"), "");
    EXPECT_EQ(USBDeviceFactory::schemeOf("nohash"), "nohash");
}

TEST(USBDeviceFactory, UnknownSchemesGiveADeviceThatIsNotConnected)
{
    for (const std::string path : {"nosuch#1", "", "#", "sim#table"}) {
        const auto device = USBDeviceFactory::create(path);
        ASSERT_NE(device, nullptr);
        expectTabrixError([&] { device->open(); }, USBDevice::kErrNotConnected, "Device not connected '" + path + "'");
        std::vector<std::uint8_t> data{1};
        expectTabrixError([&] { device->write(2, data); }, USBDevice::kErrNotOpen, "Device not open");
        expectTabrixError([&] { (void)device->serialNumber(); }, USBDevice::kErrNotOpen, "Device not open");
        device->close();
    }
}

TEST(USBDeviceFactory, RegisteredSchemesOverrideAndCanBeRemoved)
{
    auto made = std::make_shared<USBDevice_LibUsb>("usb#vid_0001&pid_0002#1-1");
    std::string seenPath;
    USBDeviceFactory::registerScheme("Test", [&](const std::string& path) {
        seenPath = path;
        return made;
    });
    EXPECT_EQ(USBDeviceFactory::create("test#a"), made);
    EXPECT_EQ(seenPath, "test#a");

    // A creator that makes nothing still gives a device, one that cannot be opened.
    USBDeviceFactory::registerScheme("test", [](const std::string&) { return std::shared_ptr<USBDevice>(); });
    const auto none = USBDeviceFactory::create("test#b");
    ASSERT_NE(none, nullptr);
    expectTabrixError([&] { none->open(); }, USBDevice::kErrNotConnected, "Device not connected 'test#b'");

    USBDeviceFactory::registerScheme("test", {});
    EXPECT_NE(USBDeviceFactory::create("test#c"), made);

    // The built-in libusb backend comes back when a replacement for "usb" is removed.
    USBDeviceFactory::registerScheme("usb", [&](const std::string&) { return made; });
    EXPECT_EQ(USBDeviceFactory::create("usb#x"), made);
    USBDeviceFactory::registerScheme("usb", {});
    EXPECT_NE(std::dynamic_pointer_cast<USBDevice_LibUsb>(USBDeviceFactory::create("usb#x")), nullptr);
}

} // namespace

#include <libusb.h>

namespace {

using Kalder::DeviceDriver::Tabrix::USB::USBDevice_LibUsb;

// After a stall the IN pipe stayed halted and every later read returned nothing until the table
// was opened again; a stall is now cleared as a time-out without data always was.
TEST(USBDeviceLibUsb, HaltIsClearedAfterAStallAndAnEmptyTimeOut)
{
    struct Case {
        int status;
        std::uint32_t received;
        bool clear;
    };
    const Case cases[] = {{LIBUSB_ERROR_PIPE, 0, true},      {LIBUSB_ERROR_PIPE, 62, true},
                          {LIBUSB_ERROR_TIMEOUT, 0, true},   {LIBUSB_ERROR_TIMEOUT, 62, false},
                          {LIBUSB_SUCCESS, 64, false},       {LIBUSB_ERROR_NO_DEVICE, 0, false},
                          {LIBUSB_ERROR_OVERFLOW, 0, false}, {LIBUSB_ERROR_INTERRUPTED, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(USBDevice_LibUsb::haltToClear(c.status, c.received), c.clear)
            << libusb_error_name(c.status) << " with " << c.received << " bytes";
    }
}

} // namespace
