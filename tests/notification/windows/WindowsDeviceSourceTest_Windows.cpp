// Plug-and-play on Windows end to end: the notification service over the Windows device source,
// whose hidden window receives device-change messages as the system would send them.
#include "FakeSetupApi_Windows.h"
#include "notification/NotificationTestSupport.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/USBNotification.h"
#include "notification/windows/DeviceSource_Windows.h"
#include "notification/windows/PnPNotificator_Windows.h"
#include "usb/TableUsbIds.h"

#include <dbt.h>

#include <boost/format.hpp>

#include <algorithm>
#include <chrono>
#include <cwctype>

namespace {

using namespace TabrixTest;
using namespace std::chrono_literals;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

// kTable, kSibling and kUnclassed are the three pairs SetUp watches; kSibling has the table's
// vendor ID with another product ID.
const VidPid kTable{kTableVendorId, kTableProductId};
const VidPid kSibling{kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA};
// A pair with no class of its own: heard under the generic USB device class.
const VidPid kUnclassed{0x0d07, 0x0001};
// kStranger is never passed to start, so messages carrying its IDs must produce no report under
// any class.
const VidPid kStranger{0x1234, 0x5678};

InterfaceClass classOf(const VidPid& pair, std::size_t index = 0)
{
    // at() throws std::out_of_range when the registry lists fewer classes for the pair than index
    // + 1, so classOf(kSibling, 1) needs the sibling to have at least two classes.
    return InterfaceClassRegistry::classesFor(pair.vendorId, pair.productId).at(index);
}

// The path Windows gives an interface: "\\?\USB#VID_XXXX&PID_XXXX#<serial>#{class}".
std::wstring interfacePath(const VidPid& pair, const std::string& serial, const InterfaceClass& interfaceClass)
{
    const std::string text = (boost::format("\\\\?\\USB#VID_%1$04X&PID_%2$04X#%3%#%4%") % pair.vendorId % pair.productId
                              % serial % interfaceClass.toString())
                                 .str();
    // Each char is widened on its own, which keeps the text unchanged only when it is ASCII, as
    // the hex IDs, the test serials and the class text are here.
    return std::wstring(text.begin(), text.end());
}

// Lower-cases the path and narrows it back to char so it can be compared with the paths the
// reports carry, which the tests expect in lower case.
std::string lower(const std::wstring& path)
{
    std::string text;
    for (wchar_t c : path) {
        text.push_back(static_cast<char>(std::towlower(c)));
    }
    return text;
}

// A message as the system sends it: the event code, and a record of some kind (or none).
struct Message {
    WPARAM eventCode = DBT_DEVICEARRIVAL;
    // Interface sends a full device-interface record; NoRecord sends an lParam of 0; Volume
    // overwrites the buffer with a volume record; ShortHeader keeps the interface type but sets a
    // size covering only the header; EmptyName clears the name while the size still counts the
    // path.
    enum Record { Interface, NoRecord, Volume, ShortHeader, EmptyName } record = Interface;
    InterfaceClass interfaceClass;
    std::wstring path;
};

Message arrival(const std::wstring& path, const InterfaceClass& interfaceClass)
{
    return {DBT_DEVICEARRIVAL, Message::Interface, interfaceClass, path};
}

Message removal(const std::wstring& path, const InterfaceClass& interfaceClass)
{
    return {DBT_DEVICEREMOVECOMPLETE, Message::Interface, interfaceClass, path};
}

void send(HWND window, const Message& message)
{
    // Whole DWORDs, so the record is aligned as the system's would be.
    std::vector<DWORD> buffer(64 + message.path.size());
    // The buffer is zero-filled and holds 256 + 4n bytes for an n-character path, more than the
    // record needs. A 40-character path gets a dbcc_size of 28 + 41 * 2 = 110, and the zero after
    // the copied name is its terminator.
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    record->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)
                                           + (message.path.size() + 1) * sizeof(wchar_t));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = toGuid(message.interfaceClass);
    std::copy(message.path.begin(), message.path.end(), record->dbcc_name);
    switch (message.record) {
    case Message::Interface:
        break;
    case Message::NoRecord:
        // With no record the lParam is 0, and the call returns before the buffer is sent.
        SendMessageW(window, WM_DEVICECHANGE, message.eventCode, 0);
        return;
    case Message::Volume: {
        // The volume record overlays the start of the same buffer, so its header replaces the
        // interface header and the device type becomes DBT_DEVTYP_VOLUME.
        auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(buffer.data());
        volume->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
        volume->dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume->dbcv_unitmask = 0x4;
        break;
    }
    case Message::ShortHeader:
        // Claims to be a device interface but ends before the name.
        record->dbcc_size = sizeof(DEV_BROADCAST_HDR);
        break;
    case Message::EmptyName:
        // Only the first character is cleared; dbcc_size still counts the whole path, so the
        // record is full length but its name is empty.
        record->dbcc_name[0] = L'\0';
        break;
    }
    // SendMessageW returns only after the target window's procedure has handled the message, so
    // the stack buffer stays alive for the whole handling even though the window runs on another
    // thread.
    SendMessageW(window, WM_DEVICECHANGE, message.eventCode, reinterpret_cast<LPARAM>(buffer.data()));
}

