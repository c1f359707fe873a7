// The update controller over simulated tables: a "gate" scheme that holds a table's opening until
// the test lets it go, and a controller whose signals are logged in the order the GUI thread gets them.
#pragma once

#include "UpdaterTestSupport.h"
#include "support/ThreadGate.h"

#include "updater/UpdaterController.h"
#include "updater/core/BuiltInFirmware.h"
#include "usb/USBDeviceFactory.h"

#include <QRegularExpression>
#include <QThreadPool>

#include <mutex>

namespace TabrixTest {

using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

// Tables of the "gate" scheme are the simulated tables of the same name, but opening one can be
// held until the test lets it go, so that an update stays running as long as the test needs.
class GateScheme {
public:
    GateScheme()
    {
        USBDeviceFactory::registerScheme("gate", [this](const std::string& path) {
            mGate.pass();
            return SimBus::instance().createDevice(SimBus::kScheme + path.substr(path.find('#')));
        });
    }
    ~GateScheme()
    {
        release();
        USBDeviceFactory::registerScheme("gate", {});
    }
    GateScheme(const GateScheme&) = delete;
    GateScheme& operator=(const GateScheme&) = delete;

    void hold() { mGate.close(); }
    void release() { mGate.open(); }
    /// Returns once an open is held at the gate.
    bool waitUntilHeld() { return mGate.waitUntilHeld(); }

    static QString pathOf(const std::string& simPath)
    {
        return QString::fromStdString("gate" + simPath.substr(simPath.find('#')));
    }

private:
    TabrixTest::ThreadGate mGate;
};

class Controller : public SimulatedBus {
protected:
    void SetUp() override { start(); }

    /// A new controller, listening once its signals are logged (as the window does): tables
    /// plugged before it are found by its start-up scan.
    void start(bool listen = true)
    {
        mController.reset();
        // Signals the old controller queued before it went still arrive; they are not this one's.
        mLog.drain();
        mLog.clear();
        mController = std::make_unique<UpdaterController>();
        auto* c = mController.get();
        mLog.record(c, &UpdaterController::DeviceArrival, QStringLiteral("DeviceArrival"));
        mLog.record(c, &UpdaterController::DeviceDeparture, QStringLiteral("DeviceDeparture"));
        mLog.record(c, &UpdaterController::SilentMessage, QStringLiteral("SilentMessage"));
        mLog.record(c, &UpdaterController::ShowError, QStringLiteral("ShowError"));
        mLog.record(c, &UpdaterController::SuccessfulUpdate, QStringLiteral("SuccessfulUpdate"));
        mLog.record(c, &UpdaterController::ProgressEvent, QStringLiteral("ProgressEvent"));
        mLog.record(c, &UpdaterController::ProgessAnimate, QStringLiteral("ProgessAnimate"));
        if (listen) {
            c->StartNotification();
            // Its scan runs on the pool; done before the test goes on, a slow start of the pool
            // (as under Wine) never reports a table after the test has sent it away.
            QThreadPool::globalInstance()->waitForDone();
        }
    }

    void TearDown() override
    {
        mGate.release();
        mController.reset();
    }

    /// Starts an update with the built-in image and waits for its outcome.
    void updateToTheEnd()
    {
        mController->SetFirmwareImage(QByteArray::fromStdString(Kalder::Tabrix::BuiltInFirmware::image()));
        mController->StartUpdate(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mController->IsUpdateRunning(); }, kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes() == 1; }, kPatienceMs));
    }

    /// Shows the table of simPath under its gated path and starts an update with the built-in
    /// image whose first open the gate holds; returns the gated path. The log starts empty.
    QString startUpdateHeldAtTheGate(const std::string& simPath)
    {
        mController->slotTabrixDeparture(QString::fromStdString(simPath));
        const QString gated = GateScheme::pathOf(simPath);
        mController->slotTabrixArrival(gated);
        mLog.drain();
        mLog.clear();
        mController->SetFirmwareImage(QByteArray::fromStdString(Kalder::Tabrix::BuiltInFirmware::image()));
        mGate.hold();
        mController->StartUpdate(false);
        return gated;
    }

    qsizetype outcomes() const
    {
        return mLog.lines().filter(QRegularExpression("^(SuccessfulUpdate|ShowError)")).size();
    }

    GateScheme mGate;
    std::unique_ptr<UpdaterController> mController;
    SignalLog mLog;
};

} // namespace TabrixTest
