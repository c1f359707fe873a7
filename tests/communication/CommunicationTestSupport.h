// Shared pieces of the communication tests: a fixture that opens a serial channel on a scripted table with virtual
// time.
#pragma once

#include "ScriptedTable.h"
#include "configuration/Properties.h"
#include "support/ExpectTabrixError.h"
#include "usb/SerialUSB.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace TabrixTest {

inline long long msSince(Kalder::Utilities::Clock::TimePoint start, Kalder::Utilities::Clock::TimePoint end)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

/// A channel opened on a scripted table, with virtual time in force.
class ScriptedChannelTest : public ::testing::Test {
protected:
    using Properties = Kalder::DeviceDriver::Tabrix::Utilities::Configuration::Properties;
    using SerialUSB = Kalder::DeviceDriver::Tabrix::USB::SerialUSB;

    void SetUp() override
    {
        ScriptedTable::install(table);
        serial->open(ScriptedTable::kPath);
        start = clock.currentTime();
    }
    void TearDown() override { ScriptedTable::unregister(); }

    long long elapsedMs() const { return msSince(start, clock.currentTime()); }

    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    std::shared_ptr<ScriptedTable> table = std::make_shared<ScriptedTable>(clock);
    std::shared_ptr<SerialUSB> serial = std::make_shared<SerialUSB>();
    std::shared_ptr<Properties> store = std::make_shared<Properties>(nullptr, "CommunicationTest");
    Kalder::Utilities::Clock::TimePoint start;
};

/// A scripted channel whose table answers from a firmware script, as the command groups' tests need.
class ScriptedFirmwareTest : public ScriptedChannelTest {
protected:
    void SetUp() override
    {
        ScriptedChannelTest::SetUp();
        table->setResponder(std::ref(firmware));
    }

    /// Registers the flag of a table whose firmware knows the extended commands.
    void allowExtendedCommands() { store->add<bool>(44403, true, true); }

    ScriptedFirmware firmware;
};

} // namespace TabrixTest