class WindowsPlugAndPlay : public testing::Test {
protected:
    void SetUp() override
    {
        // Only these three pairs are watched; every report goes to mRecorder's callback.
        mService->start({kTable, kSibling, kUnclassed}, mRecorder.callback());
        // HWND_MESSAGE restricts the search to message-only windows, and the window class name
        // picks out the one the service made; the ASSERT in SetUp ends the test when none exists.
        mWindow = FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, nullptr);
        ASSERT_NE(mWindow, nullptr);
    }

    // Sends the messages, then the arrival of a marker device: reports come in order, so once the
    // marker's is in, every report of the messages is too.
    std::vector<CallbackCall> reportsOf(const std::vector<Message>& messages)
    {
        for (const Message& message : messages) {
            send(mWindow, message);
        }
        // Each call uses a new serial, so the marker's path is one never seen before. An arrival
        // with a path already present would be reported once only, and the wait below could then
        // never end.
        const std::wstring marker = interfacePath(kTable, "marker" + std::to_string(mMarkers++), classOf(kTable));
        send(mWindow, arrival(marker, classOf(kTable)));
        const std::string markerPath = lower(marker);
        const auto isMarker = [&](const CallbackCall& call) { return call.path == markerPath; };
        std::vector<CallbackCall> calls = mRecorder.calls();
        // Only the calls after mSeen are searched, so a marker from an earlier call cannot end
        // this wait.
        while (std::none_of(calls.begin() + static_cast<std::ptrdiff_t>(mSeen), calls.end(), isMarker)) {
            const std::size_t had = calls.size();
            // waitFor returns once the recorder holds had + 1 calls, or when its time bound runs
            // out with fewer.
            calls = mRecorder.waitFor(had + 1);
            if (calls.size() == had) {
                break; // the recorder's bound ran out
            }
        }
        // If no marker came, or something was reported after it, the case fails. mSeen still moves
        // past these calls so the next reportsOf does not count them again.
        if (calls.size() <= mSeen || !isMarker(calls.back())) {
            ADD_FAILURE() << "the marker's arrival was not the last report";
            mSeen = calls.size();
            return {};
        }
        // Everything from mSeen up to the marker, the marker itself excluded. With mSeen 2 and
        // five calls whose last is the marker, the reports are calls 2 and 3.
        std::vector<CallbackCall> reports(calls.begin() + static_cast<std::ptrdiff_t>(mSeen), calls.end() - 1);
        mSeen = calls.size();
        return reports;
    }

    FakeSetupApi mSetupApi;
    std::shared_ptr<DeviceSource> mSource = std::make_shared<DeviceSource_Windows>(mSetupApi);
    // Members are built in declaration order, so the source and mSources exist before mService is
    // created.
    ScopedDeviceSources mSources{{mSource}};
    CallbackRecorder mRecorder;
    // Declared last, mService is destroyed first, while the recorder and the source still exist.
    std::shared_ptr<USBNotification> mService = USBNotification::create();
    HWND mWindow = nullptr;
    // The number of recorder calls that reportsOf has already handed out or skipped.
    std::size_t mSeen = 0;
    int mMarkers = 0;
};

