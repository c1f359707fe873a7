// Shared helpers of the simulator tests: a virtual clock installed for the test, a table, and
// sending a command frame and collecting what the table put on the line.
#pragma once

#include "sim/table/FrameCodec.h"
#include "sim/table/SimTable.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace TabrixTest {

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;
using Kalder::Utilities::Clock;
using namespace std::chrono_literals;

class TableFixture : public testing::Test {
protected:
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    std::unique_ptr<Sim::SimTable> table;

    void makeTable(Sim::TableSettings settings) { table = std::make_unique<Sim::SimTable>(std::move(settings)); }

    void makeTable(std::uint16_t firmwareVersion, double speed = 0)
    {
        Sim::TableSettings settings;
        settings.firmwareVersion = firmwareVersion;
        settings.speed = speed;
        makeTable(settings);
    }

    /// Sends a command frame (letters and request text) now.
    void send(const std::string& command) { table->hostWrite(Sim::encodeCommand(command), Clock::now()); }

    /// What has arrived at the host end after `wait` more of simulated time.
    std::string output(Clock::Duration wait = Clock::Duration::zero())
    {
        clock.advance(wait);
        return table->takeOutput(Clock::now());
    }

    /// Sends and returns the answer after `wait` (all of it at speed 0).
    std::string exchange(const std::string& command, Clock::Duration wait = Clock::Duration::zero())
    {
        send(command);
        return output(wait);
    }

    /// Restarts the table and holds it in its bootloader with the boot break.
    void breakIntoBootloader()
    {
        ASSERT_EQ(exchange("r"), result("r", 0));
        ASSERT_EQ(exchange("o0"), result("o0", 0));
    }

    static std::string result(const std::string& letters, unsigned error, const std::string& data = {})
    {
        return Sim::encodeAnswer(Sim::Ack::Result, letters, error, data);
    }
};

} // namespace TabrixTest
