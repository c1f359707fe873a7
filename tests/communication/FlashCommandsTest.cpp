// Bootloader flash commands against a scripted table: argument checks before sending, request
// texts, status texts, decoded answers, RAM-write retries and writeFlash's block sequence.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComFlash.h"
#include "utilities/HexText.h"

#include <gtest/gtest.h>

#include <functional>

namespace TabrixTest {
namespace {

using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComFlash;
using Bytes = VelaTableComFlash::Bytes;

// Concatenates text the given number of times; zero gives an empty string. Used to build the
// expected hex of a uniform RAM write.
std::string repeated(const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// Byte i is i*7 + i/256 cut to eight bits, so equal offsets in different 256-byte pieces differ:
// byte 0 is 0x00, while byte 256 is 1792 + 1 = 0x701, cut to 0x01. A piece taken from the wrong
// place therefore shows up in the hex comparisons.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

// The flash commands share the fixture's channel and property store. The channel is opened in
// SetUp, after this member is built, and the scripted firmware answers every command.
class FlashCommandsTest : public ScriptedFirmwareTest {
protected:
    VelaTableComFlash flash{serial, store};
};

// ---------------------------------------------------------------------------------------------
// Refused before anything is sent

struct RefusalCase {
    const char* name;
    std::function<void(VelaTableComFlash&)> call;
    std::uint32_t code;
    std::string message;
};

class FlashRefusalTest : public FlashCommandsTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case must throw its own code and message, and an empty write list proves the argument was
// judged before anything reached the table.
TEST_P(FlashRefusalTest, NothingIsSent)
{
    expectTabrixError([&] { GetParam().call(flash); }, GetParam().code, GetParam().message);
    EXPECT_TRUE(table->writes().empty());
}

// Namespace-scope output for the blank check cases, so the capture-less lambdas in the case tables
// can pass it by reference.
std::uint32_t blankValue = 0;

// Cases sit on the edges of each range. Sectors 0 and 15 are refused, while 1 to 14 are sent in
// other tests. Flash addresses 0x1FFF and 0x1E000 fall outside, RAM offset 0x1001 is too high, and
// copy sizes 256 and 2048 are refused while 512, 1024 and 4096 are sent. WriteOddPiece passes
// writeFlash's own checks and is refused under the RAM write's code, still before sending.
const RefusalCase kRefusals[] = {
    {"PrepareSector0", [](auto& f) { f.prepareSectors(0, 0); }, 0x5002040, "Invalid StartSector: 0"},
    {"PrepareEnd15", [](auto& f) { f.prepareSectors(4, 15); }, 0x5002040, "Invalid EndSector: 15"},
    {"EraseSector15", [](auto& f) { f.eraseSectors(15, 15); }, 0x5002044, "Invalid start sector: 15"},
    {"EraseEnd0", [](auto& f) { f.eraseSectors(1, 0); }, 0x5002044, "Invalid end sector: 0"},
    {"BlankCheckStart0", [](auto& f) { f.blankCheckSectors(0, 4, blankValue); }, 0x5002046, "Invalid start sector: 0"},
    {"BlankCheckEnd16", [](auto& f) { f.blankCheckSectors(4, 16, blankValue); }, 0x5002046, "Invalid end sector: 16"},
    {"CopyBelowFlash", [](auto& f) { f.copyRamToFlash(0x1FFF, 0, 512); }, 0x5002042, "Invalid Flash address: 8191"},
    {"CopyAboveFlash", [](auto& f) { f.copyRamToFlash(0x1E000, 0, 512); }, 0x5002042, "Invalid Flash address: 122880"},
    {"CopyRamTooHigh", [](auto& f) { f.copyRamToFlash(0x8000, 0x1001, 512); }, 0x5002042, "Invalid RAM address: 4097"},
    {"Copy256Bytes", [](auto& f) { f.copyRamToFlash(0x8000, 0, 256); }, 0x5002042, "Invalid number of bytes"},
    {"Copy2048Bytes", [](auto& f) { f.copyRamToFlash(0x8000, 0, 2048); }, 0x5002042, "Invalid number of bytes"},
    {"ChecksumStart", [](auto& f) { f.readChecksum(0x1E000, 0x1E000); }, 0x500204C, "Invalid start address: 122880"},
    {"ChecksumEnd", [](auto& f) { f.readChecksum(0x8000, 0x1E000); }, 0x500204C, "Invalid start address: 122880"},
    {"RamAddress", [](auto& f) { f.writeToRam(pattern(128), 0x1001, 1); }, 0x5002050, "Invalid start address: 4097"},
    {"Ram100Bytes", [](auto& f) { f.writeToRam(pattern(100), 0, 1); }, 0x5002050, "Invalid number of bytes"},
    {"RamEmpty", [](auto& f) { f.writeToRam({}, 0, 1); }, 0x5002050, "Invalid number of bytes"},
    {"UnlockBlock3", [](auto& f) { f.unlockBlock(3); }, 0x5002053, "Invalid block"},
    {"WriteBelowFlash", [](auto& f) { f.writeFlash(pattern(512), 0x1E00, 1); }, 0x5002052,
     "Invalid flash address: 7680"},
    {"WriteAboveFlash", [](auto& f) { f.writeFlash(pattern(512), 0x1E000, 1); }, 0x5002052,
     "Invalid flash address: 122880"},
    {"WriteOffBoundary", [](auto& f) { f.writeFlash(pattern(512), 0x8100, 1); }, 0x5002052,
     "Flash address not on boundary"},
    {"WriteNothing", [](auto& f) { f.writeFlash({}, 0x8000, 1); }, 0x5002052, "No data to send"},
    {"WriteAcrossSectors", [](auto& f) { f.writeFlash(pattern(1024), 0x9E00, 1); }, 0x5002052,
     "Data are not in same sector"},
    {"WriteBeyondLastSector", [](auto& f) { f.writeFlash(pattern(1024), 0x1DE00, 1); }, 0x5002052,
     "Data are not in same sector"},
    {"WriteOddPiece", [](auto& f) { f.writeFlash(pattern(100), 0x8000, 1); }, 0x5002050, "Invalid number of bytes"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, FlashRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Request texts

struct RequestCase {
    const char* name;
    std::function<void(VelaTableComFlash&)> call;
    std::string wire;
};

class FlashRequestTest : public FlashCommandsTest, public ::testing::WithParamInterface<RequestCase> {};

// The u3 and u7 answers need 6 and 8 data characters to be decoded, so the firmware supplies them.
// Each call must produce exactly one write, equal to the expected text.
TEST_P(FlashRequestTest, SendsItsLettersAndRequestText)
{
    firmware.data = {{"u3", "000000"}, {"u7", "00000000"}};
    GetParam().call(flash);
    EXPECT_EQ(table->writes(), std::vector<std::string>{GetParam().wire});
}

// Arguments go out as hex after the letters. Sectors take one digit each (14 is "e"). A copy takes
// a five-digit flash address, a four-digit RAM offset and one size digit, where 512, 1024 and 4096
// give 3, 4 and 6. A checksum takes two five-digit addresses, and a RAM write takes offset, size
// digit and bytes. Each unlock block has its own fixed text.
const RequestCase kRequests[] = {
    {"PrepareSector4", [](auto& f) { f.prepareSectors(4, 4); }, ";u044b8\r"},
    {"PrepareSectors1To14", [](auto& f) { f.prepareSectors(1, 14); }, frame(";u01e")},
    {"Erase", [](auto& f) { f.eraseSectors(4, 13); }, frame(";u24d")},
    {"BlankCheck", [](auto& f) { f.blankCheckSectors(5, 5, blankValue); }, frame(";u355")},
    {"Copy512", [](auto& f) { f.copyRamToFlash(0x8000, 0, 512); }, frame(";u10800000003")},
    {"Copy1024", [](auto& f) { f.copyRamToFlash(0x1DC00, 0x100, 1024); }, frame(";u11dc0001004")},
    {"Copy4096", [](auto& f) { f.copyRamToFlash(0x2000, 0x1000, 4096); }, frame(";u10200010006")},
    {"Checksum", [](auto& f) { f.readChecksum(0x8000, 0x9FFF); }, frame(";u70800009fff")},
    {"Ram128", [](auto& f) { f.writeToRam(Bytes(128, 0xAB), 0, 1); }, frame(";u900001" + repeated("ab", 128))},
    {"Unlock0", [](auto& f) { f.unlockBlock(0); }, frame(";uA583920")},
    {"Unlock1", [](auto& f) { f.unlockBlock(1); }, frame(";uA604817")},
    {"Unlock2", [](auto& f) { f.unlockBlock(2); }, frame(";uA275346")},
};

INSTANTIATE_TEST_SUITE_P(Commands, FlashRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// Offset 256 goes out as "0100" and 256 bytes as size digit 2, followed by two lowercase hex
// digits per byte. The length adds up 1 start character, 2 letters, 4 offset digits, 1 size digit,
// 512 data digits and the 3 characters ending the frame: 523.
TEST_F(FlashCommandsTest, RamWriteCarriesOffsetSizeAndBytes)
{
    const Bytes bytes = pattern(256);
    flash.writeToRam(bytes, 256, 1);
    std::string hex;
    for (std::uint8_t b : bytes)
        hex += (boost::format("%1$02x") % unsigned{b}).str();
    ASSERT_EQ(table->writes().size(), 1u);
    EXPECT_EQ(table->writes()[0], frame(";u901002" + hex));
    EXPECT_EQ(table->writes()[0].size(), 1u + 2 + 4 + 1 + 512 + 2 + 1);
}

// ---------------------------------------------------------------------------------------------
// Statuses and answers

struct StatusCase {
    char digit;
    std::string text;
};

class FlashStatusTest : public FlashCommandsTest, public ::testing::WithParamInterface<StatusCase> {};

// An erase answered with a status digit fails with the erase code and "Can't erase sector: " plus
// the text for that digit.
TEST_P(FlashStatusTest, EraseReportsTheStatusText)
{
    firmware.status["u2"] = GetParam().digit;
    expectTabrixError([&] { flash.eraseSectors(4, 4); }, 0x5002045, "Can't erase sector: " + GetParam().text);
}

// Digits are read with letters continuing after 9, in either case, so 'a', 'B' and 'c' give 10 to
// 12. Values of 13 and up, such as 'd' and 'z' (35), fall back to the unknown text with the value.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FlashStatusTest,
    ::testing::Values(StatusCase{'1', "unknown command (1)"}, StatusCase{'2', "command length (2)"},
                      StatusCase{'3', "interval (3)"}, StatusCase{'4', "address aligment (4)"},
                      StatusCase{'5', "invalid destination or block size (5)"}, StatusCase{'6', "FLASH busy (6)"},
                      StatusCase{'7', "sector locked (7)"},
                      StatusCase{'8', "sector not prepared for write operation (8)"},
                      StatusCase{'9', "FLASH address boundary (9)"}, StatusCase{'a', "Wrong unlock ID (10)"},
                      StatusCase{'B', "Unlockable block (11)"},
                      StatusCase{'c', "Config data only in 'S' mode writeable (12)"},
                      StatusCase{'d', "unknown firmware error (13)"}, StatusCase{'z', "unknown firmware error (35)"}),
    [](const auto& info) { return std::string("Digit_") + info.param.digit; });

// Code 0 has its own text, while 255, the code of an answer without a status digit, takes the
// fallback.
TEST(BootloaderErrorTextTest, CoversSuccessAndCodesBeyondTheTable)
{
    EXPECT_EQ(VelaTableComFlash::bootloaderErrorText(0), "no error (0)");
    EXPECT_EQ(VelaTableComFlash::bootloaderErrorText(255), "unknown firmware error (255)");
}

// Setting the same refusing status for all seven commands shows that each reports its own code and
// prefix. Even writeToRam with three attempts sends once, because only a transport failure is
// resent.
TEST_F(FlashCommandsTest, EveryCommandNamesItsOwnFailure)
{
    for (const char* letters : {"u0", "u1", "u2", "u3", "u7", "u9", "uA"})
        firmware.status[letters] = '7';
    // A "$" answer carries its data characters whatever the status.
    firmware.data = {{"u3", "000000"}, {"u7", "00000000"}};
    std::uint32_t value = 0;
    expectTabrixError([&] { flash.prepareSectors(4, 4); }, 0x5002041, "Can't prepare sector: sector locked (7)");
    expectTabrixError([&] { flash.copyRamToFlash(0x8000, 0, 512); }, 0x5002043,
                      "Can't copy ram to flash: sector locked (7)");
    expectTabrixError([&] { flash.eraseSectors(4, 4); }, 0x5002045, "Can't erase sector: sector locked (7)");
    expectTabrixError([&] { flash.blankCheckSectors(4, 4, value); }, 0x5002047,
                      "Can't blank check sector sector: sector locked (7)");
    expectTabrixError([&] { flash.readChecksum(0x8000, 0x9FFF); }, 0x500204D,
                      "Can't check checksum: sector locked (7)");
    expectTabrixError([&] { flash.writeToRam(pattern(128), 0, 3); }, 0x5002051,
                      "Can't write to ram: sector locked (7)");
    expectTabrixError([&] { flash.unlockBlock(1); }, 0x5002054, "Can't unlock: sector locked (7)");
    EXPECT_EQ(table->writes().size(), 7u) << "a refusing status is not retried";
}

TEST_F(FlashCommandsTest, AnswerWithoutStatusFailsWith255)
{
    // Both parts of the reply lack a status digit, so the code stays 0xFF and the text is the
    // fallback with 255.
    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":!u0")}, {frame(":!u0")}}; });
    expectTabrixError([&] { flash.prepareSectors(4, 4); }, 0x5002041,
                      "Can't prepare sector: unknown firmware error (255)");
}

