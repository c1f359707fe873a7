// The restart: the boot-break window, starting the application or staying in the bootloader,
// locks armed again; and the processing times at speed 1, on a virtual clock.
#include "SimTestSupport.h"

namespace {

using namespace TabrixTest;

using Mode = Sim::SimTable::Mode;

// Adds restart(), a helper that sends "r" at speed 1, to TableFixture.
class TableRestart : public TableFixture {
protected:
    /// Sends r at speed 1 and lets the answer arrive (7 characters at 57600 baud plus 2 ms).
    void restart() { ASSERT_EQ(exchange("r", 5ms), result("r", 0)); }
};

// A boot break ("o0") 200 ms after the "r" answer falls inside the window. The table then stays in
// its bootloader even 10 s later, and its "a1" data differs from what the firmware answers.
TEST_F(TableRestart, BootBreakInsideTheWindowKeepsTheBootloader)
{
    makeTable(0x0105, 1.0);
    restart();
    clock.advance(200ms);
    EXPECT_EQ(table->mode(Clock::now()), Mode::BootWindow);
    EXPECT_EQ(exchange("o0", 5ms), result("o0", 0));
    clock.advance(10s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader);
    EXPECT_EQ(exchange("a1", 10ms), result("a1", 0, "0100000000"));
}

struct WindowCase {
    const char* name;
    std::chrono::milliseconds breakAfter; ///< from the end of the r answer
    std::string answer;
    // The mode expected once the restart has settled, 2 s after the break.
    Mode modeAfter;
};

class TableRestartWindow : public TableRestart, public testing::WithParamInterface<WindowCase> {};

// Measured against the window timeline: 10 ms is before the bootloader starts at 20 ms, so there
// is silence. Both 25 ms and 510 ms fall inside 20–520 ms. 600 ms falls in the deaf start-up from
// 520 to 670 ms. At 700 ms the running firmware refuses "o0".
TEST_P(TableRestartWindow, BootBreak)
{
    makeTable(0x0105, 1.0);
    restart();
    clock.advance(GetParam().breakAfter);
    EXPECT_EQ(exchange("o0", 5ms), GetParam().answer);
    clock.advance(2s);
    EXPECT_EQ(table->mode(Clock::now()), GetParam().modeAfter);
}

// The bootloader starts 20 ms after the r answer and listens for 500 ms; the application
// then takes 150 ms to start, during which the UART is deaf.
INSTANTIATE_TEST_SUITE_P(
    Timing, TableRestartWindow,
    testing::Values(WindowCase{"whileResetting", 10ms, "", Mode::Firmware},
                    WindowCase{"earlyInWindow", 25ms, Sim::encodeAnswer(Sim::Ack::Result, "o0", 0), Mode::Bootloader},
                    WindowCase{"lateInWindow", 510ms, Sim::encodeAnswer(Sim::Ack::Result, "o0", 0), Mode::Bootloader},
                    WindowCase{"whileApplicationStarts", 600ms, "", Mode::Firmware},
                    WindowCase{"tooLate", 700ms, Sim::encodeAnswer(Sim::Ack::Rejected, "o0"), Mode::Firmware}),
    [](const auto& info) { return std::string(info.param.name); });

// Within the window, "a0" goes unanswered rather than refused. Only after the window and the
// start-up does the firmware answer it.
TEST_F(TableRestart, WithoutBreakTheApplicationStartsInStandby)
{
    makeTable(0x0105, 1.0);
    restart();
    EXPECT_EQ(exchange("a0", 100ms), "") << "the window hears nothing but the boot break";
    clock.advance(1s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Firmware);
    EXPECT_EQ(exchange("a0", 10ms), result("a0", 0, "010000"));
}

// With 0 as the first argument, the table is already in its bootloader before any restart, and it
// comes back there after one.
TEST_F(TableRestart, WithoutValidApplicationTheBootloaderStays)
{
    makeTable(0, 1.0);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader);
    restart();
    clock.advance(2s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader);
    EXPECT_EQ(exchange("a1", 10ms), result("a1", 0, "0100000000"));
}

// After an unlock, "u044" succeeds. Once the table has passed through the restart into its
// bootloader, the same prepare fails with error 7 until it is unlocked again.
TEST_F(TableRestart, RestartArmsTheLocksAgain)
{
    makeTable(0, 0);
    ASSERT_EQ(exchange("uA583920"), result("uA", 0));
    ASSERT_EQ(exchange("u044"), result("u0", 0));
    ASSERT_NO_FATAL_FAILURE(breakIntoBootloader());
    EXPECT_EQ(exchange("u044"), result("u0", 7));
}

// After "u055" and "u255" succeed, a plain restart without a break still ends in Bootloader rather
// than Firmware.
TEST_F(TableRestart, ErasedApplicationSectorKeepsTheTableInItsBootloader)
{
    makeTable(0x0105, 0);
    ASSERT_NO_FATAL_FAILURE(breakIntoBootloader());
    ASSERT_EQ(exchange("uA583920"), result("uA", 0));
    ASSERT_EQ(exchange("u055"), result("u0", 0));
    ASSERT_EQ(exchange("u255"), result("u2", 0));
    ASSERT_EQ(exchange("r"), result("r", 0));
    clock.advance(1s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader);
}

