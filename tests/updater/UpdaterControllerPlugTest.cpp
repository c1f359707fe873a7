// The controller while tables come and go as people handle them: nothing is heard before the
// window listens, a departure during an update, answers to the window while a table is being
// read, and how a failed read of an arriving table reaches the window.
#include "ControllerFixture.h"

#include <QElapsedTimer>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace TabrixTest;

/// Opens the gate after a while from a thread of its own, so that a test whose calls wait on a
/// held table ends with a measurable delay instead of hanging.
class ReleaseLater {
public:
    ReleaseLater(GateScheme& gate, std::chrono::milliseconds delay)
        : mThread([&gate, delay, this] {
              std::unique_lock lock(mMutex);
              mCancelled.wait_for(lock, delay, [this] { return mCancel; });
              gate.release();
          })
    {
    }
    ~ReleaseLater()
    {
        {
            std::lock_guard lock(mMutex);
            mCancel = true;
        }
        mCancelled.notify_all();
        mThread.join();
    }
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;

private:
    std::mutex mMutex;
    std::condition_variable mCancelled;
    bool mCancel = false;
    std::thread mThread;
};

/// A scheme whose devices cannot even be made: the factory throws what the test chooses.
class ThrowingScheme {
public:
    static constexpr const char* kPath = "throwing#vid_7ab1&pid_f1a5#t";

    explicit ThrowingScheme(std::function<void()> thrower)
    {
        USBDeviceFactory::registerScheme("throwing", [thrower](const std::string&) {
            thrower();
            return std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::USBDevice>();
        });
    }
    ~ThrowingScheme() { USBDeviceFactory::registerScheme("throwing", {}); }
    ThrowingScheme(const ThrowingScheme&) = delete;
    ThrowingScheme& operator=(const ThrowingScheme&) = delete;
};

constexpr auto kHeldFor = std::chrono::milliseconds(3000);
// Far below the hold, far above what a short lock costs under the sanitizers.
constexpr qint64 kPromptMs = 1000;

TEST_F(Controller, NothingIsHeardBeforeTheWindowAsksToListen)
{
    start(false);
    plug("-Early");
    // A controller that listened from its construction would read the table now and announce
    // it to nobody, keeping its path and dropping every later report of it.
    EXPECT_FALSE(QTest::qWaitFor([&] { return mController->IsUpdatePossible(); }, 500));
    mLog.drain();
    EXPECT_TRUE(mLog.lines().isEmpty());

    mController->StartNotification();
    ASSERT_TRUE(mLog.waitFor(1));
    EXPECT_EQ(mLog.lines(), QStringList{"DeviceArrival(\"12345\", \"1.05\")"});
    // Listening now: a table plugged later arrives, and leaving is heard too.
    unplug("-Early");
    ASSERT_TRUE(mLog.waitFor(2));
    plug("-Later", instantTable(0x0106, "9"));
    ASSERT_TRUE(mLog.waitFor(3));
    EXPECT_EQ(mLog.lines().mid(1), QStringList({"DeviceDeparture()", "DeviceArrival(\"9\", \"1.06\")"}));
}

TEST_F(Controller, TableThatLeftDuringAnUpdateIsClearedAfterItAndATablePresentIsShown)
{
    const std::string simPath = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    const QString gated = startUpdateHeldAtTheGate(simPath);
    ASSERT_TRUE(mGate.waitUntilHeld());

    // Pulled out while the worker opens it, and plugged into another port at once.
    unplug("-T");
    mController->slotTabrixDeparture(gated);
    plug("-OtherPort", instantTable(0x0105, "12345"));
    mGate.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes() == 1 && !mController->IsUpdateRunning(); }, kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mLog.lines().last().startsWith("DeviceArrival"); }, kPatienceMs))
        << mLog.lines().join(" / ").toStdString();
    const QStringList after = mLog.lines().mid(mLog.lines().indexOf(QRegularExpression("ShowError.*")));
    ASSERT_EQ(after.size(), 3) << after.join(" / ").toStdString();
    EXPECT_TRUE(after[0].startsWith("ShowError(\"Tabrix disconnected\"")) << after[0].toStdString();
    EXPECT_EQ(after[1], "DeviceDeparture()");
    EXPECT_EQ(after[2], "DeviceArrival(\"12345\", \"1.05\")");
    EXPECT_TRUE(mController->IsUpdatePossible());

    // The table shown now is the one in the other port, so its own departure clears it.
    unplug("-OtherPort");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mLog.lines().last() == "DeviceDeparture()"; }, kPatienceMs));
    EXPECT_FALSE(mController->IsUpdatePossible());
}

