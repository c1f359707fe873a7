// Simulated tables on the virtual bus as the only device source, the product's clock virtual,
// and a log of Qt signals in the order the GUI thread receives them.
#pragma once

#include "notification/DeviceSourceRegistry.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"
#include "sim/table/SimTable.h"
#include "support/InstantTable.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure output for the texts compared below.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << "{\n";
    for (const QString& line : lines)
        *out << "  " << line.toStdString() << "\n";
    *out << "}";
}

namespace TabrixTest {

/// The longest wait for something the controller or the notifier does on its own threads; only
/// reached when a test fails, so it leaves room for a machine busy with other work.
inline constexpr int kPatienceMs = 60000;

using TabrixTest::instantTable;

/// A path as plug-and-play reports it: in lower case.
inline std::string reported(std::string path)
{
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

inline QString describe(const QString& text)
{
    return text.isNull() ? QStringLiteral("null") : QLatin1Char('"') + text + QLatin1Char('"');
}
inline QString describe(int value)
{
    return QString::number(value);
}
inline QString describe(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

/// Records signals as text lines such as Error(null, "", "detail"). Lives in the GUI thread and
/// connects automatically, so signals of other threads arrive queued and those of the GUI thread at once.
class SignalLog : public QObject {
public:
    template <class Sender, class... Args>
    void record(Sender* sender, void (Sender::*signal)(Args...), const QString& name)
    {
        connect(sender, signal, this, [this, name](Args... args) {
            QStringList parts;
            (parts.append(describe(args)), ...);
            mLines.append(name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')'));
        });
    }

    /// Lets queued signals arrive until there are count lines (false when they do not come).
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return mLines.size() >= count; }, kPatienceMs);
    }

    /// Delivers what other threads have queued so far.
    void drain() { QCoreApplication::sendPostedEvents(); }

    const QStringList& lines() const { return mLines; }
    void clear() { mLines.clear(); }

private:
    QStringList mLines;
};

/// The virtual bus replaces every other device source for one test; tables plugged through the
/// fixture are pulled out again at its end.
class SimulatedBus : public testing::Test {
protected:
    SimulatedBus() : mSaved(Kalder::Utilities::USB::DeviceSourceRegistry::all())
    {
        for (const auto& source : mSaved)
            Kalder::Utilities::USB::DeviceSourceRegistry::remove(source);
        mSimulated = std::make_unique<Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration>();
    }

    ~SimulatedBus() override
    {
        QThreadPool::globalInstance()->waitForDone();
        for (const std::string& name : mNames)
            SimBus::instance().unplug(name);
        mSimulated.reset();
        for (const auto& source : mSaved)
            Kalder::Utilities::USB::DeviceSourceRegistry::add(source);
    }

    /// Plugs a table named after the test and the suffix; returns its path.
    std::string plug(const std::string& suffix, const TableSettings& settings = instantTable())
    {
        const std::string name = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
        mNames.push_back(name);
        return SimBus::instance().plug(name, settings);
    }

    std::string nameOf(const std::string& suffix) const
    {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
    }

    void unplug(const std::string& suffix) { SimBus::instance().unplug(nameOf(suffix)); }

    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Sim::SimTable> table(const std::string& suffix) const
    {
        return SimBus::instance().table(nameOf(suffix));
    }

    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};

private:
    std::vector<std::shared_ptr<Kalder::Utilities::USB::DeviceSource>> mSaved;
    std::unique_ptr<Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration> mSimulated;
    std::vector<std::string> mNames;
};

} // namespace TabrixTest
