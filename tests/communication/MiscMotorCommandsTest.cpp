// Miscellaneous and motor commands against a scripted table: request texts, own judgements,
// the gate of the "c" commands and the properties both groups register.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComMisc.h"
#include "communication/VelaTableComMotors.h"

#include <gtest/gtest.h>

namespace TabrixTest {
namespace {

using namespace Kalder::DeviceDriver::Tabrix::Communication;

class MiscCommandsTest : public ScriptedFirmwareTest {
protected:
    void SetUp() override
    {
        ScriptedFirmwareTest::SetUp();
        // The c commands are gated by property 44403; the gate test below sets it to false.
        allowExtendedCommands();
    }

    VelaTableComMisc misc{serial, store};
};

TEST_F(MiscCommandsTest, ResetWaitsASecondAfterTheAnswerWhenAsked)
{
    misc.resetTable(false);
    EXPECT_EQ(elapsedMs(), 0);
    misc.resetTable(true);
    // Only resetTable(true) adds a 1000 ms wait after the answer; both calls send the same frame.
    EXPECT_EQ(elapsedMs(), 1000);
    EXPECT_EQ(table->writes(), (std::vector<std::string>{";r53\r", ";r53\r"}));
}

TEST_F(MiscCommandsTest, ResetRefusedShowsTheErrorDigit)
{
    firmware.status["r"] = '4';
    // A refused reset throws before the wait, so no time passes.
    expectTabrixError([&] { misc.resetTable(true); }, 0x5002006, "Can't reset table (4).");
    EXPECT_EQ(elapsedMs(), 0);
}

TEST_F(MiscCommandsTest, ResetAnswerWithoutErrorDigitShows255)
{
    // Two accepted frames with no error digit leave errorCode at 0xFF, shown in decimal as 255.
    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":!r")}, {frame(":!r")}}; });
    expectTabrixError([&] { misc.resetTable(false); }, 0x5002006, "Can't reset table (255).");
}

TEST_F(MiscCommandsTest, BootBreakSendsTheModeDigit)
{
    misc.bootBreak(0);
    misc.bootBreak(1);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"o0", "o1"}));
    firmware.status["o0"] = 'c';
    // Error digit 'c' is 12 in base 36.
    expectTabrixError([&] { misc.bootBreak(0); }, 0x5002006, "Boot break not ok (12).");
}

TEST_F(MiscCommandsTest, FlagsAreSwitchedAndReadThroughF4)
{
    firmware.data = {{"f0", "00"}, {"f1", "00"}, {"f2", "00"}, {"f3", "00"}};
    // Flag A is switched with f0/f1 and flag B with f2/f3; both are read back with f4.
    misc.setFlagA(false);
    misc.setFlagA(true);
    misc.setFlagB(false);
    misc.setFlagB(true);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"f0", "f1", "f2", "f3"}));

    firmware.data["f4"] = "02";
    // f4 answering "02" reads both flags false, and "01" reads both true.
    EXPECT_FALSE(misc.flagA());
    EXPECT_FALSE(misc.flagB());
    firmware.data["f4"] = "01";
    EXPECT_TRUE(misc.flagA());
    EXPECT_TRUE(misc.flagB());
}

TEST_F(MiscCommandsTest, FlagCommandsAreChecked)
{
    firmware.data["f1"] = "00";
    firmware.status["f1"] = '2';
    expectTabrixError([&] { misc.setFlagA(true); }, 0x5002006, "Tx communication error f1: 2");
    // An answer of another kind with an error digit but no data reaches the length check.
    table->reply({{frame(":!f3")}, {frame(":!f30")}});
    // "0/2" means no data characters arrived where two were expected.
    expectTabrixError([&] { misc.setFlagB(true); }, 0x5002006, "Tx communication response f3: 0/2");
}

TEST_F(MiscCommandsTest, FlagPropertiesSendTheirCommands)
{
    firmware.data = {{"f1", "00"}, {"f2", "00"}, {"f4", "03"}};
    // 44411 and 44412 read the flags through f4 each time and write them through f1 and f2.
    EXPECT_TRUE(store->get<bool>("44411"));
    EXPECT_FALSE(store->get<bool>("44412"));
    store->set<bool>("44411", true);
    store->set<bool>("44412", false);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"f4", "f4", "f1", "f2"}));
}

