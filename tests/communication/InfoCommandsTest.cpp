// Information commands against a scripted table: request texts, decoded answers, the entry
// buffer's checks and the extended-command gate.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComInfo.h"

#include <gtest/gtest.h>

namespace TabrixTest {
namespace {

using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComInfo;

// Every test here starts with the extended-command flag set, so the y commands pass the gate
// unless a test overrides it.
class InfoCommandsTest : public ScriptedFirmwareTest {
protected:
    void SetUp() override
    {
        ScriptedFirmwareTest::SetUp();
        allowExtendedCommands();
    }

    VelaTableComInfo info{serial, store};
};

// The ten a1 characters split as four hex digits of bootloader version, four of firmware version
// and two of the last value: "0100010703" gives 0x0100, 0x0107 and 3.
TEST_F(InfoCommandsTest, VersionsComeFromA1)
{
    firmware.data["a1"] = "0100010703";
    unsigned bootloader = 0, version = 0, print = 0;
    info.getVersions(bootloader, version, print);
    EXPECT_EQ(table->writes(), std::vector<std::string>{";a133\r"});
    EXPECT_EQ(bootloader, 0x0100u);
    EXPECT_EQ(version, 0x0107u);
    EXPECT_EQ(print, 3u);
}

// Each two hex digits become a byte. getStatus sends a0 again and reduces the first byte, 0x09
// here, to 1.
TEST_F(InfoCommandsTest, StatusIsTheLowBitsOfTheFirstByte)
{
    firmware.data["a0"] = "09A0ff";
    EXPECT_EQ(info.getStatusBytes(), (std::vector<std::uint8_t>{0x09, 0xA0, 0xFF}));
    EXPECT_EQ(info.getStatus(), 1u);
    EXPECT_EQ(table->writes().back(), ";a034\r");
}

TEST_F(InfoCommandsTest, MetricsAreSevenEightDigitFields)
{
    // Fifty-six characters are read as seven eight-digit words in either case; "0000002a" is 42.
    firmware.data["a2"] = "00000001"
                          "0000ffff"
                          "00010000"
                          "12345678"
                          "FFFFFFFF"
                          "00000000"
                          "0000002a";
    const VelaTableComInfo::TableMetrics m = info.getTableMetrics();
    EXPECT_EQ(m.metric1, 1u);
    EXPECT_EQ(m.metric2, 0xFFFFu);
    EXPECT_EQ(m.metric3, 0x10000u);
    EXPECT_EQ(m.metric4, 0x12345678u);
    EXPECT_EQ(m.metric5, 0xFFFFFFFFu);
    EXPECT_EQ(m.metric6, 0u);
    EXPECT_EQ(m.metric7, 42u);
}

TEST_F(InfoCommandsTest, ShortAnswerFailsTheCheck)
{
    // Nine data characters against ten expected fail the length check before anything is decoded.
    table->setResponder([](const std::string&) {
        return ScriptedTable::Reply{{frame(":!a1")}, {frame(":!a10010001070")}};
    });
    unsigned b = 0, f = 0, p = 0;
    expectTabrixError([&] { info.getVersions(b, f, p); }, 0x5002006, "Tx communication response a1: 9/10");
}

TEST_F(InfoCommandsTest, WordsOfTheExtendedFirmware)
{
    firmware.data["y3"] = "0200";
    firmware.data["y4"] = "ABCD";
    firmware.data["y5"] = "0001";
    EXPECT_EQ(info.getBufferSize(), 0x200);
    EXPECT_EQ(info.getWordY4(), 0xABCD);
    EXPECT_EQ(info.getWordY5(), 1);
    // Each getter sends its own command once, in call order, and reads four hex digits.
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"y3", "y4", "y5"}));
}

TEST_F(InfoCommandsTest, EntriesTakeOnlyTheValidOnesOfEachArray)
{
    // total 2, valid 1, third 7; first array 0005 ffff, second array 8000 0003
    firmware.data["y1"] = "0002"
                          "0001"
                          "0007"
                          "0005ffff"
                          "80000003";
    // Only the first valid words of each array are kept and the vectors are replaced, so first
    // loses its 9s. 0x8000 reads as signed -32768.
    std::vector<short> first{9, 9, 9}, second;
    unsigned short third = 0;
    info.readEntries(2, first, second, third);
    EXPECT_EQ(first, std::vector<short>{5});
    EXPECT_EQ(second, std::vector<short>{-32768});
    EXPECT_EQ(third, 7);
}

TEST_F(InfoCommandsTest, AllValidEntriesAreSignedWords)
{
    // With valid equal to total, both words of each array are kept, 0xffff becomes -1, and third
    // is overwritten with 0.
    firmware.data["y1"] = "0002"
                          "0002"
                          "0000"
                          "0005ffff"
                          "80000003";
    std::vector<short> first, second;
    unsigned short third = 1;
    info.readEntries(2, first, second, third);
    EXPECT_EQ(first, (std::vector<short>{5, -1}));
    EXPECT_EQ(second, (std::vector<short>{-32768, 3}));
    EXPECT_EQ(third, 0);
}

