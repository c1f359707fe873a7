// Device paths as a Windows user meets them: heard on arrival or found by enumeration, shown by
// the command-line updater, copied back into --device and opened through the driver.
#include "notification/NotificationTestSupport.h"
#include "notification/windows/FakeSetupApi_Windows.h"
#include "support/FakeUsbIoDriver.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "notification/windows/DeviceSource_Windows.h"
#include "notification/windows/PnPNotificator_Windows.h"
#include "usb/TableUsbIds.h"
#include "usb/USBDeviceFactory.h"
#include "usb/windows/USBDevice_Thesycon.h"
#include "utilities/VisibleText.h"

#include <dbt.h>

#include <cwctype>

namespace {

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice_Thesycon;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;
using Kalder::Utilities::visibleText;

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

// The table's interface as Windows names it, with a serial of the caller's choosing.
std::wstring tablePath(const std::wstring& serial, const InterfaceClass& interfaceClass)
{
    return L"\\\\?\\USB#VID_7AB1&PID_F1A5#" + serial + L"#" + widen(interfaceClass.toString());
}

void sendArrival(HWND window, const std::wstring& path, const InterfaceClass& interfaceClass)
{
    std::vector<DWORD> buffer(64 + path.size());
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    record->dbcc_size =
        static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = toGuid(interfaceClass);
    std::copy(path.begin(), path.end(), record->dbcc_name);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(buffer.data()));
}

// The device --device creates for a path, over the fake driver.
class DriverForDevicePaths : public testing::Test {
protected:
    void SetUp() override
    {
        static_assert(kTableVendorId == 0x7ab1 && kTableProductId == 0xf1a5, "the paths below carry these IDs");
        USBDeviceFactory::registerScheme("usb", [driver = mDriver](const std::string& path) {
            return std::make_shared<USBDevice_Thesycon>(path, driver);
        });
    }
    void TearDown() override { USBDeviceFactory::registerScheme("usb", nullptr); }

    // Opens the path as --device does; the path the driver was asked for, empty when none.
    std::wstring openedPath(const std::string& shown)
    {
        mDriver->clearCalls();
        const auto device = USBDeviceFactory::create(shown);
        try {
            device->open();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "'" << shown << "' did not open: " << e.what();
        }
        for (const auto& call : mDriver->calls()) {
            if (call.kind == FakeUsbIoDriver::CallKind::Open) {
                return call.path;
            }
        }
        return {};
    }

    std::shared_ptr<FakeUsbIoDriver> mDriver = std::make_shared<FakeUsbIoDriver>();
    FakeSetupApi mSetupApi;
    std::shared_ptr<DeviceSource> mSource = std::make_shared<DeviceSource_Windows>(mSetupApi);
    ScopedDeviceSources mSources{{mSource}};
};

TEST_F(DriverForDevicePaths, APathShownOnArrivalOpensTheTableWhenGivenBack)
{
    const InterfaceClass tableClass = InterfaceClassRegistry::tableInterfaceClass();
    const std::wstring path = tablePath(L"5&1A2B3C4D&0&1", tableClass);
    mDriver->devicePath = lower(path);

    CallbackRecorder recorder;
    const auto service = USBNotification::create();
    service->start({VidPid{kTableVendorId, kTableProductId}}, recorder.callback());
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, nullptr);
    ASSERT_NE(window, nullptr);
    sendArrival(window, path, tableClass);
    const auto calls = recorder.waitFor(1);
    service->stop();
    ASSERT_EQ(calls.size(), 1u);

    // watch prints the path through the escaping of visible text; the user copies what it shows.
    const std::string shown = visibleText(calls[0].path);
    EXPECT_EQ(shown.rfind("\\\\?\\usb#vid_7ab1&pid_f1a5#", 0), 0u) << shown;
    EXPECT_EQ(openedPath(shown), mDriver->devicePath);
}

TEST_F(DriverForDevicePaths, AnEnumeratedPathOutsideAsciiOpensTheSameDevice)
{
    // Serial-number parts of interface paths are the device's own text.
    const std::wstring path =
        tablePath(L"J\u00fcrgen-\u0442\u0435\u0441\u0442", InterfaceClassRegistry::tableInterfaceClass());
    mSetupApi.interfaces[InterfaceClassRegistry::tableInterfaceClass()] = {{path}};
    mDriver->devicePath = path;

    const std::vector<std::string> found = mSource->devicePaths(kTableVendorId, kTableProductId);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(openedPath(visibleText(found[0])), path);
}

} // namespace
