// Each injectable fault as the host end of the line sees it, and how faults are aimed.
#include "SimTestSupport.h"

#include "utilities/HexText.h"

namespace {

using namespace TabrixTest;

using Mode = Sim::SimTable::Mode;
using Sim::FaultKind;

// Builds on TableFixture and adds the two steps most fault cases need: a bootloader table ready
// for a pending prepare, and a single fault aimed at one command kind.
class TableFault : public TableFixture {
protected:
    /// A bootloader table with block 0 unlocked and sector 4 prepared.
    void preparedBootloader()
    {
        makeTable(0, 0);
        ASSERT_EQ(exchange("uA583920"), result("uA", 0));
        ASSERT_EQ(exchange("u044"), result("u0", 0));
    }

    // Aims a fault by command letters. The default value 6 is the error that the BootStatus and
    // BareStatus cases expect to find in the answer.
    void arm(FaultKind kind, const std::string& letters = {}, unsigned value = 6)
    {
        Sim::Fault fault;
        fault.kind = kind;
        fault.letters = letters;
        fault.value = value;
        table->addFault(fault);
    }
};

// One row of the answer-fault table: the faulted command, what the host reads back, and a later
// command whose answer shows what the table actually did.
struct AnswerFaultCase {
    const char* name;
    FaultKind kind;
    std::string command;
    std::string answer;       ///< what the host receives
    std::string followUp;     ///< a command sent afterwards
    std::string followAnswer; ///< shows whether the faulty command was executed
};

class TableAnswerFault : public TableFault, public testing::WithParamInterface<AnswerFaultCase> {};

TEST_P(TableAnswerFault, HostSees)
{
    preparedBootloader();
    // The fault is aimed at the command's first two characters, so "u244" arms it for "u2" only.
    // The follow-up often uses the same letters, so its normal answer also shows that the fault
    // fired just once.
    arm(GetParam().kind, GetParam().command.substr(0, 2));
    EXPECT_EQ(exchange(GetParam().command), GetParam().answer);
    EXPECT_EQ(exchange(GetParam().followUp), GetParam().followAnswer);
}

// Result answer with these letters and error code, plus data only when given.
std::string res(const std::string& letters, unsigned error, const std::string& data = {})
{
    return Sim::encodeAnswer(Sim::Ack::Result, letters, error, data);
}
// Flips the lowest bit of the last character the checksum covers. The last three characters are
// two checksum digits and the terminator, so the frame keeps its length and its stated checksum
// but no longer matches it.
std::string corrupted()
{
    std::string frame = res("u2", 0);
    frame[frame.size() - 4] ^= 0x01;
    return frame;
}

// Each case's name field becomes its test name. A command that was refused or lost leaves the
// prepare pending. A command whose answer was damaged did run, so the follow-up "u2" gets error 8.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TableAnswerFault,
    testing::Values(
        // Refused or lost commands are not executed: the prepare is still pending afterwards.
        AnswerFaultCase{"noAnswer", FaultKind::NoAnswer, "u244", "", "u244", res("u2", 0)},
        AnswerFaultCase{"nak", FaultKind::Nak, "u244", Sim::encodeAnswer(Sim::Ack::Rejected, "u2"), "u244",
                        res("u2", 0)},
        AnswerFaultCase{"busy", FaultKind::Busy, "u244", Sim::encodeAnswer(Sim::Ack::Busy, "u2"), "u244", res("u2", 0)},
        AnswerFaultCase{"bootloaderStatus", FaultKind::BootStatus, "u244", res("u2", 6), "u244", res("u2", 0)},
        AnswerFaultCase{"statusKeepsDataField", FaultKind::BootStatus, "u344", res("u3", 6, "000000"), "u244",
                        res("u2", 0)},
        AnswerFaultCase{"bareStatusWithoutDataField", FaultKind::BareStatus, "u344", res("u3", 6), "u244",
                        res("u2", 0)},
        // Damaged answers: the command did run, the prepare is used up.
        AnswerFaultCase{"corruptByte", FaultKind::CorruptByte, "u244", corrupted(), "u244", res("u2", 8)},
        AnswerFaultCase{"strayBytes", FaultKind::StrayBytes, "u244", std::string("\0\xFF?~x\n", 6) + res("u2", 0),
                        "u244", res("u2", 8)},
        AnswerFaultCase{"wrongChecksum", FaultKind::WrongChecksum, "u708000081ff", res("u7", 0, "0001fe01"),
                        "u708000081ff", res("u7", 0, "0001fe00")},
        AnswerFaultCase{"blankCheckFails", FaultKind::BlankCheckFail, "u344", res("u3", 0, "108010"), "u344",
                        res("u3", 0, "000000")}),
    [](const auto& info) { return std::string(info.param.name); });

// Recomputes lineChecksum over everything before the last three characters and compares it with
// the two hex digits stated there. This shows that corrupted() really yields a frame the host must
// reject.
TEST_F(TableFault, CorruptedAnswerFailsItsChecksum)
{
    const std::string frame = corrupted();
    EXPECT_NE(Sim::lineChecksum(frame.substr(0, frame.size() - 3)),
              Kalder::Utilities::hexToUInt16(frame.substr(frame.size() - 3, 2)));
}

// The fault is armed on "r". The second "a0" shows the changed start, and the third shows that the
// next restart is normal again. Advancing 1 s clears the restart window, which exists even at
// speed 0.
TEST_F(TableFault, NoStandbyAfterTheNextRestart)
{
    makeTable(0x0105, 0);
    arm(FaultKind::NoStandby, "r");
    ASSERT_EQ(exchange("a0"), result("a0", 0, "010000"));
    ASSERT_EQ(exchange("r"), result("r", 0));
    clock.advance(1s);
    EXPECT_EQ(exchange("a0"), result("a0", 0, "040000"));
    ASSERT_EQ(exchange("r"), result("r", 0));
    clock.advance(1s);
    EXPECT_EQ(exchange("a0"), result("a0", 0, "010000")) << "the fault lasts one start only";
}

