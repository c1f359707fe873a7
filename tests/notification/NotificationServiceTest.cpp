/*
 * Each test starts the service with a watch list of vendor and product pairs and a recorder's
 * callback, then plugs or pulls paths on a FakeDeviceSource or calls handleDeviceChange directly,
 * and compares the recorded calls. Events from a bus reach the callback on the service's own
 * thread, so those tests wait on the recorder; handleDeviceChange delivers on the caller's thread,
 * so those tests read the calls at once. Further tests cover start and stop rules, a bus
 * registered after start, findDevicePaths across several sources, and stop giving up on a stuck
 * callback, timed on a virtual clock.
 */
#include "NotificationTestSupport.h"

#include "notification/InterfaceClassRegistry.h"
#include "notification/NotificationService.h"
#include "usb/TableUsbIds.h"
#include "utilities/Clock.h"

#include <boost/format.hpp>

namespace {

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::USB::kTableProductId;
using Kalder::DeviceDriver::Tabrix::USB::kTableVendorId;

// The one pair most tests watch; its paths are built with pathFor below.
const VidPid kTable{kTableVendorId, kTableProductId};

std::string pathFor(const char* pattern, int vendorId, int productId, const char* name)
{
    // Positional boost::format arguments let one pattern place the IDs anywhere and in either
    // case: a vendor of 0xab gives "00AB" under %1$04X and "00ab" under %1$04x, while %3% inserts
    // the name as it is.
    return (boost::format(pattern) % vendorId % productId % name).str();
}

// The table as the simulator's bus would name it, with capitals that the service must lower.
const std::string kTablePath = pathFor("SIM#VID_%1$04X&PID_%2$04X#%3%", kTableVendorId, kTableProductId, "Bench-1");
// Callbacks carry this lower-cased form, not kTablePath as plugged.
const std::string kTablePathLower =
    pathFor("sim#vid_%1$04x&pid_%2$04x#%3%", kTableVendorId, kTableProductId, "bench-1");

// Members are destroyed in reverse order, so mService goes first: its subscription ends before the
// recorder its callback points at is destroyed and before mSources puts back the process's own
// sources.
class NotificationService : public testing::Test {
protected:
    std::shared_ptr<FakeDeviceSource> mBus = std::make_shared<FakeDeviceSource>();
    ScopedDeviceSources mSources{{mBus}};
    CallbackRecorder mRecorder;
    Kalder::Utilities::USB::NotificationService mService;
};

// plug and pull report on the test thread; the two callbacks must arrive in that order, on one
// thread other than the test's.
TEST_F(NotificationService, ArrivalAndRemovalReachTheCallbackOnTheServiceThread)
{
    mService.start({kTable}, mRecorder.callback());
    ASSERT_TRUE(mService.isStarted());
    mBus->plug(kTablePath);
    mBus->pull(kTablePath);
    const auto calls = mRecorder.waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], expectedCall(kTableVendorId, kTableProductId, DeviceArrived, kTablePathLower));
    EXPECT_EQ(calls[1], expectedCall(kTableVendorId, kTableProductId, DeviceRemoved, kTablePathLower));
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].thread, calls[1].thread);
}

// Besides the malformed paths, a well-formed path for a pair that is not in the watch list is also
// expected to produce no callback.
TEST_F(NotificationService, IgnoresPathsItCannotReadAndDevicesItDoesNotWatch)
{
    mService.start({kTable}, mRecorder.callback());
    // The table's own IDs, but not where a path carries them, or with one of them 0.
    const std::string ignored[] = {
        "",
        "sim",
        pathFor("sim#bench-1#vid_%1$04x&pid_%2$04x%3%", kTableVendorId, kTableProductId, ""),
        pathFor("sim#pid_%2$04x&vid_%1$04x#%3%", kTableVendorId, kTableProductId, "x"),
        pathFor("sim#vid_%1$04x&pid_%2$04x#%3%", 0, kTableProductId, "x"),
    };
    for (const std::string& path : ignored) {
        // Each of these is reported to the service, which must drop it without calling back.
        mBus->plug(path);
    }
    mBus->plug(pathFor("sim#vid_%1$04x&pid_%2$04x#%3%", kTableVendorId, InterfaceClassRegistry::kSiblingProductIdA,
                       "sibling"));
    // Events are handed on in order, so once this one is through the others have been judged.
    mBus->plug(kTablePath);
    const auto calls = mRecorder.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kTablePathLower);
}

