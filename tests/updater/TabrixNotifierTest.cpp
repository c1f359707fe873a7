// The notifier against simulated tables: hot plugging from the notification thread, the one
// start-up scan from the pool, and the events that must not become signals.
#include "UpdaterTestSupport.h"

#include "updater/ConnectedDeviceTask.h"
#include "updater/NotifierLink.h"
#include "updater/TabrixNotifier.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace TabrixTest;
using Kalder::Utilities::USB::VidPid;

class Notifier : public SimulatedBus {
protected:
    void SetUp() override { start(); }

    /// A new notifier: tables plugged before it are present, not arriving.
    void start()
    {
        mNotifier.reset();
        // Reports the old notifier queued before it went still arrive; they are not this one's.
        mLog.drain();
        mLog.clear();
        mNotifier = std::make_unique<TabrixNotifier>();
        mLog.record(mNotifier.get(), &TabrixNotifier::TabrixArrival, QStringLiteral("TabrixArrival"));
        mLog.record(mNotifier.get(), &TabrixNotifier::TabrixDeparture, QStringLiteral("TabrixDeparture"));
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        mNotifier.reset();
    }

    static QString arrival(const std::string& path)
    {
        return "TabrixArrival(\"" + QString::fromStdString(reported(path)) + "\")";
    }
    static QString departure(const std::string& path)
    {
        return "TabrixDeparture(\"" + QString::fromStdString(reported(path)) + "\")";
    }

    /// Runs the start-up scan to its end and delivers what it reported.
    void scan()
    {
        mNotifier->ScanConnectedDevices();
        QThreadPool::globalInstance()->waitForDone();
        mLog.drain();
    }

    std::unique_ptr<TabrixNotifier> mNotifier;
    SignalLog mLog;
};

TEST_F(Notifier, PluggingAndUnpluggingATableReportThePathFromAnotherThread)
{
    std::atomic<bool> fromGuiThread{false};
    QObject::connect(
        mNotifier.get(), &TabrixNotifier::TabrixArrival, mNotifier.get(),
        [&] { fromGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread(); },
        Qt::DirectConnection);
    const std::string path = plug("-Hot");
    ASSERT_TRUE(mLog.waitFor(1));
    unplug("-Hot");
    ASSERT_TRUE(mLog.waitFor(2));
    EXPECT_EQ(mLog.lines(), QStringList({arrival(path), departure(path)}));
    EXPECT_FALSE(fromGuiThread);
}

TEST_F(Notifier, TablesOfAnotherProductAreNotReported)
{
    TableSettings other = instantTable();
    other.productId = static_cast<std::uint16_t>(other.productId + 1);
    plug("-Other", other);
    const std::string path = plug("-Table");
    ASSERT_TRUE(mLog.waitFor(1));
    mLog.drain();
    EXPECT_EQ(mLog.lines(), QStringList({arrival(path)}));
}

struct EventCase {
    const char* name;
    int event;
    std::string path;
    const char* expected; // empty: no signal
};

class NotifierEvent : public Notifier, public testing::WithParamInterface<EventCase> {};