TEST_F(WindowsPlugAndPlay, ReportsEachDeviceOnceInLowerCase)
{
    const std::wstring table = interfacePath(kTable, "SN0001", classOf(kTable));
    const std::wstring tableGeneric = interfacePath(kTable, "SN0001", genericUsbDeviceClass());
    const std::wstring tableGenericOnly = interfacePath(kTable, "SN0005", genericUsbDeviceClass());
    const std::wstring control = interfacePath(kSibling, "S7", classOf(kSibling, 0));
    const std::wstring data = interfacePath(kSibling, "S7", classOf(kSibling, 1));
    const std::wstring unclassed = interfacePath(kUnclassed, "U1", genericUsbDeviceClass());
    const std::wstring control2 = interfacePath(kSibling, "S9", classOf(kSibling, 0));
    const std::wstring data2 = interfacePath(kSibling, "S9", classOf(kSibling, 1));
    const std::string tableLower = lower(table);
    const std::string controlLower = lower(control);

    struct Case {
        const char* what;
        std::vector<Message> messages;
        std::vector<CallbackCall> expected;
    };
    // The cases run in order against one running service, so each removes what it brings in.
    // "Present before the start" sends two removals for serial S9 with no arrival, and one removal
    // is expected, named by data2, the first one heard.
    const Case cases[] = {
        {"arrival and removal, lower-cased",
         {arrival(table, classOf(kTable)), removal(table, classOf(kTable))},
         {expectedCall(kTable.vendorId, kTable.productId, DeviceArrived, tableLower),
          expectedCall(kTable.vendorId, kTable.productId, DeviceRemoved, tableLower)}},
        {"the table under the generic class as well, and its name in another case: once, named by the first",
         {arrival(tableGeneric, genericUsbDeviceClass()), arrival(table, classOf(kTable)),
          arrival(std::wstring(tableLower.begin(), tableLower.end()), classOf(kTable)),
          removal(tableGeneric, genericUsbDeviceClass()), removal(table, classOf(kTable))},
         {expectedCall(kTable.vendorId, kTable.productId, DeviceArrived, lower(tableGeneric)),
          expectedCall(kTable.vendorId, kTable.productId, DeviceRemoved, lower(tableGeneric))}},
        {"the table under the generic class alone (its driver publishes it under another class)",
         {arrival(tableGenericOnly, genericUsbDeviceClass()), removal(tableGenericOnly, genericUsbDeviceClass())},
         {expectedCall(kTable.vendorId, kTable.productId, DeviceArrived, lower(tableGenericOnly)),
          expectedCall(kTable.vendorId, kTable.productId, DeviceRemoved, lower(tableGenericOnly))}},
        {"one device under two classes: named by the interface that came first",
         {arrival(control, classOf(kSibling, 0)), arrival(data, classOf(kSibling, 1)),
          removal(data, classOf(kSibling, 1)), removal(control, classOf(kSibling, 0))},
         {expectedCall(kSibling.vendorId, kSibling.productId, DeviceArrived, controlLower),
          expectedCall(kSibling.vendorId, kSibling.productId, DeviceRemoved, controlLower)}},
        {"a device present before the start leaves under two classes",
         {removal(data2, classOf(kSibling, 1)), removal(control2, classOf(kSibling, 0))},
         {expectedCall(kSibling.vendorId, kSibling.productId, DeviceRemoved, lower(data2))}},
        {"a watched pair without a class of its own, under the generic class",
         {arrival(unclassed, genericUsbDeviceClass()), removal(unclassed, genericUsbDeviceClass())},
         {expectedCall(kUnclassed.vendorId, kUnclassed.productId, DeviceArrived, lower(unclassed)),
          expectedCall(kUnclassed.vendorId, kUnclassed.productId, DeviceRemoved, lower(unclassed))}},
        {"other IDs, under the table's class and under the generic class",
         {arrival(interfacePath(kStranger, "X", classOf(kTable)), classOf(kTable)),
          arrival(interfacePath(kStranger, "X", genericUsbDeviceClass()), genericUsbDeviceClass())},
         {}},
        {"other message kinds and other records",
         {{DBT_DEVNODES_CHANGED, Message::NoRecord, {}, {}},
          {DBT_DEVICEQUERYREMOVE, Message::Interface, classOf(kTable), table},
          {DBT_DEVICEREMOVEPENDING, Message::Interface, classOf(kTable), table},
          {DBT_DEVICEARRIVAL, Message::NoRecord, {}, {}},
          {DBT_DEVICEARRIVAL, Message::Volume, {}, {}},
          {DBT_DEVICEARRIVAL, Message::ShortHeader, classOf(kTable), table},
          {DBT_DEVICEARRIVAL, Message::EmptyName, classOf(kTable), table}},
         {}},
        {"names without IDs where they belong",
         {arrival(L"\\\\?\\USB", classOf(kTable)), arrival(L"\\\\?\\USB#SN0001#VID_7AB1&PID_F1A5#{X}", classOf(kTable)),
          arrival(L"\\\\?\\USB#VID_0000&PID_F1A5#SN0001#{X}", classOf(kTable)),
          arrival(L"\\\\?\\USB#PID_F1A5&VID_7AB1#SN0001#{X}", classOf(kTable))},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each reportsOf returns only the reports of this case's messages.
        EXPECT_EQ(reportsOf(c.messages), c.expected);
    }
}

TEST_F(WindowsPlugAndPlay, ReportsComeOnAThreadOfTheService)
{
    const std::wstring table = interfacePath(kTable, "SN0002", classOf(kTable));
    const auto reports = reportsOf({arrival(table, classOf(kTable))});
    ASSERT_EQ(reports.size(), 1u);
    // The callback must not run on the thread that sent the message, even though SendMessageW
    // blocks that thread until the window has handled it.
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());
    // A default-constructed id stands for no thread, so the recorded id must name a real one.
    EXPECT_NE(reports[0].thread, std::thread::id());
}