// The first of the six u3 characters decides the result, with '0' giving true, and the other five
// are the value: "01a2b3" yields true and 0x1a2b3, "1000FF" yields false and 0xFF. The u7 checksum
// reads all eight digits in either case.
TEST_F(FlashCommandsTest, BlankCheckAndChecksumAnswers)
{
    std::uint32_t value = 0;
    firmware.data["u3"] = "01a2b3";
    EXPECT_TRUE(flash.blankCheckSectors(4, 4, value));
    EXPECT_EQ(value, 0x1a2b3u);
    firmware.data["u3"] = "1000FF";
    EXPECT_FALSE(flash.blankCheckSectors(4, 4, value));
    EXPECT_EQ(value, 0xFFu);

    firmware.data["u7"] = "0012ABcd";
    EXPECT_EQ(flash.readChecksum(0x8000, 0x9FFF), 0x12abcdu);
}

// With the firmware script cleared, the queued reply is used. After the status digit '0' only
// "0012" follows, so check() fails with 4 of 8 before any decoding.
TEST_F(FlashCommandsTest, SuccessWithTooFewDataCharactersIsNotDecoded)
{
    table->setResponder({});
    table->reply({{frame(":!u7")}, {frame(":!u700012")}});
    expectTabrixError([&] { flash.readChecksum(0x8000, 0x9FFF); }, 0x5002006, "Tx communication response u7: 4/8");
}