TEST_F(Controller, WindowIsAnsweredAtOnceWhileAnArrivingTableIsRead)
{
    const std::string simPath = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    mController->slotTabrixDeparture(QString::fromStdString(simPath));
    mLog.drain();
    mLog.clear();

    // The table arrives under its gated path and its reading is held in the middle.
    mGate.hold();
    std::thread arrival([&] { mController->slotTabrixArrival(GateScheme::pathOf(simPath)); });
    ASSERT_TRUE(mGate.waitUntilHeld());
    bool possible = true;
    bool running = true;
    QString version;
    qint64 elapsed = 0;
    {
        ReleaseLater release(mGate, kHeldFor);
        QElapsedTimer clock;
        clock.start();
        possible = mController->IsUpdatePossible();
        running = mController->IsUpdateRunning();
        version = mController->UpdatedFirmwareVersion();
        mController->SetFirmwareImage(QByteArray::fromStdString(Kalder::Tabrix::BuiltInFirmware::image()));
        mController->StartUpdate(false);
        elapsed = clock.elapsed();
    }
    EXPECT_LT(elapsed, kPromptMs) << "the window's calls waited for the table";
    EXPECT_FALSE(possible) << "the table is not read yet";
    EXPECT_FALSE(running);
    EXPECT_EQ(version, "-");
    arrival.join();

    // The update asked for while the table was read starts once the reading is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes() == 1; }, kPatienceMs));
    EXPECT_EQ(mLog.lines().first(), "DeviceArrival(\"12345\", \"1.05\")");
    EXPECT_EQ(mLog.lines().last(), "SuccessfulUpdate(false)");
    EXPECT_EQ(mLog.lines().filter("ProgressEvent(5)").size(), 1);
}

TEST_F(Controller, DepartureWhileTheArrivingTableIsReadDropsItsResult)
{
    const std::string simPath = reported(plug("-T"));
    ASSERT_TRUE(mLog.waitFor(1));
    mController->slotTabrixDeparture(QString::fromStdString(simPath));
    mLog.drain();
    mLog.clear();

    const QString gated = GateScheme::pathOf(simPath);
    mGate.hold();
    std::thread arrival([&] { mController->slotTabrixArrival(gated); });
    ASSERT_TRUE(mGate.waitUntilHeld());
    unplug("-T");
    {
        ReleaseLater release(mGate, kHeldFor);
        mController->slotTabrixDeparture(gated);
        mGate.release();
    }
    arrival.join();
    QThreadPool::globalInstance()->waitForDone();
    mLog.drain();
    // The table that left is neither announced nor reported as unreadable after its departure.
    EXPECT_EQ(mLog.lines(), QStringList{"DeviceDeparture()"});
    EXPECT_FALSE(mController->IsUpdatePossible());
}

struct ArrivalErrorCase {
    const char* name;
    std::function<void()> thrower; ///< empty: a table is plugged that stops answering a1
    unsigned a1Answered;           ///< a1 commands the table answers before it falls silent
    const char* expected;          ///< the ShowError line; a trailing '*' matches any rest
};

class ArrivalError : public Controller, public testing::WithParamInterface<ArrivalErrorCase> {};

TEST_P(ArrivalError, ReachesTheWindowAsOneErrorAndNothingEscapes)
{
    const ArrivalErrorCase& c = GetParam();
    if (c.thrower) {
        ThrowingScheme scheme(c.thrower);
        mController->slotTabrixArrival(QString::fromLatin1(ThrowingScheme::kPath));
        mLog.drain();
    } else {
        // The listening controller finds the table at its start.
        mController.reset();
        plug("-Mute");
        Fault mute;
        mute.kind = FaultKind::NoAnswer;
        mute.letters = "a1";
        mute.after = c.a1Answered;
        mute.times = 0;
        table("-Mute")->addFault(mute);
        start();
        ASSERT_TRUE(mLog.waitFor(1));
    }
    ASSERT_EQ(mLog.lines().size(), 1) << mLog.lines().join(" / ").toStdString();
    const QString expected = QString::fromLatin1(c.expected);
    if (expected.endsWith('*'))
        EXPECT_TRUE(mLog.lines().first().startsWith(expected.chopped(1))) << mLog.lines().first().toStdString();
    else
        EXPECT_EQ(mLog.lines().first(), expected);
    // The path stays set: the table is there, and an update may tell more.
    EXPECT_TRUE(mController->IsUpdatePossible());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ArrivalError,
    testing::Values(
        // Opening the table reads its versions once; the updater then asks for them again. A
        // silent table gives no acknowledge the line layer knows.
        ArrivalErrorCase{"VersionsUnansweredAfterOpening",
                         {},
                         1,
                         "ShowError(\"Can't get Firmware version\", \"Please disconnect and reconnect the Tabrix and "
                         "try it again.\", \"Unknown acknowledge (0x5002012)\")"},
        ArrivalErrorCase{"VersionsUnansweredWhileOpening",
                         {},
                         0,
                         "ShowError(\"Tabrix disconnected\", \"Please disconnect and reconnect the Tabrix and try it "
                         "again.\", \"*"},
        ArrivalErrorCase{"StandardException", [] { throw std::runtime_error("bridge driver missing"); }, 0,
                         "ShowError(null, \"\", \"bridge driver missing\")"},
        ArrivalErrorCase{"AnythingElse", [] { throw 42; }, 0, "ShowError(null, \"\", \"\")"}),
    [](const testing::TestParamInfo<ArrivalErrorCase>& info) { return info.param.name; });

} // namespace
