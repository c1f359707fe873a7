// tabrix-plug-bench: the desktop window under plug-and-play, with simulated tables on the
// virtual bus and the real clock.
//   stall    the longest stall of the window's event loop while a table that never answers is
//            plugged in and pulled out again, the window asking the controller all the while
//   latency  the time from a table's arrival (speed 1) to its serial number and version shown
//   soak     arrivals and departures one and two at a time, then updates in a row at speed 0;
//            every table must be shown while present and gone when gone; memory at three points
// Prints its figures; exits 1 (with the reason) when the window does not do what it must.
#include "app/MainWindow.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "tabrix-plug-bench: FAILED: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

/// Presses Ok in every message box that opens, remembering its text.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        connect(&mTimer, &QTimer::timeout, this, [this] { poll(); });
        mTimer.start(5);
    }
    const std::vector<QString>& texts() const { return mTexts; }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            mTexts.push_back(box->text());
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->done(QMessageBox::Ok);
            return; // the next box opens inside the nested loop this click ends
        }
    }

    QTimer mTimer;
    std::vector<QString> mTexts;
};

class Bench {
public:
    Bench()
    {
        mWindow.show();
        mSerial = mWindow.findChild<QLabel*>("snLabel");
        mVersion = mWindow.findChild<QLabel*>("fwLabel");
        mUpdateButton = mWindow.findChild<QPushButton*>("mPushButtonUpdate");
        for (QAction* menu : mWindow.menuBar()->actions())
            for (QAction* entry : menu->menu()->actions())
                if (entry->text() == "&Update Tabrix firmware")
                    mUpdateAction = entry;
        if (mSerial == nullptr || mVersion == nullptr || mUpdateButton == nullptr || mUpdateAction == nullptr)
            fail("the window lacks its labels, Update button or update menu entry");
    }
    ~Bench()
    {
        for (const std::string& name : mPlugged)
            SimBus::instance().unplug(name);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    int stall();
    int latency(int rounds);
    int soak(int arrivals, int updates);

private:
    static TableSettings table(const std::string& serial, double speed)
    {
        TableSettings settings;
        settings.serialNumber = serial;
        settings.speed = speed;
        return settings;
    }
    void plug(const std::string& name, const TableSettings& settings)
    {
        SimBus::instance().plug(name, settings);
        mPlugged.push_back(name);
    }
    void unplug(const std::string& name)
    {
        SimBus::instance().unplug(name);
        mPlugged.erase(std::remove(mPlugged.begin(), mPlugged.end(), name), mPlugged.end());
    }
    QString shown() const { return mSerial->text(); }
    void expectShown(const std::string& serial, const char* when)
    {
        if (!waitUntil([&] { return shown() == QString::fromStdString(serial); }, 20000))
            fail(std::string(when) + ": the window shows '" + shown().toStdString() + "' instead of table " + serial);
        if (!mUpdateAction->isEnabled())
            fail(std::string(when) + ": table " + serial + " is shown but cannot be updated");
    }
    void expectNothingShown(const char* when)
    {
        if (!waitUntil([&] { return shown() == "-" && mVersion->text() == "-"; }, 20000))
            fail(std::string(when) + ": the window still shows table '" + shown().toStdString() + "'");
        if (!waitUntil([&] { return !mUpdateAction->isEnabled(); }, 1000))
            fail(std::string(when) + ": no table is shown but Update is offered");
    }

    MainWindow mWindow;
    QLabel* mSerial = nullptr;
    QLabel* mVersion = nullptr;
    QPushButton* mUpdateButton = nullptr;
    QAction* mUpdateAction = nullptr;
    std::vector<std::string> mPlugged;
};

int Bench::stall()
{
    BoxAnswerer answerer;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // What the window does on every arrival, departure, error and close request: ask the
    // controller whether an update runs and whether one is possible.
    int questions = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QCloseEvent request;
        QCoreApplication::sendEvent(&mWindow, &request);
        ++questions;
    });
    QTest::qWait(200);
    probe.start(1);
    user.start(20);
    last = clock.nsecsElapsed();

    // The bus is handled from a thread of its own, as a person's hands would be: making a
    // simulated table (its flash image) is not the window's work.
    const auto byHand = [](const std::function<void()>& act) {
        std::atomic<bool> done{false};
        std::thread hand([&] {
            act();
            done = true;
        });
        waitUntil([&] { return done.load(); }, 10000);
        hand.join();
    };
    byHand([&] {
        plug("mute", table("31337", 1.0));
        Fault silence;
        silence.kind = FaultKind::NoAnswer;
        silence.times = 0;
        SimBus::instance().table("mute")->addFault(silence);
    });
    const qint64 plugged = clock.elapsed();
    QTest::qWait(3000);
    byHand([&] { unplug("mute"); });
    const qint64 pulled = clock.elapsed();
    // The reading ends in an error box (or is dropped once the table is gone); wait for it to settle.
    QTest::qWait(3000);
    probe.stop();
    user.stop();
    std::printf("stall: a table that never answers, plugged in at %lld ms and pulled out at %lld ms\n",
                static_cast<long long>(plugged), static_cast<long long>(pulled));
    std::printf("stall: %d questions to the controller answered, %zu message boxes (%s)\n", questions,
                answerer.texts().size(), answerer.texts().empty() ? "" : qPrintable(answerer.texts().front()));
    std::printf("stall: longest gap between 1 ms ticks of the event loop: %.1f ms\n",
                static_cast<double>(longest) / 1e6);
    return 0;
}

