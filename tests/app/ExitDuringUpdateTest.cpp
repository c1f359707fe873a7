// The program's exit while an update runs (the toolkit ends the program when the window's display
// goes away): the exit waits for the update to end, and nothing the worker uses dies before it.
// Runs on the real clock, with a table slow enough that the exit comes in the middle of its
// download.
#include "MessageBoxAnswerer.h"
#include "app/MainWindow.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <QThread>

#include <cstdlib>

namespace {

using Kalder::DeviceDriver::Tabrix::Sim::SimBus;

MainWindow* gWindow = nullptr;

// The exit's last act, registered before anything else: the objects made later (the clock, the
// simulated bus) are gone by then, so the update that used them must have ended.
void checkAtExit()
{
    auto* worker = gWindow != nullptr ? gWindow->findChild<QThread*>() : nullptr;
    if (worker != nullptr && !worker->isFinished())
        std::_Exit(5);
}

[[noreturn]] void exitInTheMiddleOfAnUpdate()
{
    std::atexit(checkAtExit);
    Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration source;
    Kalder::DeviceDriver::Tabrix::Sim::TableSettings settings;
    settings.speed = 0.05; // about two seconds for the download
    SimBus::instance().plug("slow", settings);
    MessageBoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    auto* window = new MainWindow; // left alive, as in a program that exits
    gWindow = window;
    window->show();
    auto* serial = window->findChild<QLabel*>("snLabel");
    if (!QTest::qWaitFor([&] { return serial->text() == "12345"; }, 60000))
        std::_Exit(3);
    QTest::mouseClick(window->findChild<QPushButton*>("mPushButtonUpdate"), Qt::LeftButton);
    auto* progress = window->findChild<QProgressBar*>("mProgressBar");
    // Past the preparation (15): the table is in its bootloader and sectors are being written.
    if (!QTest::qWaitFor([&] { return progress->value() > 15; }, 60000))
        std::_Exit(4);
    std::exit(1);
}

} // namespace

TEST(ExitDuringUpdate, WaitsForTheUpdateAndEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitInTheMiddleOfAnUpdate(), testing::ExitedWithCode(1), "");
}