// ---------------------------------------------------------------------------------------------
// RAM-write retries

TEST_F(FlashCommandsTest, RamWriteIsResentAfterATransportFailure)
{
    // The busy answer ":#u9" counts as a transport failure. With two attempts, the identical text
    // is sent again 100 ms of virtual time later, and the ":$u90" success ends the call.
    table->setResponder({});
    table->reply(frame(":#u9"));
    table->reply(frame(":$u90"));
    flash.writeToRam(pattern(128), 0, 2);
    ASSERT_EQ(table->writes().size(), 2u);
    EXPECT_EQ(table->writes()[0], table->writes()[1]);
    EXPECT_EQ(msSince(table->writeTimes()[0], table->writeTimes()[1]), 100);
}

// Every reply is busy, so both attempts are used and the busy error of the last one is thrown.
TEST_F(FlashCommandsTest, RamWriteGivesUpAfterItsAttempts)
{
    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":#u9")}}; });
    expectTabrixError([&] { flash.writeToRam(pattern(256), 0, 2); }, 0x5002010, "Device busy");
    EXPECT_EQ(table->writes().size(), 2u);
}

TEST_F(FlashCommandsTest, OtherCommandsAreSentOnce)
{
    // Only the RAM write is resent: a prepare answered busy is written once and fails at once.
    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":#u0")}}; });
    expectTabrixError([&] { flash.prepareSectors(4, 4); }, 0x5002010, "Device busy");
    EXPECT_EQ(table->writes().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// writeFlash

TEST_F(FlashCommandsTest, WholeSectorGoesInSixteenBlocksOfTwoPieces)
{
    // 8192 bytes at 0x8000 go as 16 blocks of 512. Each block is two RAM writes of 256 bytes at
    // offsets 0 and 0x100, a prepare of sector 4, and a copy of 512 bytes from RAM 0 to 0x8000 +
    // 512 * block, giving 64 writes in all.
    const Bytes bytes = pattern(8192);
    flash.writeFlash(bytes, 0x8000, 2);

    ASSERT_EQ(firmware.commands.size(), 64u);
    ASSERT_EQ(table->writes().size(), 64u);
    for (std::size_t block = 0; block < 16; ++block) {
        const std::size_t at = block * 4;
        EXPECT_EQ(firmware.commands[at], "u9");
        EXPECT_EQ(firmware.commands[at + 1], "u9");
        EXPECT_EQ(table->writes()[at + 2], ";u044b8\r") << "block " << block;
        EXPECT_EQ(table->writes()[at + 3],
                  frame(";u1" + (boost::format("%1$05x") % (0x8000 + block * 512)).str() + "00003"))
            << "block " << block;
        for (std::size_t piece = 0; piece < 2; ++piece) {
            const std::string& write = table->writes()[at + piece];
            // Characters 3 to 7 are the RAM offset and size digit; the 512 after them are the
            // piece's bytes as hex, taken from the matching slice of the pattern.
            EXPECT_EQ(write.substr(3, 5), piece == 0 ? "00002" : "01002");
            const std::size_t from = block * 512 + piece * 256;
            EXPECT_EQ(write.substr(8, 512),
                      Kalder::Utilities::bytesToHex(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                          bytes.begin() + static_cast<std::ptrdiff_t>(from + 256))));
        }
    }
}