int Bench::latency(int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const std::string serial = std::to_string(20000 + i);
        QElapsedTimer clock;
        clock.start();
        plug("fast", table(serial, 1.0));
        if (!waitUntil([&] { return shown() == QString::fromStdString(serial) && mVersion->text() == "1.05"; }, 10000))
            fail("table " + serial + " was not shown");
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        unplug("fast");
        expectNothingShown("latency");
        QTest::qWait(50);
    }
    std::sort(times.begin(), times.end());
    std::printf("latency: arrival to serial number and version shown, speed 1, %d rounds\n", rounds);
    std::printf("latency: min %.1f ms, median %.1f ms, max %.1f ms\n", times.front(), times[times.size() / 2],
                times.back());
    return 0;
}

int Bench::soak(int arrivals, int updates)
{
    BoxAnswerer answerer;
    int serial = 100000;
    int arrived = 0;
    int round = 0;
    const double start = residentMiB();
    double middle = 0.0;
    QElapsedTimer clock;
    clock.start();
    while (arrived < arrivals) {
        if (middle == 0.0 && arrived >= arrivals / 2)
            middle = residentMiB();
        const std::string a = std::to_string(++serial);
        if (round++ % 2 == 0 || arrived + 2 > arrivals) {
            plug("soak-" + a, table(a, 0.0));
            ++arrived;
            expectShown(a, "one table");
            unplug("soak-" + a);
            expectNothingShown("one table pulled out");
            continue;
        }
        // Two at a time: whichever is shown, the other follows once it leaves.
        const std::string b = std::to_string(++serial);
        plug("soak-" + a, table(a, 0.0));
        plug("soak-" + b, table(b, 0.0));
        arrived += 2;
        if (!waitUntil([&] { return shown() == QString::fromStdString(a) || shown() == QString::fromStdString(b); },
                       20000))
            fail("two tables: neither " + a + " nor " + b + " is shown, but '" + shown().toStdString() + "'");
        const std::string first = shown().toStdString();
        const std::string second = first == a ? b : a;
        unplug("soak-" + first);
        expectShown(second, "two tables, the shown one pulled out");
        unplug("soak-" + second);
        expectNothingShown("two tables, both pulled out");
    }
    const double afterPlugging = residentMiB();
    const qint64 plugMs = clock.elapsed();

    clock.restart();
    std::size_t boxes = answerer.texts().size();
    for (int i = 0; i < updates; ++i) {
        const std::string s = std::to_string(++serial);
        plug("update-" + s, table(s, 0.0));
        expectShown(s, "update");
        // The Update button goes after the first outcome; the menu entry stays.
        if (mUpdateButton->isVisible())
            mUpdateButton->click();
        else
            mUpdateAction->trigger();
        if (!waitUntil([&] { return answerer.texts().size() >= boxes + 4; }, 60000))
            fail("update " + std::to_string(i + 1) + " did not end in an outcome box");
        const QString outcome = answerer.texts()[boxes + 3];
        boxes = answerer.texts().size();
        if (outcome != "Update successful") {
            const auto* log = mWindow.findChild<QTextEdit*>("mMessageEdit");
            const QStringList lines = log != nullptr ? log->toPlainText().split('\n') : QStringList();
            fail("update " + std::to_string(i + 1) + " ended in '" + outcome.toStdString()
                 + "': " + lines.mid(std::max<qsizetype>(0, lines.size() - 2)).join(' ').toStdString());
        }
        if (mVersion->text() != "1.07")
            fail("after update " + std::to_string(i + 1) + " the window shows version "
                 + mVersion->text().toStdString());
        unplug("update-" + s);
        expectNothingShown("updated table pulled out");
    }
    const double end = residentMiB();
    std::printf("soak: %d arrivals and departures (one and two tables at a time) in %.1f s; every table shown "
                "while present and gone when gone\n",
                arrived, static_cast<double>(plugMs) / 1000.0);
    std::printf("soak: %d updates in a row at speed 0 in %.1f s, each ending in \"Update successful\" and 1.07 "
                "shown\n",
                updates, static_cast<double>(clock.elapsed()) / 1000.0);
    std::printf("soak: resident memory %.1f MiB at start, %.1f MiB half-way through the arrivals, %.1f MiB after "
                "them, %.1f MiB after the updates\n",
                start, middle, afterPlugging, end);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: tabrix-plug-bench stall | latency [ROUNDS] | soak [ARRIVALS [UPDATES]]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return usage();
    // Simulated tables stand in for real ones, arriving and leaving through plug-and-play.
    Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration source;
    Bench bench;
    const QString mode = args[1];
    if (mode == "stall")
        return bench.stall();
    if (mode == "latency")
        return bench.latency(args.size() > 2 ? args[2].toInt() : 20);
    if (mode == "soak")
        return bench.soak(args.size() > 2 ? args[2].toInt() : 500, args.size() > 3 ? args[3].toInt() : 50);
    return usage();
}