TEST_F(MiscCommandsTest, CCommandsOfTheExtendedFirmware)
{
    firmware.data = {{"c2", "00"}, {"c4", "7f"}, {"c5", "00"}, {"c6", "A5"}};
    EXPECT_FALSE(misc.queryC2());
    firmware.data["c2"] = "01";
    EXPECT_TRUE(misc.queryC2());
    misc.triggerC3();
    EXPECT_EQ(misc.queryC4(), 0x7F);
    // Only the low byte is sent: 0x1ab goes out as "ab".
    misc.setC5(0x1ab);
    // Upper-case hex data are read as well.
    EXPECT_EQ(misc.queryC6(), 0xA5);
    EXPECT_EQ(table->writes()[2], frame(";c3"));
    EXPECT_EQ(table->writes()[4], frame(";c5ab"));
}

TEST_F(MiscCommandsTest, C4WaitsLongerForItsResult)
{
    // Removes the responder so only the two scripted frames answer.
    table->setResponder({});
    table->reply({{frame(":!c4")}, {frame(":$c4012"), 280}}); // 4480 ms later
    // The result comes 4480 ms after the accepted frame, beyond the 2000 ms default, yet c4 still
    // gets it.
    EXPECT_EQ(misc.queryC4(), 0x12);
}

TEST_F(MiscCommandsTest, GateStopsOnlyTheExtendedCommands)
{
    // With 44403 false, c3 to c6 throw 0x5002070 before writing; c2 is not gated.
    store->add<bool>(44403, false, true);
    firmware.data["c2"] = "01";
    expectTabrixError([&] { misc.triggerC3(); }, 0x5002070, "c3 not supported");
    expectTabrixError([&] { misc.queryC4(); }, 0x5002070, "c4 not supported");
    expectTabrixError([&] { misc.setC5(1); }, 0x5002070, "c5 not supported");
    expectTabrixError([&] { misc.queryC6(); }, 0x5002070, "c6 not supported");
    EXPECT_TRUE(table->writes().empty());
    EXPECT_TRUE(misc.queryC2());
}

class MotorCommandsTest : public ScriptedFirmwareTest {
protected:
    void SetUp() override
    {
        ScriptedFirmwareTest::SetUp();
        // Kept in a unique_ptr so a test can destroy the group while the store still holds its
        // bindings.
        motors = std::make_unique<VelaTableComMotors>(serial, store);
    }

    std::unique_ptr<VelaTableComMotors> motors;
};

TEST_F(MotorCommandsTest, StateIsRememberedOnlyWhenTaken)
{
    // The state is read locally; asking for it sends nothing.
    EXPECT_FALSE(motors->motorState());
    EXPECT_TRUE(table->writes().empty());

    motors->setMotorState(true);
    EXPECT_TRUE(motors->motorState());
    EXPECT_EQ(table->writes().back(), frame(";s1"));

    firmware.status["s0"] = '3';
    expectTabrixError([&] { motors->setMotorState(false); }, 0x5002029, "unknown error (03");
    // A refused switch leaves the kept state unchanged; the error text shows the digit in hex, or
    // FF when it is missing.
    EXPECT_TRUE(motors->motorState());

    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":!s0")}, {frame(":!s0")}}; });
    expectTabrixError([&] { motors->setMotorState(false); }, 0x5002029, "unknown error (FF");
    EXPECT_TRUE(motors->motorState());
}

TEST_F(MotorCommandsTest, PropertiesOfTheMotorGroup)
{
    EXPECT_FALSE(store->get<bool>("44410"));
    store->set<bool>("44410", true);
    EXPECT_TRUE(store->get<bool>("44410"));
    // Only the motor state property sends a command; 44431 to 44435 are held in the store with
    // these defaults.
    EXPECT_EQ(firmware.commands, std::vector<std::string>{"s1"});

    EXPECT_TRUE(store->get<bool>("44431"));
    EXPECT_FALSE(store->get<bool>("44432"));
    EXPECT_EQ(store->get<unsigned short>("44433"), 200);
    EXPECT_EQ(store->get<unsigned int>("44434"), 15000u);
    EXPECT_EQ(store->get<unsigned int>("44435"), 5000u);
    store->set<unsigned int>("44434", 12000);
    EXPECT_EQ(store->get<unsigned int>("44434"), 12000u);
}

TEST_F(MotorCommandsTest, BindingOutlivingItsGroupFailsCleanly)
{
    motors.reset();
    // After the group is destroyed its bindings fail with 0x5002000 and nothing is written.
    expectTabrixError([&] { store->get<bool>("44410"); }, 0x5002000, "Connection to device not established");
    expectTabrixError([&] { store->set<bool>("44410", true); }, 0x5002000, "Connection to device not established");
    EXPECT_TRUE(table->writes().empty());
}

} // namespace
} // namespace TabrixTest