TEST_F(FlashCommandsTest, LengthNotAMultipleOfABlockFailsOnTheLastCopy)
{
    // 640 bytes are one full block and 128 left over. The remainder is written to RAM and the
    // sector prepared, then the 128-byte copy is refused before sending, so the last u1 never
    // appears.
    expectTabrixError([&] { flash.writeFlash(pattern(640), 0x8000, 1); }, 0x5002042, "Invalid number of bytes");
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"u9", "u9", "u0", "u1", "u9", "u0"}));
    EXPECT_EQ(table->writes()[4].substr(3, 5), "00001") << "the last piece is 128 bytes at RAM offset 0";
}

TEST_F(FlashCommandsTest, FailingStepEndsTheWrite)
{
    // A copy refused with status 8 stops writeFlash after its first block's four commands,
    // although 1024 bytes would need two blocks.
    firmware.status["u1"] = '8';
    expectTabrixError([&] { flash.writeFlash(pattern(1024), 0x8000, 1); }, 0x5002043,
                      "Can't copy ram to flash: sector not prepared for write operation (8)");
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"u9", "u9", "u0", "u1"}));
}

TEST_F(FlashCommandsTest, LastSectorCanBeWrittenUpToItsEnd)
{
    // 0x1DE00 plus 512 ends exactly at 0x1E000, which is itself refused as a start, and sector 14
    // ('e') is prepared for it.
    flash.writeFlash(pattern(512), 0x1DE00, 1);
    EXPECT_EQ(table->writes()[2], frame(";u0ee"));
    EXPECT_EQ(table->writes()[3], frame(";u11de0000003"));
}

} // namespace
} // namespace TabrixTest
