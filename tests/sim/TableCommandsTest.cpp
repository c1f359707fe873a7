// Frames in, answers out: the firmware's and the bootloader's commands on a table at speed 0.
#include "SimTestSupport.h"

#include "sim/image/FirmwareImage.h"
#include "utilities/HexText.h"

namespace {

using namespace TabrixTest;

struct Step {
    std::string command; ///< letters and request text
    std::string answer;  ///< the full expected answer frame(s)
};

struct ConversationCase {
    const char* name;
    std::uint16_t firmwareVersion; ///< 0: the table starts in its bootloader
    std::vector<Step> steps;
};

// A refusal frame carries only the command's letters, with no error digit or data.
std::string nak(const std::string& letters)
{
    return Sim::encodeAnswer(Sim::Ack::Rejected, letters);
}

// The case table is built at namespace scope, where the fixture's protected static result cannot
// be reached, so the same frame is built here.
std::string res(const std::string& letters, unsigned error, const std::string& data = {})
{
    return Sim::encodeAnswer(Sim::Ack::Result, letters, error, data);
}

// Expected a2 data: each default metric of TableSettings as eight hex digits, in order.
std::string metrics()
{
    std::string data;
    for (std::uint32_t m : Sim::TableSettings{}.metrics)
        data += Kalder::Utilities::toHex(m, 8);
    return data;
}

// Takes the fixture's clock and table helpers plus a ConversationCase parameter; the two TEST_F
// tests below use it without any parameter.
class TableConversation : public TableFixture, public testing::WithParamInterface<ConversationCase> {};

// Each case gets a fresh table, and its steps run in order on that one table, so flags, stored
// values, unlocks and prepares carry from step to step.
TEST_P(TableConversation, AnswersEachCommand)
{
    makeTable(GetParam().firmwareVersion);
    for (const Step& step : GetParam().steps)
        EXPECT_EQ(exchange(step.command), step.answer) << "command " << step.command;
}

// At speed 0 each answer is complete at once, so one step may expect two frames, as c4 sends an
// accepted frame and then its result. c and y are refused below firmware 0x0107. In the bootloader
// the error digits follow the flash model's statuses: 7 locked, 3 interval, 8 not prepared, C
// service mode only, A wrong id. 4 marks a misaligned address or offset, 9 an address past the
// flash, and 2 a request of the wrong length. The u7 sum 0001fe00 is 0x200 bytes of 0xFF; copying
// 128 zero bytes to 0x8000 lowers it by 128*0xFF to 00017e80.
INSTANTIATE_TEST_SUITE_P(
    Firmware, TableConversation,
    testing::Values(ConversationCase{"information",
                                     0x0105,
                                     {{"a0", res("a0", 0, "010000")},
                                      {"a1", res("a1", 0, "0100010503")},
                                      {"a2", res("a2", 0, metrics())}}},
                    ConversationCase{"flagsAndMotors",
                                     0x0105,
                                     {{"f4", res("f4", 0, "00")},
                                      {"f1", res("f1", 0, "01")},
                                      {"f2", res("f2", 0, "03")},
                                      {"f4", res("f4", 0, "03")},
                                      {"f3", res("f3", 0, "01")},
                                      {"f0", res("f0", 0, "00")},
                                      {"s1", res("s1", 0)},
                                      {"a0", res("a0", 0, "020000")},
                                      {"s0", res("s0", 0)},
                                      {"a0", res("a0", 0, "010000")}}},
                    ConversationCase{"olderFirmwareRefusesExtended",
                                     0x0106,
                                     {{"c2", nak("c2")},
                                      {"c6", nak("c6")},
                                      {"y3", nak("y3")},
                                      {"y1", nak("y1")},
                                      {"a0", res("a0", 0, "010000")}}},
                    ConversationCase{"extended",
                                     0x0107,
                                     {{"c2", res("c2", 0, "01")},
                                      {"c5a7", res("c5", 0, "a7")},
                                      {"c6", res("c6", 0, "a7")},
                                      {"c5zz", res("c5", 3, "a7")},
                                      {"c3", res("c3", 0)},
                                      {"y4", res("y4", 0, "0203")},
                                      {"y5", res("y5", 0, "0010")},
                                      {"y3", res("y3", 0, "0010")},
                                      {"y20002", res("y2", 0)},
                                      {"y3", res("y3", 0, "0002")},
                                      {"y1", res("y1", 0,
                                                 "0002"
                                                 "0002"
                                                 "000a"
                                                 "ff9c"
                                                 "ffc1"
                                                 "0000"
                                                 "fff5")},
                                      {"y20000", res("y2", 1)},
                                      {"y20041", res("y2", 2)},
                                      {"y2", res("y2", 3)},
                                      {"y3", res("y3", 0, "0002")}}},
                    ConversationCase{"measurementIsAcceptedThenAnswered",
                                     0x0107,
                                     {{"c3", res("c3", 0)},
                                      {"c4", Sim::encodeAnswer(Sim::Ack::Accepted, "c4") + res("c4", 0, "00")},
                                      {"c4", Sim::encodeAnswer(Sim::Ack::Accepted, "c4") + res("c4", 0, "01")}}},
                    ConversationCase{"unknownAndMalformedCommandsAreRefused",
                                     0x0107,
                                     {{"u044", nak("u0")},
                                      {"o0", nak("o0")},
                                      {"zz", nak("zz")},
                                      {"a01", nak("a0")},
                                      {"r1", nak("r")},
                                      {"f9", nak("f9")}}},
                    ConversationCase{"bootloaderIdentifiesItself",
                                     0,
                                     {{"a0", res("a0", 0, "800000")},
                                      {"a1", res("a1", 0, "0100000000")},
                                      {"a2", res("a2", 1)},
                                      {"f0", res("f0", 1)}}},
                    ConversationCase{"bootloaderUnlockAndPrepare",
                                     0,
                                     {{"u044", res("u0", 7)},
                                      {"uA583921", res("uA", 10)},
                                      {"uA58392", res("uA", 2)},
                                      {"uA583920", res("uA", 0)},
                                      {"u044", res("u0", 0)},
                                      {"u04e", res("u0", 0)},
                                      {"u04f", res("u0", 3)},
                                      {"u054", res("u0", 3)},
                                      {"u000", res("u0", 7)},
                                      {"u04", res("u0", 2)},
                                      {"u022", res("u0", 7)},
                                      {"uA604817", res("uA", 0)},
                                      {"u022", res("u0", 12)},
                                      {"o1", res("o1", 0)},
                                      {"u022", res("u0", 0)},
                                      {"o2", res("o2", 3)},
                                      {"u5", res("u5", 1)}}},
                    ConversationCase{"bootloaderEraseBlankCheckCopyChecksum",
                                     0,
                                     {{"uA583920", res("uA", 0)},
                                      {"u244", res("u2", 8)},
                                      {"u044", res("u0", 0)},
                                      {"u244", res("u2", 0)},
                                      {"u344", res("u3", 0, "000000")},
                                      {"u708000081ff", res("u7", 0, "0001fe00")},
                                      {"u90000"
                                       "1" + std::string(256, '0'),
                                       res("u9", 0)},
                                      {"u1080000000"
                                       "3",
                                       res("u1", 8)},
                                      {"u044", res("u0", 0)},
                                      {"u1080000000"
                                       "3",
                                       res("u1", 0)},
                                      {"u344", res("u3", 0, "108000")},
                                      {"u708000081ff", res("u7", 0, "00017e80")},
                                      {"u044", res("u0", 0)},
                                      {"u1080000000"
                                       "5",
                                       res("u1", 5)},
                                      {"u1081000000"
                                       "3",
                                       res("u1", 4)},
                                      {"u1080000002"
                                       "3",
                                       res("u1", 4)},
                                      {"u11e0000000"
                                       "3",
                                       res("u1", 9)},
                                      {"u1000000000"
                                       "3",
                                       res("u1", 7)},
                                      {"u1080000f00"
                                       "3",
                                       res("u1", 5)},
                                      {"u10800000f00"
                                       "3",
                                       res("u1", 2)},
                                      {"u90f80"
                                       "2" + std::string(512, '0'),
                                       res("u9", 5)},
                                      {"u90002"
                                       "1" + std::string(256, '0'),
                                       res("u9", 4)},
                                      {"u90000"
                                       "2" + std::string(256, '0'),
                                       res("u9", 2)},
                                      {"u90000"
                                       "3",
                                       res("u9", 5)},
                                      {"u70900000800", res("u7", 3, "00000000")},
                                      {"u7000001e000", res("u7", 9, "00000000")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw frames end in checksum 00, which does not balance. The refusal still names letters taken
// from the body: a1 in the firmware, u0 in the bootloader.
TEST_F(TableConversation, BadChecksumIsRefusedWithNak)
{
    makeTable(0x0105);
    table->hostWrite(";a100\r", Clock::now());
    EXPECT_EQ(output(), nak("a1"));
    makeTable(0);
    table->hostWrite(";u04400\r", Clock::now());
    EXPECT_EQ(output(), nak("u0"));
}

TEST_F(TableConversation, ReportsTheVersionOfTheImageItWasUpdatedWith)
{
    makeTable(0x0105);
    // r restarts the table and o0 straight after holds it in its bootloader, where the u commands
    // work; 583920 then opens sectors 4 to 14.
    ASSERT_EQ(exchange("r"), res("r", 0));
    ASSERT_EQ(exchange("o0"), res("o0", 0));
    ASSERT_EQ(exchange("uA583920"), res("uA", 0));

    Sim::ImageRecipe recipe;
    recipe.firmwareVersion = 0x0212;
    recipe.printVersion = 9;
    const auto image = Sim::buildImage(recipe);
    // Sectors 4 to 13 get the image. Each one is prepared, erased and then checked blank, where
    // 000000 means no dirty byte; a written sector would answer like 108000 in the cases above.
    for (unsigned sector = 4; sector < 14; ++sector) {
        const std::string s = Kalder::Utilities::toHex(static_cast<std::uint8_t>(sector), 1);
        ASSERT_EQ(exchange("u0" + s + s), res("u0", 0));
        ASSERT_EQ(exchange("u2" + s + s), res("u2", 0));
        ASSERT_EQ(exchange("u3" + s + s), res("u3", 0, "000000"));
        // Image offset 0 lands at flash 0x8000, the start of sector 4, so sector n takes the
        // 0x2000 bytes that begin at (n-4)*0x2000.
        const std::size_t base = (sector - 4) * 0x2000;
        std::uint32_t sum = 0;
        for (std::size_t block = 0; block < 16; ++block) {
            for (std::size_t half = 0; half < 2; ++half) {
                // Each 512-byte block enters the table's buffer as two 256-byte pieces, at offsets
                // 0000 and 0100 with count digit 2, and sum adds exactly the bytes sent.
                const std::size_t at = base + block * 512 + half * 256;
                const std::vector<std::uint8_t> piece(image.begin() + at, image.begin() + at + 256);
                for (auto b : piece)
                    sum += b;
                ASSERT_EQ(
                    exchange("u9" + std::string(half ? "0100" : "0000") + "2" + Kalder::Utilities::bytesToHex(piece)),
                    res("u9", 0));
            }
            // Each copy uses up the prepare, so the sector is prepared again before every one of
            // its sixteen copies. Count digit 3 moves the 512 buffered bytes from offset 0000; for
            // example, sector 5 block 1 goes to 0x8000+0x2000+0x200 = 0xA200.
            ASSERT_EQ(exchange("u0" + s + s), res("u0", 0));
            const std::uint32_t address = static_cast<std::uint32_t>(0x8000 + base + block * 512);
            ASSERT_EQ(exchange("u1" + Kalder::Utilities::toHex(address, 5) + "0000" + "3"), res("u1", 0));
        }
        const std::uint32_t start = sector * 0x2000;
        // The range runs from sector*0x2000 to that plus 0x1FFF, for example 0x8000 to 0x9FFF for
        // sector 4, and the table's sum must equal the bytes sent.
        ASSERT_EQ(exchange("u7" + Kalder::Utilities::toHex(start, 5) + Kalder::Utilities::toHex(start + 0x1FFF, 5)),
                  res("u7", 0, Kalder::Utilities::toHex(sum, 8)));
    }
    // After this restart there is no boot break, and nothing further arrives within a second of
    // simulated time.
    ASSERT_EQ(exchange("r"), res("r", 0));
    EXPECT_EQ(output(1s), "");
    // a1 now carries 0212 and print version 09 from the recipe, where the table built with 0x0105
    // answered 0105 and 03; a0 returns to the firmware's 010000.
    EXPECT_EQ(exchange("a1"), res("a1", 0, "0100021209"));
    EXPECT_EQ(exchange("a0"), res("a0", 0, "010000"));
    // Extended commands follow the reported version: 0x0106 refused them in the cases above, while
    // 0x0107 and 0x0212 accept them.
    EXPECT_EQ(exchange("c2"), res("c2", 0, "01")) << "2.12 offers the extended commands";
}

} // namespace