struct EntriesFault {
    const char* name;
    std::string answer;
    std::string message;
};

class EntriesFaultTest : public InfoCommandsTest, public ::testing::WithParamInterface<EntriesFault> {};

// A refused header leaves both vectors as they were. The messages trace the header: valid 3
// against total 2, or total 3 against 2 asked for, where 28 is the answer's character count (12
// header plus 16 zeros).
TEST_P(EntriesFaultTest, InconsistentHeaderIsRefused)
{
    firmware.data["y1"] = GetParam().answer;
    std::vector<short> first{1}, second{2};
    unsigned short third = 0;
    expectTabrixError([&] { info.readEntries(2, first, second, third); }, 0x5002064, GetParam().message);
    EXPECT_EQ(first, std::vector<short>{1});
    EXPECT_EQ(second, std::vector<short>{2});
}

INSTANTIATE_TEST_SUITE_P(
    Headers, EntriesFaultTest,
    ::testing::Values(EntriesFault{"MoreValidThanTotal", "000200030000" + std::string(16, '0'), "Valid 3, Total 2"},
                      EntriesFault{"MoreThanAskedFor", "000300010000" + std::string(16, '0'), "Total 3, Length 28"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BufferSizeCase {
    const char* name;
    ScriptedTable::Reply reply;
    std::uint32_t code; // 0: accepted
    std::string message;
};

class BufferSizeTest : public InfoCommandsTest, public ::testing::WithParamInterface<BufferSizeCase> {};

// The size goes out as four hex digits, ";y201ab", and the status digit after y2 decides the
// outcome. 0 accepts, 1 and 2 have their own codes, other digits print as two uppercase hex
// digits, and a missing digit shows FF.
TEST_P(BufferSizeTest, StatusDecidesTheOutcome)
{
    table->reply(GetParam().reply);
    if (GetParam().code == 0)
        EXPECT_NO_THROW(info.setBufferSize(0x1ab));
    else
        expectTabrixError([&] { info.setBufferSize(0x1ab); }, GetParam().code, GetParam().message);
    EXPECT_EQ(table->writes(), std::vector<std::string>{frame(";y201ab")});
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, BufferSizeTest,
    ::testing::Values(BufferSizeCase{"Accepted", {{frame(":$y20")}}, 0, ""},
                      BufferSizeCase{"TooSmall", {{frame(":$y21")}}, 0x5002061, "Buffer too small"},
                      BufferSizeCase{"TooBig", {{frame(":$y22")}}, 0x5002062, "Buffer too big"},
                      BufferSizeCase{"Other", {{frame(":$y2c")}}, 0x5002060, "unknown error (0C)"},
                      BufferSizeCase{"NoDigit", {{frame(":!y2")}, {frame(":!y2")}}, 0x5002060, "unknown error (FF)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoCommandsTest, GateRefusesExtendedCommandsBeforeSending)
{
    // With the flag off, every y command is refused without a write, not even a version or status
    // query. a1 and a0 still work afterwards.
    store->add<bool>(44403, false, true);
    firmware.data["a1"] = "0100010603";
    firmware.data["a0"] = "010000";

    expectTabrixError([&] { info.getBufferSize(); }, 0x5002065, "y3 not supported");
    expectTabrixError([&] { info.setBufferSize(1); }, 0x5002065, "y2 not supported");
    expectTabrixError([&] { info.getWordY4(); }, 0x5002065, "y4 not supported");
    expectTabrixError([&] { info.getWordY5(); }, 0x5002065, "y5 not supported");
    std::vector<short> first, second;
    unsigned short third = 0;
    expectTabrixError([&] { info.readEntries(1, first, second, third); }, 0x5002065, "y1 not supported");
    EXPECT_TRUE(table->writes().empty());

    unsigned b = 0, f = 0, p = 0;
    info.getVersions(b, f, p);
    EXPECT_EQ(f, 0x0106u);
    EXPECT_EQ(info.getStatus(), 1u);
}

TEST_F(InfoCommandsTest, GateWithoutItsPropertyFailsAsTheStoreDoes)
{
    // A store lacking property 44403 makes the gate fail with the store's own error, again before
    // anything is sent.
    const auto bare = std::make_shared<Properties>(nullptr, "Bare");
    VelaTableComInfo ungated(serial, bare);
    expectTabrixError([&] { ungated.getBufferSize(); }, 0x5005102, "Property \"44403\" not found");
    EXPECT_TRUE(table->writes().empty());
}

} // namespace
} // namespace TabrixTest