// Both pairs share one interface class, so watching 0d01:0001 also reports an arrival of
// 0d01:0002. handleDeviceChange delivers before it returns, so calls() is read without waiting.
TEST_F(NotificationService, ReportsOtherIdsPublishedUnderAWatchedClass)
{
    const InterfaceClass shared{0x5A5A0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    USBNotification::registerInterfaceGuid(0x0d01, 0x0001, shared);
    USBNotification::registerInterfaceGuid(0x0d01, 0x0002, shared);
    mService.start({{0x0d01, 0x0001}}, mRecorder.callback());
    mService.handleDeviceChange("usb#vid_0d01&pid_0002#2-3", true);
    EXPECT_EQ(mRecorder.calls(),
              std::vector<CallbackCall>{expectedCall(0x0d01, 0x0002, DeviceArrived, "usb#vid_0d01&pid_0002#2-3")});
}

// With no class registered, only the exact pair matches; the 0002 device of the same vendor is
// plugged first and must not be reported.
TEST_F(NotificationService, WatchesAPairWithoutRegisteredClassByItsIds)
{
    mService.start({{0x0d02, 0x0001}}, mRecorder.callback());
    mBus->plug("usb#vid_0d02&pid_0002#1-1");
    mBus->plug("usb#vid_0d02&pid_0001#1-2");
    const auto calls = mRecorder.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], expectedCall(0x0d02, 0x0001, DeviceArrived, "usb#vid_0d02&pid_0001#1-2"));
}

// An empty watch list or an empty callback each leaves the service unstarted, with no subscription
// and no watch list; stop on an idle service must be harmless.
TEST_F(NotificationService, StartWithoutListOrCallbackLeavesItIdle)
{
    mService.start({}, mRecorder.callback());
    EXPECT_FALSE(mService.isStarted());
    mService.start({kTable}, DeviceChangeCallback());
    EXPECT_FALSE(mService.isStarted());
    EXPECT_EQ(mBus->subscribers(), 0u);
    EXPECT_TRUE(mService.watchList().empty());
    mService.stop();
}

// The second start is ignored entirely: the first watch list, subscription and callback stay. The
// 0d03 device therefore reaches neither recorder, and only the table reaches the first.
TEST_F(NotificationService, SecondStartWhileStartedChangesNothing)
{
    CallbackRecorder second;
    mService.start({kTable}, mRecorder.callback());
    mService.start({{0x0d03, 0x0001}}, second.callback());
    EXPECT_EQ(mService.watchList(), std::vector<VidPid>{kTable});
    EXPECT_EQ(mBus->subscribers(), 1u);
    mBus->plug("usb#vid_0d03&pid_0001#1-1");
    mBus->plug(kTablePath);
    EXPECT_EQ(mRecorder.waitFor(1).size(), 1u);
    EXPECT_TRUE(second.calls().empty());
}

// After stop, the plug of the table goes unheard. After the restart, the table's pull is outside
// the new list, so the second recorder gets only the 0d04 arrival and the first gets nothing at
// all.
TEST_F(NotificationService, StopEndsTheReportsAndARestartReplacesWatchListAndCallback)
{
    mService.start({kTable}, mRecorder.callback());
    mService.stop();
    EXPECT_FALSE(mService.isStarted());
    EXPECT_EQ(mBus->subscribers(), 0u);
    EXPECT_EQ(mService.watchList(), std::vector<VidPid>{kTable}) << "the watch list stays after stop";
    mBus->plug(kTablePath);

    CallbackRecorder second;
    mService.start({{0x0d04, 0x0001}}, second.callback());
    EXPECT_EQ(mService.watchList(), (std::vector<VidPid>{{0x0d04, 0x0001}}));
    mBus->pull(kTablePath);
    mBus->plug("usb#vid_0d04&pid_0001#1-1");
    EXPECT_EQ(second.waitFor(1).size(), 1u);
    EXPECT_TRUE(mRecorder.calls().empty());
}

// The plug after the scope must find no listener left that would call into the destroyed service.
TEST_F(NotificationService, DestroyingAStartedServiceEndsItsSubscriptions)
{
    {
        Kalder::Utilities::USB::NotificationService service;
        service.start({kTable}, mRecorder.callback());
        EXPECT_EQ(mBus->subscribers(), 1u);
    }
    EXPECT_EQ(mBus->subscribers(), 0u);
    mBus->plug(kTablePath);
}

// Registering a source after start subscribes the running service to it and reports the table it
// already holds as an arrival; the present 0d05 device is not watched and gives no call. Removing
// the source ends the subscription.
TEST_F(NotificationService, ABusAddedLaterIsHeardAndItsPresentTablesArrive)
{
    mService.start({kTable}, mRecorder.callback());
    auto late = std::make_shared<FakeDeviceSource>();
    late->addPresent(kTablePath);
    late->addPresent("usb#vid_0d05&pid_0001#1-1");
    DeviceSourceRegistry::add(late);
    EXPECT_EQ(late->subscribers(), 1u);
    late->pull(kTablePath);
    const auto calls = mRecorder.waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].event, DeviceArrived);
    EXPECT_EQ(calls[1].event, DeviceRemoved);
    EXPECT_EQ(calls[1].path, kTablePathLower);

    DeviceSourceRegistry::remove(late);
    EXPECT_EQ(late->subscribers(), 0u);
}