TEST_P(NotifierEvent, OnlyArrivalsAndRemovalsWithAPathBecomeSignals)
{
    const EventCase& c = GetParam();
    // The ids are not examined: the service has matched the device already.
    mNotifier->OnDeviceEvent(0, 0, c.event, c.path);
    const QStringList expected = *c.expected ? QStringList{QString::fromLatin1(c.expected)} : QStringList{};
    EXPECT_EQ(mLog.lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Events, NotifierEvent,
    testing::Values(EventCase{"Arrival", 1, "sim#vid_1&pid_2#t", "TabrixArrival(\"sim#vid_1&pid_2#t\")"},
                    EventCase{"Removal", 0, "sim#vid_1&pid_2#t", "TabrixDeparture(\"sim#vid_1&pid_2#t\")"},
                    EventCase{"ArrivalWithoutPath", 1, "", ""}, EventCase{"RemovalWithoutPath", 0, "", ""},
                    EventCase{"OtherKind", 2, "sim#vid_1&pid_2#t", ""},
                    EventCase{"NegativeKind", -1, "sim#vid_1&pid_2#t", ""}),
    [](const testing::TestParamInfo<EventCase>& info) { return info.param.name; });

TEST_F(Notifier, StartUpScanWithoutTablesReportsNothing)
{
    scan();
    EXPECT_TRUE(mLog.lines().isEmpty());
}

TEST_F(Notifier, StartUpScanReportsAConnectedTableOnceFromThePool)
{
    const std::string path = plug("-Early");
    start();
    std::atomic<bool> fromGuiThread{true};
    QObject::connect(
        mNotifier.get(), &TabrixNotifier::TabrixArrival, mNotifier.get(),
        [&] { fromGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread(); },
        Qt::DirectConnection);
    scan();
    EXPECT_EQ(mLog.lines(), QStringList({arrival(path)}));
    EXPECT_FALSE(fromGuiThread);
}

TEST_F(Notifier, StartUpScanReportsOnlyTheFirstListedOfTwoTables)
{
    const std::string first = plug("-A");
    plug("-B");
    start();
    scan();
    EXPECT_EQ(mLog.lines(), QStringList({arrival(first)}));
}

TEST_F(Notifier, ScanTaskReportsTheFirstPairThatHasATable)
{
    const std::string path = plug("-Second");
    std::vector<std::string> reported;
    TabrixNotifier* reportedNotifier = nullptr;
    const VidPid table = TabrixNotifier::TableIds();
    ConnectedDeviceTask task(mNotifier.get(),
                             [&](const std::string& found, TabrixNotifier* notifier) {
                                 reported.push_back(found);
                                 reportedNotifier = notifier;
                             },
                             {VidPid{table.vendorId, table.productId + 1}, table});
    task.run();
    EXPECT_EQ(reported, std::vector<std::string>{TabrixTest::reported(path)});
    EXPECT_EQ(reportedNotifier, mNotifier.get());
}

TEST_F(Notifier, ScanTaskPassesOverTheTableThatJustLeft)
{
    const std::string first = TabrixTest::reported(plug("-A"));
    const std::string second = TabrixTest::reported(plug("-B"));
    std::vector<std::string> found;
    const auto report = [&](const std::string& path, TabrixNotifier*) { found.push_back(path); };
    ConnectedDeviceTask(mNotifier.get(), report, {TabrixNotifier::TableIds()}, first).run();
    ConnectedDeviceTask(mNotifier.get(), report, {TabrixNotifier::TableIds()}, second).run();
    EXPECT_EQ(found, (std::vector<std::string>{second, first}));
    // With nothing else present the scan reports that it found none, with an empty path.
    unplug("-B");
    ConnectedDeviceTask(mNotifier.get(), report, {TabrixNotifier::TableIds()}, first).run();
    EXPECT_EQ(found, (std::vector<std::string>{second, first, ""}));
}

TEST_F(Notifier, LinkRunsReportsOnlyUntilItIsClosed)
{
    NotifierLink link(mNotifier.get());
    std::vector<TabrixNotifier*> calls;
    link.run([&](TabrixNotifier* n) { calls.push_back(n); });
    link.close();
    link.run([&](TabrixNotifier* n) { calls.push_back(n); });
    EXPECT_EQ(calls, std::vector<TabrixNotifier*>{mNotifier.get()});
}

// The notifier goes while the notification thread is in the middle of an arrival report (a slot
// connected directly, as the controller's is, still reading the table): its end must wait for the
// report, which still finds the notifier whole. AddressSanitizer sees any access to a freed one.
TEST_F(Notifier, DestroyedWhileAnArrivalReportRunsWaitsForIt)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool reportRunning = false;
    bool released = false;
    std::atomic<bool> reportDone{false};
    TabrixNotifier* const notifier = mNotifier.get();
    QObject::connect(
        notifier, &TabrixNotifier::TabrixArrival, notifier,
        [&, notifier] {
            std::unique_lock lock(mutex);
            reportRunning = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            lock.unlock();
            // The report still uses its notifier after the hold, as a slot does with its sender.
            notifier->setObjectName(QStringLiteral("still here"));
            reportDone = true;
        },
        Qt::DirectConnection);
    plug("-Held");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return reportRunning; }));
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    mNotifier.reset();
    EXPECT_TRUE(reportDone) << "the notifier was gone before its report ended";
    releaser.join();
}

} // namespace
