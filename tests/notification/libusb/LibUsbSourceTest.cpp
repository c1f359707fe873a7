// The libusb source on whatever machine runs the tests: often one without any USB bus, where
// everything must still start, find nothing and stop cleanly. No table may be attached.
#include "notification/NotificationTestSupport.h"

#include "notification/USBNotification.h"
#include "notification/libusb/LibUsbDeviceSource.h"
#include "usb/TableUsbIds.h"

namespace {

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

TEST(LibUsbDeviceSource, IsRegisteredFromTheStart)
{
    const auto sources = DeviceSourceRegistry::all();
    ASSERT_FALSE(sources.empty());
    // platform() must be the first entry of all() and must be the libusb source.
    EXPECT_EQ(sources.front(), DeviceSourceRegistry::platform());
    EXPECT_NE(std::dynamic_pointer_cast<LibUsbDeviceSource>(sources.front()), nullptr)
        << "the platform's source is libusb's";
}

TEST(LibUsbDeviceSource, FindsNoTableAndRejectsIdsOutsideUsb)
{
    LibUsbDeviceSource source;
    EXPECT_TRUE(source.devicePaths(kTableVendorId, kTableProductId).empty());
    // An ID of zero, a negative one, or 0x10000 and above in either place gives no paths rather
    // than an error.
    const VidPid outside[] = {{0, 1}, {1, 0}, {-1, 1}, {1, -1}, {0x10000, 1}, {1, 0x10000}};
    for (const VidPid& pair : outside) {
        EXPECT_TRUE(source.devicePaths(pair.vendorId, pair.productId).empty());
    }
}

TEST(LibUsbDeviceSource, SubscriptionsComeAndGo)
{
    LibUsbDeviceSource source;
    // Three rounds each hold two subscriptions at once. One is dropped early and the other when
    // the round ends, so subscribing and unsubscribing can repeat on one source.
    for (int round = 0; round < 3; ++round) {
        auto a = source.subscribe([](const std::string&, bool) {});
        auto b = source.subscribe([](const std::string&, bool) {});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a.reset();
    }
}

TEST(LibUsbNotification, StartsFindsNothingAndStops)
{
    // Limits the sources to the platform one, so no other source can report anything. Starting and
    // stopping one service three times must then produce no callbacks.
    ScopedDeviceSources onlyUsb({DeviceSourceRegistry::platform()});
    CallbackRecorder recorder;
    const auto service = USBNotification::create();
    for (int round = 0; round < 3; ++round) {
        service->start({{kTableVendorId, kTableProductId}}, recorder.callback());
        EXPECT_TRUE(USBNotification::findDevicePaths(kTableVendorId, kTableProductId).empty());
        service->stop();
    }
    EXPECT_TRUE(recorder.calls().empty());
}

} // namespace
