// The controller against simulated tables: which arrival is shown, departures, the start-up scan,
// a whole update with its relayed signals, and the rules while an update runs.
#include "ControllerFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace TabrixTest;

TEST_F(Controller, ArrivalShowsTheTableAndMakesAnUpdatePossible)
{
    EXPECT_FALSE(mController->IsUpdatePossible());
    plug("-T", instantTable(0x0105, "4711"));
    ASSERT_TRUE(mLog.waitFor(1));
    EXPECT_EQ(mLog.lines(), QStringList{"DeviceArrival(\"4711\", \"1.05\")"});
    EXPECT_TRUE(mController->IsUpdatePossible());
    EXPECT_FALSE(mController->IsUpdateRunning());
    EXPECT_EQ(mController->UpdatedFirmwareVersion(), "-");
    EXPECT_EQ(mController->EstimatedUpdateSeconds(), 50.0);
}

TEST_F(Controller, OnlyTheFirstOfTwoTablesIsShownAndTheSecondOnceTheFirstLeaves)
{
    plug("-First", instantTable(0x0105, "1"));
    ASSERT_TRUE(mLog.waitFor(1));
    plug("-Second", instantTable(0x0106, "2"));
    unplug("-First");
    ASSERT_TRUE(mLog.waitFor(3));
    // The departure passed the notification thread after the second arrival did, which was
    // dropped; the tables present are looked for again when the shown one leaves.
    EXPECT_EQ(mLog.lines(),
              QStringList({"DeviceArrival(\"1\", \"1.05\")", "DeviceDeparture()", "DeviceArrival(\"2\", \"1.06\")"}));
    EXPECT_TRUE(mController->IsUpdatePossible());
    unplug("-Second");
    ASSERT_TRUE(mLog.waitFor(4));
    EXPECT_EQ(mLog.lines().last(), "DeviceDeparture()");
    QThreadPool::globalInstance()->waitForDone();
    mLog.drain();
    EXPECT_EQ(mLog.lines().size(), 4) << "no table left to show";
    EXPECT_FALSE(mController->IsUpdatePossible());
}

TEST_F(Controller, DepartureOfAnotherTableIsIgnored)
{
    const std::string path = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    mController->slotTabrixDeparture(QString::fromStdString(path) + "x");
    mController->slotTabrixDeparture(QString());
    mLog.drain();
    EXPECT_EQ(mLog.lines().size(), 1);
    EXPECT_TRUE(mController->IsUpdatePossible());
}

TEST_F(Controller, StartUpScanShowsATableConnectedBefore)
{
    plug("-Early", instantTable(0x0105, "77"));
    start();
    QThreadPool::globalInstance()->waitForDone();
    mLog.drain();
    EXPECT_EQ(mLog.lines(), QStringList{"DeviceArrival(\"77\", \"1.05\")"});
    // Found by the scan and removed through plug-and-play, the table is named alike both times.
    unplug("-Early");
    ASSERT_TRUE(mLog.waitFor(2));
    EXPECT_EQ(mLog.lines().last(), "DeviceDeparture()");
}

TEST_F(Controller, FailedReadOnArrivalShowsTheErrorAndKeepsThePath)
{
    const std::string path = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    mLog.clear();
    mController->slotTabrixDeparture(QString::fromStdString(path));
    // The table is held open elsewhere, so reading it fails.
    auto other = USBDeviceFactory::create(path);
    other->open();
    mController->slotTabrixArrival(QString::fromStdString(path));
    other->close();
    mLog.drain();
    EXPECT_EQ(
        mLog.lines(),
        QStringList(
            {"DeviceDeparture()",
             "ShowError(\"This Tabrix is already in use\", \"Please quit all Vela applications first.\", null)"}));
    EXPECT_TRUE(mController->IsUpdatePossible());
}

TEST_F(Controller, WholeUpdateRelaysProgressAndOutcome)
{
    plug("-T");
    ASSERT_TRUE(mLog.waitFor(1));
    mLog.clear();
    updateToTheEnd();
    QStringList expected{"ProgressEvent(5)", "SilentMessage(\"<br>Start update Tabrix with serial number 12345\")",
                         "ProgressEvent(15)"};
    for (int value : {15, 15, 15, 15, 15, 22, 29, 36, 44, 51, 58, 66, 73, 80, 88})
        expected << QStringLiteral("ProgressEvent(%1)").arg(value);
    expected << "ProgressEvent(90)"
             << "SuccessfulUpdate(false)";
    EXPECT_EQ(mLog.lines(), expected);
    EXPECT_EQ(mController->UpdatedFirmwareVersion(), "1.07");
    EXPECT_FALSE(mController->IsUpdatePossible()) << "updated until the table leaves and comes back";
}