// Only "a1" is aimed at, so "a0" still answers. After "a1" goes unanswered, the table reports
// stalled until clearFaults.
TEST_F(TableFault, StallSilencesTheTableUntilCleared)
{
    makeTable(0x0105, 0);
    arm(FaultKind::Stall, "a1");
    EXPECT_EQ(exchange("a0"), result("a0", 0, "010000"));
    EXPECT_FALSE(table->stalled());
    EXPECT_EQ(exchange("a1"), "");
    EXPECT_TRUE(table->stalled());
    table->clearFaults();
    EXPECT_FALSE(table->stalled());
}

// The "a0" sent after the unplug checks that further traffic does not call the handler a second
// time.
TEST_F(TableFault, UnplugTellsItsHandlerOnce)
{
    makeTable(0x0105, 0);
    int calls = 0;
    table->setUnplugHandler([&] { ++calls; });
    arm(FaultKind::Unplug, "a1");
    EXPECT_EQ(exchange("a1"), "");
    EXPECT_TRUE(table->unplugged());
    exchange("a0");
    EXPECT_EQ(calls, 1);
}

// Fills the table's RAM with zeros in two writes, then aims a power loss with fraction 0.25 at the
// copy command "u1".
TEST_F(TableFault, PowerLossDuringCopyLeavesHalfASectorAndRestarts)
{
    preparedBootloader();
    ASSERT_EQ(exchange("u90000"
                       "2"
                       + std::string(512, '0')),
              result("u9", 0));
    ASSERT_EQ(exchange("u90100"
                       "2"
                       + std::string(512, '0')),
              result("u9", 0));
    Sim::Fault fault;
    fault.kind = FaultKind::PowerLoss;
    fault.letters = "u1";
    fault.fraction = 0.25;
    table->addFault(fault);
    EXPECT_EQ(exchange("u1080000000"
                       "3"),
              "");
    // Straight after the loss the table is in its boot window. Only after a second has passed does
    // it settle in the bootloader.
    EXPECT_EQ(table->mode(Clock::now()), Mode::BootWindow);
    const auto flash = table->flash();
    // With fraction 0.25, the 128 bytes from 0x8000 hold the copied zeros, while the byte at
    // 0x8000 + 128 is still erased (0xFF).
    EXPECT_EQ(flash[0x8000 + 127], 0x00);
    EXPECT_EQ(flash[0x8000 + 128], 0xFF);
    clock.advance(1s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader);
    EXPECT_EQ(exchange("u044"), result("u0", 7)) << "locks are armed again";
}

// The power loss carries no fraction here. The erase stops partway: 0x8000 reads erased while
// 0x9F00 does not.
TEST_F(TableFault, PowerLossDuringEraseBreaksTheApplication)
{
    makeTable(0x0105, 0);
    ASSERT_NO_FATAL_FAILURE(breakIntoBootloader());
    ASSERT_EQ(exchange("uA583920"), result("uA", 0));
    ASSERT_EQ(exchange("u044"), result("u0", 0));
    arm(FaultKind::PowerLoss, "u2");
    EXPECT_EQ(exchange("u244"), "");
    clock.advance(1s);
    EXPECT_EQ(table->mode(Clock::now()), Mode::Bootloader) << "half an erased sector 4 is no valid application";
    EXPECT_EQ(table->flash()[0x8000], 0xFF);
    EXPECT_NE(table->flash()[0x9F00], 0xFF);
}

// With after = 2, the first two commands pass and the third is refused. The fourth command shows
// the fault is then used up.
TEST_F(TableFault, AimedByCountOrByLettersForOneOrMoreCommands)
{
    makeTable(0x0105, 0);
    Sim::Fault third;
    third.kind = FaultKind::Nak;
    third.after = 2;
    table->addFault(third);
    EXPECT_EQ(exchange("a0"), result("a0", 0, "010000"));
    EXPECT_EQ(exchange("a1"), result("a1", 0, "0100010503"));
    EXPECT_EQ(exchange("a0"), Sim::encodeAnswer(Sim::Ack::Rejected, "a0"));
    EXPECT_EQ(exchange("a0"), result("a0", 0, "010000"));

    Sim::Fault everyA1;
    everyA1.kind = FaultKind::Busy;
    everyA1.letters = "a1";
    // times = 0 keeps the Busy fault firing on every "a1" until clearFaults, while the "a0"
    // commands between them are left untouched.
    everyA1.times = 0;
    table->addFault(everyA1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exchange("a1"), Sim::encodeAnswer(Sim::Ack::Busy, "a1"));
        EXPECT_EQ(exchange("a0"), result("a0", 0, "010000"));
    }
    table->clearFaults();
    EXPECT_EQ(exchange("a1"), result("a1", 0, "0100010503"));
}

// Right after the power cycle, "a0" gets no answer because the table is restarting. A second later
// it answers normally, and the flash matches the copy taken before.
TEST_F(TableFault, PowerCycleKeepsTheFlash)
{
    makeTable(0x0105, 0);
    const auto before = table->flash();
    table->powerCycle(Clock::now());
    EXPECT_EQ(exchange("a0"), "");
    clock.advance(1s);
    EXPECT_EQ(exchange("a1"), result("a1", 0, "0100010503"));
    EXPECT_EQ(table->flash(), before);
}

} // namespace