// Two fresh tables at speed 0. A break 200 ms after "r" is still caught, and after 1000 ms the
// firmware answers "a0", so the window timing does not shrink to zero.
TEST_F(TableRestart, SpeedZeroStillHasAWindowToCatch)
{
    makeTable(0x0105, 0);
    ASSERT_EQ(exchange("r"), result("r", 0));
    clock.advance(200ms);
    EXPECT_EQ(exchange("o0"), result("o0", 0));

    makeTable(0x0105, 0);
    ASSERT_EQ(exchange("r"), result("r", 0));
    clock.advance(1000ms);
    EXPECT_EQ(exchange("a0"), result("a0", 0, "010000"));
}

// "o1" after this unlock lets "u022" succeed. After the restart, the same unlock is not enough,
// and "u022" fails with error 12.
TEST_F(TableRestart, ServiceModeEndsWithTheRestart)
{
    makeTable(0, 0);
    ASSERT_EQ(exchange("uA604817"), result("uA", 0));
    ASSERT_EQ(exchange("o1"), result("o1", 0));
    ASSERT_EQ(exchange("u022"), result("u0", 0));
    ASSERT_NO_FATAL_FAILURE(breakIntoBootloader());
    ASSERT_EQ(exchange("uA604817"), result("uA", 0));
    EXPECT_EQ(exchange("u022"), result("u0", 12));
}

// ---- processing and line times at speed 1 ----

struct TimingCase {
    const char* name;
    // Each setup command is given 1 s, so it has finished before the timed command is sent.
    std::string setup; ///< commands sent first (answers dropped), space separated
    std::string command;
    // Must fall before the answer's last character arrives.
    std::chrono::microseconds notYet;
    // Must fall after the whole answer has arrived.
    std::chrono::microseconds complete;
};

class TableTiming : public TableFixture, public testing::WithParamInterface<TimingCase> {};

TEST_P(TableTiming, AnswerTakesItsTime)
{
    makeTable(0, 1.0);
    std::istringstream setup(GetParam().setup);
    for (std::string command; setup >> command;)
        exchange(command, 1s);
    send(GetParam().command);
    const std::string early = output(GetParam().notYet);
    const std::string late = early + output(GetParam().complete - GetParam().notYet);
    // The answer must be unfinished at notYet and complete at complete, with '\r' appearing only
    // as the final character. This pins the answer's end between the two times.
    EXPECT_TRUE(late.size() > early.size() && late.back() == '\r' && late.find('\r') == late.size() - 1)
        << "early '" << early << "' late '" << late << "'";
    // The first five characters are ":$", the command's two letters and "0".
    EXPECT_EQ(late.substr(0, 5), ":$" + GetParam().command.substr(0, 2) + "0");
}

// Line: 173.6 us a character each way. a1 (bootloader): 6 characters in, 1 ms, 18 out = 5.17 ms.
// Erase: 8 in, 100 ms, 8 out = 102.78 ms. RAM write: 523 in, 1 ms, 8 out = 93.19 ms.
// Checksum of two sectors: 16 in, 2 ms, 16 out = 7.56 ms.
INSTANTIATE_TEST_SUITE_P(Speed1, TableTiming,
                         testing::Values(TimingCase{"version", "", "a1", 5000us, 5300us},
                                         TimingCase{"erase", "uA583920 u066", "u266", 102600us, 102900us},
                                         TimingCase{"ramWrite", "", "u900002" + std::string(512, 'a'), 93000us,
                                                    93300us},
                                         TimingCase{"checksum", "", "u7080000bfff", 7400us, 7700us}),
                         [](const auto& info) { return std::string(info.param.name); });

// At speed 0.5, the "a1" answer's 5.17 ms becomes about 2.585 ms. At 2500 µs it is therefore still
// partial, and 150 µs later it is complete.
TEST_F(TableTiming, HalfSpeedHalvesEveryDelay)
{
    makeTable(0, 0.5);
    send("a1");
    const std::string early = output(2500us);
    EXPECT_FALSE(early.empty());
    EXPECT_NE(early.back(), '\r');
    EXPECT_EQ(early + output(150us), result("a1", 0, "0100000000"));
}

// "c4" is only acknowledged as Accepted, and "a0" gets Busy while the measurement runs. The result
// then arrives unasked within 1.5 s, after which "a0" answers normally.
TEST_F(TableTiming, MeasurementKeepsTheTableBusy)
{
    makeTable(0x0107, 1.0);
    EXPECT_EQ(exchange("c4", 10ms), Sim::encodeAnswer(Sim::Ack::Accepted, "c4"));
    EXPECT_EQ(exchange("a0", 10ms), Sim::encodeAnswer(Sim::Ack::Busy, "a0"));
    EXPECT_EQ(output(1500ms), result("c4", 0, "3c"));
    EXPECT_EQ(exchange("a0", 10ms), result("a0", 0, "010000"));
}

} // namespace
