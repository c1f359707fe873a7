// A simulated table on the virtual bus, answering at once, with the product's clock virtual so
// that every wait of the download costs nothing.
#pragma once

#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "support/InstantTable.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>

using TabrixTest::instantTable;

class SimulatedTableFixture : public testing::Test {
protected:
    using Settings = Kalder::DeviceDriver::Tabrix::Sim::TableSettings;
    using Fault = Kalder::DeviceDriver::Tabrix::Sim::Fault;
    using FaultKind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

    void plug(const Settings& settings)
    {
        mName = testing::UnitTest::GetInstance()->current_test_info()->name();
        mPath = Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().plug(mName, settings);
    }

    void TearDown() override
    {
        if (!mName.empty())
            Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().unplug(mName);
    }

    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Sim::SimTable> table() const
    {
        return Kalder::DeviceDriver::Tabrix::Sim::SimBus::instance().table(mName);
    }

    /// Arms a fault for the chosen commands of the plugged table.
    void injectFault(FaultKind kind, const std::string& letters, unsigned after = 0)
    {
        Fault fault;
        fault.kind = kind;
        fault.letters = letters;
        fault.after = after;
        table()->addFault(fault);
    }

    /// The frames the table received whose body starts with the prefix.
    std::vector<std::string> framesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& frame : table()->receivedFrames())
            if (frame.rfind(prefix, 0) == 0)
                found.push_back(frame);
        return found;
    }

    static QByteArray builtInImage()
    {
        QFile file(":/Resources/FW_Tx.txf");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
    std::string mName;
    std::string mPath;
};
