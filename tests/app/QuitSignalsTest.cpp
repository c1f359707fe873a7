// SIGINT, SIGTERM and SIGHUP reaching the desktop program: without an update the window closes as
// it would from its menu; during an update it stays until the table is safe: an update that has
// not begun its download stops with the table unchanged, one that has runs to its end.
// Windows has none of these signals, and QuitSignals hears nothing there.
#ifndef _WIN32
#include "app/QuitSignals.h"
#include "GatedSimDevice.h"
#include "WindowFixture.h"

#include <csignal>

using namespace Kalder::Tabrix::App;

namespace {

class QuitSignalsTest : public WindowFixture {
protected:
    void connectSignals()
    {
        QObject::connect(&mSignals, &QuitSignals::Received, mWindow.get(), &MainWindow::slotQuitRequested);
    }

    /// Presses Update with the three confirmations answered and waits until the worker is held
    /// at the gate for the n-th opening of the table (1: the reading before the download, 2: the
    /// download itself).
    void startUpdateHeldAt(Gate& gate, int opening)
    {
        const int before = gate.arrivals();
        gate.close();
        for (int i = 0; i < 3; ++i)
            mAnswerer.answer(QMessageBox::Ok);
        pressUpdate();
        for (int i = 1; i < opening; ++i) {
            ASSERT_TRUE(waitFor([&] { return gate.someoneWaiting() && gate.arrivals() == before + i; }));
            gate.letOneThrough();
        }
        ASSERT_TRUE(waitFor([&] { return gate.someoneWaiting() && gate.arrivals() == before + opening; }));
    }

    std::size_t framesStartingWith(const std::string& letters)
    {
        std::size_t count = 0;
        for (const std::string& frame : SimBus::instance().table("table")->receivedFrames())
            count += frame.rfind(letters, 0) == 0 ? 1 : 0;
        return count;
    }

    QuitSignals mSignals;
};

class QuitSignalsIdleTest : public QuitSignalsTest, public testing::WithParamInterface<int> {};

} // namespace

TEST_P(QuitSignalsIdleTest, WithoutAnUpdateTheWindowCloses)
{
    openWindowWithTable();
    connectSignals();
    std::raise(GetParam());
    ASSERT_TRUE(waitFor([&] { return !mWindow->isVisible(); }));
    EXPECT_TRUE(mAnswerer.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsIdleTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(QuitSignalsTest, BeforeTheDownloadTheUpdateStopsWithTheTableUnchanged)
{
    ScopedSimGate gated;
    openWindowWithTable();
    connectSignals();
    ASSERT_NO_FATAL_FAILURE(startUpdateHeldAt(gated.gate(), 1));

    std::raise(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return logLines().last().startsWith("The program was asked to end."); }));
    EXPECT_TRUE(mWindow->isVisible()) << "the window waits for the worker";
    gated.gate().open();
    ASSERT_TRUE(waitFor([&] { return !mWindow->isVisible(); }));
    EXPECT_EQ(mAnswerer.seen().size(), 3u) << "no outcome box waits for an answer";
    EXPECT_TRUE(logLines().contains("Update stopped (Tabrix with serial number 12345):"))
        << log()->toPlainText().toStdString();
    EXPECT_EQ(framesStartingWith("u"), 0u) << "nothing written";
    EXPECT_EQ(SimBus::instance().table("table")->runningFirmwareVersion(Kalder::Utilities::Clock::now()), 0x0105);
}

TEST_F(QuitSignalsTest, DuringTheDownloadTheUpdateRunsToItsEnd)
{
    ScopedSimGate gated;
    openWindowWithTable();
    connectSignals();
    ASSERT_NO_FATAL_FAILURE(startUpdateHeldAt(gated.gate(), 2));

    std::raise(SIGINT);
    std::raise(SIGHUP); // a second one changes nothing
    ASSERT_TRUE(waitFor([&] { return logLines().last().startsWith("The program was asked to end."); }));
    QTest::qWait(50);
    EXPECT_TRUE(mWindow->isVisible());
    gated.gate().open();
    ASSERT_TRUE(waitFor([&] { return !mWindow->isVisible(); }));
    EXPECT_EQ(mAnswerer.seen().size(), 3u);
    EXPECT_EQ(logLines().filter("The program was asked to end.").size(), 1);
    EXPECT_EQ(logLines().last(), "Successfully updated firmware. (Tabrix with serial number 12345)");
    EXPECT_EQ(SimBus::instance().table("table")->runningFirmwareVersion(Kalder::Utilities::Clock::now()), 0x0107);
}

#endif
