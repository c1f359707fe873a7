// Listing present devices through SetupAPI: the system's (no driver, so nothing present) and a
// stand-in that lists devices the way the system does.
#include "FakeSetupApi_Windows.h"
#include "notification/NotificationTestSupport.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "notification/windows/DeviceSource_Windows.h"
#include "usb/TableUsbIds.h"

namespace {

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

const InterfaceClass kTableClass = InterfaceClassRegistry::tableInterfaceClass();
const InterfaceClass kControlClass =
    InterfaceClassRegistry::classesFor(kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA).at(0);
const InterfaceClass kDataClass =
    InterfaceClassRegistry::classesFor(kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA).at(1);

const std::wstring kTableA = L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0001#{27A9EF68-C158-491F-AEA6-5704E66FFA68}";
const std::wstring kTableB = L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0002#{27A9EF68-C158-491F-AEA6-5704E66FFA68}";

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(SetupApiEnumeration, FindsNoTableWithoutTheDriver)
{
    DeviceSource_Windows system;
    EXPECT_TRUE(system.devicePaths(kTableVendorId, kTableProductId).empty());
    // The process's own list starts with the Windows source.
    const auto sources = DeviceSourceRegistry::all();
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front(), DeviceSourceRegistry::platform());
    EXPECT_NE(std::dynamic_pointer_cast<DeviceSource_Windows>(sources.front()), nullptr);
    EXPECT_TRUE(USBNotification::findDevicePaths(kTableVendorId, kTableProductId).empty());
}

TEST(SetupApiEnumeration, DetailRecordCarriesTheSizeOfThisBuild)
{
    EXPECT_EQ(kInterfaceDetailSize, sizeof(void*) == 8 ? 8u : 6u);
    FakeSetupApi api;
    api.interfaces[kTableClass] = {{kTableA}};
    DeviceSource_Windows source(api);
    EXPECT_EQ(source.devicePaths(kTableVendorId, kTableProductId), std::vector<std::string>{narrow(kTableA)});
    EXPECT_EQ(api.sizeFieldsSeen, std::vector<DWORD>{kInterfaceDetailSize});
    EXPECT_EQ(api.setsOpen, 0);
}

TEST(SetupApiEnumeration, ListsEachPresentDeviceOfThePairOnce)
{
    const std::wstring stranger = L"\\\\?\\USB#VID_1234&PID_5678#X#{27A9EF68-C158-491F-AEA6-5704E66FFA68}";
    const std::wstring control = L"\\\\?\\USB#VID_7AB1&PID_F1A6#S7#" + wide(kControlClass.toString());
    const std::wstring data = L"\\\\?\\usb#vid_7ab1&pid_f1a6#s7#" + wide(kDataClass.toString());
    const std::wstring otherData = L"\\\\?\\USB#VID_7AB1&PID_F1A6#S8#{X}";

    FakeSetupApi api;
    api.interfaces[kTableClass] = {{kTableA}, {stranger}, {kTableB}};
    api.interfaces[kControlClass] = {{control}};
    api.interfaces[kDataClass] = {{data}, {otherData}};
    DeviceSource_Windows source(api);
    ScopedDeviceSources sources({std::make_shared<DeviceSource_Windows>(api)});

    // The system's order and letter case; other IDs under the class are left out.
    EXPECT_EQ(source.devicePaths(kTableVendorId, kTableProductId),
              (std::vector<std::string>{narrow(kTableA), narrow(kTableB)}));
    // A device under both of its pair's classes once, named by the first class.
    EXPECT_EQ(source.devicePaths(kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA),
              (std::vector<std::string>{narrow(control), narrow(otherData)}));
    EXPECT_TRUE(source.devicePaths(0, kTableProductId).empty());
    // The service's answer is in lower case, as arrivals and removals report paths.
    const std::string lowerA = "\\\\?\\usb#vid_7ab1&pid_f1a5#sn0001#{27a9ef68-c158-491f-aea6-5704e66ffa68}";
    const std::string lowerB = "\\\\?\\usb#vid_7ab1&pid_f1a5#sn0002#{27a9ef68-c158-491f-aea6-5704e66ffa68}";
    EXPECT_EQ(USBNotification::findDevicePaths(kTableVendorId, kTableProductId),
              (std::vector<std::string>{lowerA, lowerB}));
    EXPECT_EQ(api.setsOpen, 0);
}

TEST(SetupApiEnumeration, ListsTheTableUnderTheGenericClassAsWellOnce)
{
    // A driver that publishes the table under another class than the build's: the generic
    // class still lists it; a table under both is listed once, by the path of its own class.
    const std::wstring genericA = L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0001#" + wide(genericUsbDeviceClass().toString());
    const std::wstring genericOnly = L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0009#" + wide(genericUsbDeviceClass().toString());
    FakeSetupApi api;
    api.interfaces[kTableClass] = {{kTableA}};
    api.interfaces[genericUsbDeviceClass()] = {{genericA}, {genericOnly}};
    DeviceSource_Windows source(api);
    EXPECT_EQ(source.devicePaths(kTableVendorId, kTableProductId),
              (std::vector<std::string>{narrow(kTableA), narrow(genericOnly)}));
    EXPECT_EQ(api.setsOpen, 0);
}

TEST(SetupApiEnumeration, SkipsRecordsItCannotReadAndStopsAtAFailingClass)
{
    FakeSetupApi api;
    api.interfaces[kTableClass] = {
        {kTableA, 0, true},                                                        // the record cannot be fetched
        {L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0003#{X}", 2},                           // a size too small for a path
        {L"\\\\?\\USB#VID_7AB1&PID_F1A5#SN0004#{X}", kMaxInterfaceDetailSize + 1}, // an absurd size
        {kTableB},
    };
    DeviceSource_Windows source(api);
    EXPECT_EQ(source.devicePaths(kTableVendorId, kTableProductId), std::vector<std::string>{narrow(kTableB)});
    EXPECT_EQ(api.setsOpen, 0);

    // The sibling's second class cannot be listed: what the first gave is kept.
    api.interfaces[kControlClass] = {{L"\\\\?\\USB#VID_7AB1&PID_F1A6#S7#{C}"}};
    api.failingClasses = {kDataClass};
    EXPECT_EQ(source.devicePaths(kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA),
              std::vector<std::string>{"\\\\?\\USB#VID_7AB1&PID_F1A6#S7#{C}"});
    // A pair without classes is looked for under the generic USB device class.
    api.interfaces[genericUsbDeviceClass()] = {{L"\\\\?\\USB#VID_0D07&PID_0001#U1#{G}"}};
    EXPECT_EQ(source.devicePaths(0x0d07, 0x0001), std::vector<std::string>{"\\\\?\\USB#VID_0D07&PID_0001#U1#{G}"});
    EXPECT_EQ(api.setsOpen, 0);
}

} // namespace