TEST_F(WindowsPlugAndPlay, StopClosesTheWindowAndEndsTheReports)
{
    mService->stop();
    EXPECT_FALSE(IsWindow(mWindow));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, nullptr), nullptr);
    // The handle is that of the destroyed window, so no window receives this arrival.
    send(mWindow, arrival(interfacePath(kTable, "SN0003", classOf(kTable)), classOf(kTable)));

    // A new start makes a new window, which hears again.
    mService->start({kTable}, mRecorder.callback());
    mWindow = FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, nullptr);
    ASSERT_NE(mWindow, nullptr);
    // Only the marker is sent, so an empty result shows that the arrival sent to the closed window
    // never turned into a report on the new start.
    EXPECT_TRUE(reportsOf({}).empty());
}

TEST_F(WindowsPlugAndPlay, StopFromInsideTheCallbackDoesNotWait)
{
    // Stops the service SetUp started, so it can be started again with a callback of its own.
    mService->stop();
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    mService->start({kTable}, [&](int, int, int, const std::string&) {
        // stop is called on the service's report thread. If stop waited for that thread to finish,
        // it would wait on itself, stopped would stay false, and the wait below would fail after
        // 10 s.
        mService->stop();
        {
            std::lock_guard guard(lock);
            stopped = true;
        }
        changed.notify_all();
    });
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, CPnPNotificator::kWindowClassName, nullptr);
    ASSERT_NE(window, nullptr);
    send(window, arrival(interfacePath(kTable, "SN0004", classOf(kTable)), classOf(kTable)));
    std::unique_lock guard(lock);
    // With a predicate, the wait also succeeds when notify_all came before the wait began.
    ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return stopped; }));
    // A stop made from inside the callback still destroys the window.
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
