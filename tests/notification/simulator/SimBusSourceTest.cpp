// The simulator's virtual bus as a device source: simulated tables arrive, leave and are found at
// start-up as real ones are, and the path the callback gets is one the device factory opens.
#include "notification/NotificationTestSupport.h"
#include "support/InstantTable.h"

#include "notification/USBNotification.h"
#include "sim/bridge/SimBus.h"
#include "usb/DevicePath.h"
#include "usb/TableUsbIds.h"
#include "usb/USBDeviceFactory.h"

namespace {

using TabrixTest::instantTable;

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

// The adapter a program that plugs simulated tables registers with DeviceSourceRegistry; it belongs with
// the simulator and is kept here only to show that the bus fits.
class SimBusDeviceSource : public DeviceSource {
public:
    // Takes every path on the simulated bus and keeps those carrying the given IDs.
    std::vector<std::string> devicePaths(int vendorId, int productId) override
    {
        return Kalder::DeviceDriver::Tabrix::USB::DevicePath::withIds(SimBus::instance().paths(), vendorId, productId);
    }

    // The bus returns an integer handle for the listener. The subscription object keeps that
    // handle and unsubscribes in its destructor, so the listener is called only while the returned
    // object lives.
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override
    {
        return std::make_unique<BusSubscription>(SimBus::instance().subscribe(std::move(listener)));
    }

private:
    class BusSubscription : public Subscription {
    public:
        explicit BusSubscription(int id) : mId(id) {}
        ~BusSubscription() override { SimBus::instance().unsubscribe(mId); }

    private:
        int mId;
    };
};

class SimBusSource : public testing::Test {
protected:
    // Unplugs both names used below, so a test that fails midway leaves no table on the
    // process-wide bus for the next test.
    void TearDown() override
    {
        for (const char* name : {"Notify-Early", "Notify-Late"}) {
            SimBus::instance().unplug(name);
        }
    }

    // Makes the simulated bus the only device source for each test.
    ScopedDeviceSources mSources{{std::make_shared<SimBusDeviceSource>()}};
    CallbackRecorder mRecorder;
};

TEST_F(SimBusSource, TablesArriveLeaveAndAreFoundAtStartUp)
{
    // A table plugged before the service starts is found by findDevicePaths. The expected path is
    // built from the name in lower case.
    const std::string early = SimBus::instance().plug("Notify-Early", instantTable(0x0105, "4711"));
    const auto found = USBNotification::findDevicePaths(kTableVendorId, kTableProductId);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], SimBus::pathOf("notify-early", kTableVendorId, kTableProductId));

    const auto service = USBNotification::create();
    // After start, one plug and one unplug must give two calls in that order.
    service->start({{kTableVendorId, kTableProductId}}, mRecorder.callback());
    const std::string late = SimBus::instance().plug("Notify-Late", instantTable(0x0105, "4711"));
    SimBus::instance().unplug("Notify-Early");
    const auto calls = mRecorder.waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], expectedCall(kTableVendorId, kTableProductId, DeviceArrived,
                                     SimBus::pathOf("notify-late", kTableVendorId, kTableProductId)));
    // The removal reports the same path the start-up scan returned, so a caller can pair the two.
    EXPECT_EQ(calls[1], expectedCall(kTableVendorId, kTableProductId, DeviceRemoved, found[0]))
        << "the removal names the table as the start-up scan did";
    service->stop();
}

TEST_F(SimBusSource, TheReportedPathOpensTheTable)
{
    const auto service = USBNotification::create();
    service->start({{kTableVendorId, kTableProductId}}, mRecorder.callback());
    SimBus::instance().plug("Notify-Late", instantTable(0x0105, "4711"));
    const auto calls = mRecorder.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    // The path handed to the callback must be one the factory can open, and the opened device
    // reports the serial given at plug time.
    const auto device = Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory::create(calls[0].path);
    device->open();
    EXPECT_EQ(device->serialNumber(), "4711");
    device->close();
}

} // namespace