TEST_F(Controller, UpdatedTableIsPossibleAgainOnlyAfterItLeftAndCameBack)
{
    plug("-T");
    ASSERT_TRUE(mLog.waitFor(1));
    updateToTheEnd();
    unplug("-T");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mLog.lines().last() == "DeviceDeparture()"; }, kPatienceMs));
    EXPECT_FALSE(mController->IsUpdatePossible());
    plug("-Again", instantTable(0x0107));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mLog.lines().last().startsWith("DeviceArrival"); }, kPatienceMs));
    EXPECT_EQ(mLog.lines().last(), "DeviceArrival(\"12345\", \"1.07\")");
    EXPECT_TRUE(mController->IsUpdatePossible());
    EXPECT_EQ(mController->UpdatedFirmwareVersion(), "-");
}

TEST_F(Controller, SecondUpdateFromTheServiceMenuReplacesTheFinishedThread)
{
    plug("-T", instantTable(0x0107));
    ASSERT_TRUE(mLog.waitFor(1));
    updateToTheEnd();
    mLog.clear();
    updateToTheEnd();
    EXPECT_EQ(mLog.lines().last(), "ShowError(\"No update required\", \"This Tabrix is already up to date.\", null)");
}

TEST_F(Controller, WhileAnUpdateRunsArrivalsDeparturesImagesAndSecondStartsAreRefused)
{
    const std::string simPath = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    // Show the table under its gated path instead, then hold the worker's first open.
    const QString gated = startUpdateHeldAtTheGate(simPath);
    ASSERT_TRUE(mGate.waitUntilHeld());
    mLog.drain();

    EXPECT_TRUE(mController->IsUpdateRunning());
    EXPECT_FALSE(mController->IsUpdatePossible());
    mController->StartUpdate(false);
    mController->slotTabrixDeparture(gated);
    const std::string otherPath = plug("-Other");
    mController->slotTabrixArrival(QString::fromStdString(otherPath));
    mController->SetFirmwareImage(QByteArray("too short"));
    mLog.drain();
    EXPECT_EQ(mLog.lines(), QStringList({"ProgressEvent(5)", "ShowError(\"Update in progress\", "
                                                             "\"Wait until download has been completed.\", \"\")"}));

    mGate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes() == 2; }, kPatienceMs));
    const QStringList outcome = mLog.lines().filter(QRegularExpression("^(SuccessfulUpdate|ShowError)"));
    EXPECT_EQ(outcome.last(), "SuccessfulUpdate(false)") << "the image set before the start was written";
    EXPECT_EQ(mLog.lines().filter("ProgressEvent(5)").size(), 1) << "one worker only";
    // The departure refused while the worker ran is applied once it has ended, and the tables
    // present (both simulated tables are still plugged) are looked for again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mLog.lines().last().startsWith("DeviceArrival"); }, kPatienceMs));
    const QStringList after = mLog.lines().mid(mLog.lines().lastIndexOf("SuccessfulUpdate(false)") + 1);
    ASSERT_EQ(after.size(), 2) << after.join(" / ").toStdString();
    EXPECT_EQ(after[0], "DeviceDeparture()");
    EXPECT_TRUE(after[1].startsWith("DeviceArrival(\"12345\"")) << after[1].toStdString();
    EXPECT_TRUE(mController->IsUpdatePossible());
    EXPECT_EQ(mController->UpdatedFirmwareVersion(), "-") << "the result belonged to the table that left";
}

// The window goes (and with it the controller) while the worker is held in the middle of its work:
// the controller's end waits for the worker, which finishes with everything it uses still there.
TEST_F(Controller, DestroyedWhileTheWorkerIsHeldWaitsForTheWorker)
{
    const std::string simPath = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    mController->slotTabrixDeparture(QString::fromStdString(simPath));
    mController->slotTabrixArrival(GateScheme::pathOf(simPath));
    mController->SetFirmwareImage(QByteArray::fromStdString(Kalder::Tabrix::BuiltInFirmware::image()));
    mGate.hold();
    mController->StartUpdate(false);
    ASSERT_TRUE(mGate.waitUntilHeld());

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        mGate.release();
    });
    mController.reset();
    EXPECT_TRUE(released) << "the controller went before its worker ended";
    releaser.join();
    // Signals the worker queued for the gone controller are dropped, not delivered to freed memory.
    mLog.drain();

    // The update ran to its end: a new controller finds the table at the new version.
    start();
    mController->slotTabrixArrival(QString::fromStdString(simPath));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            mLog.drain();
            return !mLog.lines().isEmpty() && mLog.lines().last().startsWith("DeviceArrival");
        },
        10000));
    EXPECT_EQ(mLog.lines().last(), "DeviceArrival(\"12345\", \"1.07\")");
}

} // namespace