// The callback runs on the service thread and stops the service from there; the test fails after
// 20 seconds if that deadlocks.
TEST_F(NotificationService, CallbackMayStopTheService)
{
    std::mutex lock;
    std::condition_variable stopped;
    bool done = false;
    mService.start({kTable}, [&](int, int, int, const std::string&) {
        mService.stop();
        std::lock_guard guard(lock);
        done = true;
        stopped.notify_all();
    });
    mBus->plug(kTablePath);
    std::unique_lock guard(lock);
    ASSERT_TRUE(stopped.wait_for(guard, std::chrono::seconds(20), [&] { return done; }));
    EXPECT_FALSE(mService.isStarted());
    EXPECT_EQ(mBus->subscribers(), 0u);
}

TEST_F(NotificationService, CallerThreadEventsAreDeliveredSynchronously)
{
    mService.start({kTable}, mRecorder.callback());
    // false means removal; the call must already be recorded, on this thread, when
    // handleDeviceChange returns.
    mService.handleDeviceChange(kTablePath, false);
    const auto calls = mRecorder.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], expectedCall(kTableVendorId, kTableProductId, DeviceRemoved, kTablePathLower));
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}

// The fake sources return every present path whatever the IDs, so findDevicePaths must filter by
// IDs itself. kTablePath from the first source and kTablePathLower from the second lower-case to
// one entry; the expected order follows the sources' order. A vendor of 0 matches nothing.
TEST(FindDevicePaths, CombinesAllSourcesInLowerCaseEachPathOnce)
{
    auto first = std::make_shared<FakeDeviceSource>();
    auto second = std::make_shared<FakeDeviceSource>();
    const std::string other = pathFor("sim#vid_%1$04x&pid_%2$04x#%3%", kTableVendorId, kTableProductId, "bench-2");
    first->addPresent(kTablePath);
    first->addPresent("usb#vid_0d06&pid_0001#1-1");
    first->addPresent("no ids here");
    second->addPresent(other);
    second->addPresent(kTablePathLower);
    ScopedDeviceSources sources({first, second});
    EXPECT_EQ(USBNotification::findDevicePaths(kTableVendorId, kTableProductId),
              (std::vector<std::string>{kTablePathLower, other}));
    EXPECT_EQ(USBNotification::findDevicePaths(0x0d06, 0x0001), std::vector<std::string>{"usb#vid_0d06&pid_0001#1-1"});
    EXPECT_TRUE(USBNotification::findDevicePaths(0, kTableProductId).empty());
    EXPECT_TRUE(USBNotification::findDevicePaths(0x0d06, 0x0002).empty());
}

TEST(FindDevicePaths, NoSourcesNoPaths)
{
    // No sources given, so the registry is empty for this test.
    ScopedDeviceSources none;
    EXPECT_TRUE(DeviceSourceRegistry::all().empty());
    EXPECT_TRUE(USBNotification::findDevicePaths(kTableVendorId, kTableProductId).empty());
}

// Holds a callback inside its call until opened; shared with the callback, which may outlast the test.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Set by the callback once it is inside its call.
    bool entered = false;
    // Set by the test to let the callback return.
    bool open = false;
    // Set by the callback just before it returns.
    bool returned = false;
};

// The virtual clock measures how long stop waits, and the gate keeps the callback inside its call
// so that stop has to give up.
TEST(NotificationServiceStop, GivesUpOnAStuckCallbackAfterTenSeconds)
{
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scoped(clock);
    auto bus = std::make_shared<FakeDeviceSource>();
    ScopedDeviceSources sources({bus});
    auto gate = std::make_shared<Gate>();
    Kalder::Utilities::USB::NotificationService service;
    service.start({{kTableVendorId, kTableProductId}}, [gate](int, int, int, const std::string&) {
        std::unique_lock guard(gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(guard, [&] { return gate->open; });
        gate->returned = true;
        gate->changed.notify_all();
    });
    bus->plug((boost::format("usb#vid_%1$04x&pid_%2$04x#1-1") % kTableVendorId % kTableProductId).str());
    {
        std::unique_lock guard(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(guard, std::chrono::seconds(20), [&] { return gate->entered; }));
    }

    // The wait is read from the virtual clock: stop must return between 10000 and 10100 ms of it,
    // unsubscribed and unstarted, while the callback is still held.
    const auto before = Kalder::Utilities::Clock::now();
    service.stop();
    const auto waited = Kalder::Utilities::Clock::now() - before;
    EXPECT_FALSE(service.isStarted());
    EXPECT_EQ(bus->subscribers(), 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(10000));
    EXPECT_LT(waited, std::chrono::milliseconds(10100));

    // A new start does not wait for the old callback either.
    CallbackRecorder recorder;
    service.start({{kTableVendorId, kTableProductId}}, recorder.callback());
    EXPECT_TRUE(service.isStarted());

    // Lets the old callback finish so that its thread leaves the gate before the test ends; the
    // wait is bounded at 20 seconds.
    std::unique_lock guard(gate->lock);
    gate->open = true;
    gate->changed.notify_all();
    gate->changed.wait_for(guard, std::chrono::seconds(20), [&] { return gate->returned; });
}

} // namespace
