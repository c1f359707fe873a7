/*
 * Drives FirmwareParser over Intel HEX texts and checks each outcome. A text either yields data
 * records one at a time through nextDataRecord, with absolute addresses, or a TabrixException with
 * format code 0x5003085 and an exact message. For FirmwareTextError the test also checks the line
 * and column context. readAll drains a parser until nextDataRecord returns false, so a refusal
 * surfaces on the call that reaches the faulty record. Further tests read the sample and built-in
 * files, random bytes and stored fuzzer inputs.
 */
#include "firmware/FirmwareParser.h"
#include "firmware/FirmwareTextError.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareParser;
using Kalder::DeviceDriver::Tabrix::Firmware::FirmwareTextError;

namespace {

// A data record as handed out, an absolute address and its bytes, comparable with == so a whole
// expected list can be checked at once.
struct Record {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Record&) const = default;
};

// Printed in hex, so gtest failure messages show addresses and bytes as they appear in the text.
std::ostream& operator<<(std::ostream& out, const Record& r)
{
    out << std::hex << "{0x" << r.address << ":";
    for (auto b : r.bytes)
        out << ' ' << unsigned(b);
    return out << '}';
}

// Calls nextDataRecord until it returns false; each call fills buffer, address and count, and only
// the first count bytes are kept. A parser exception passes straight out, and the records gathered
// so far are lost to the caller.
std::vector<Record> readAll(FirmwareParser& parser)
{
    std::vector<Record> records;
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    while (parser.nextDataRecord(address, buffer, count))
        records.push_back({address, {buffer.begin(), buffer.begin() + count}});
    return records;
}

std::vector<Record> readAll(const std::string& text)
{
    FirmwareParser parser(text);
    return readAll(parser);
}

// --- texts that read cleanly -------------------------------------------------------------------

struct GoodCase {
    const char* name;
    std::string text;
    std::vector<Record> records;
};

void PrintTo(const GoodCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParserAccepts : public testing::TestWithParam<GoodCase> {};

TEST_P(ParserAccepts, HandsOutTheDataRecords)
{
    EXPECT_EQ(readAll(GetParam().text), GetParam().records);
}

// Four bytes 01 02 03 04 at 0x8000; its checksum 0x72 is the two's complement of
// 04+80+00+00+01+02+03+04 = 0x8E.
const std::string kData8000 = ":048000000102030472";
// The end-of-file record that every whole file ends with.
const std::string kEnd = "\n:00000001FF\n";

// An extended linear address record with 0001 sets the upper 16 bits, so 0x8000 becomes 0x18000
// until a later one sets 0000. In ChecksumZeroWhenSumIsZero the sum 01+01+00+00+FE = 0x100 has low
// byte 0, so the checksum is 00. In LargestCount the count FF with 255 zero bytes gives checksum
// 01.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParserAccepts,
    testing::Values(
        GoodCase{"OnlyTheEndOfFile", ":00000001FF", {}},
        GoodCase{"OnlyLineEndsAroundIt", "\n\r\n:00000001FF\n\r\n", {}},
        GoodCase{"LineFeeds", kData8000 + "\n:00000001FF\n", {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"CarriageReturnLineFeeds", kData8000 + "\r\n:00000001FF\r\n", {{0x8000, {1, 2, 3, 4}}}},
        // Old editors end lines with a lone carriage return; every record must still be read.
        GoodCase{"LoneCarriageReturns",
                 kData8000 + "\r" + kData8000 + "\r:00000001FF\r",
                 {{0x8000, {1, 2, 3, 4}}, {0x8000, {1, 2, 3, 4}}}},
        GoodCase{"MixedLineEnds",
                 kData8000 + "\r\n" + kData8000 + "\r" + kData8000 + "\n:00000001FF",
                 {{0x8000, {1, 2, 3, 4}}, {0x8000, {1, 2, 3, 4}}, {0x8000, {1, 2, 3, 4}}}},
        GoodCase{"NoFinalLineEnd", kData8000 + "\n:00000001FF", {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"BlankAndCarriageReturnLinesSkipped",
                 "\r\n\r\n" + kData8000 + "\n\n\r\n:00000001FF",
                 {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"TrailingTextAfterChecksumIgnored", kData8000 + " trailing\r\n:00000001FF", {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"DataAfterEndOfFileStillHandedOut", ":00000001FF\n" + kData8000, {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"ExtendedLinearAddressMovesLaterRecords",
                 ":020000040001F9\n" + kData8000 + "\n:020000040000FA\n" + kData8000 + kEnd,
                 {{0x18000, {1, 2, 3, 4}}, {0x8000, {1, 2, 3, 4}}}},
        GoodCase{"ChecksumZeroWhenSumIsZero", ":0100000000FF\n:01010000FE00" + kEnd, {{0, {0x00}}, {0x100, {0xFE}}}},
        GoodCase{"EmptyDataRecord", ":00123400BA" + kEnd, {{0x1234, {}}}},
        GoodCase{"StartAddressesAccepted",
                 ":0400000300003800C1\n:0400000500000000F7\n" + kData8000 + kEnd,
                 {{0x8000, {1, 2, 3, 4}}}},
        GoodCase{"LargestCount",
                 ":FF000000" + std::string(510, '0') + "01" + kEnd,
                 {{0, std::vector<std::uint8_t>(255, 0)}}},
        // The same bytes given twice, whole or in part, are no conflict.
        GoodCase{"IdenticalRepeatAllowed",
                 kData8000 + "\n" + kData8000 + kEnd,
                 {{0x8000, {1, 2, 3, 4}}, {0x8000, {1, 2, 3, 4}}}},
        GoodCase{"OverlapWithTheSameBytesAllowed",
                 kData8000 + "\n:02800200030475" + kEnd,
                 {{0x8000, {1, 2, 3, 4}}, {0x8002, {3, 4}}}},
        GoodCase{"AdjacentRecordsDoNotOverlap",
                 kData8000 + "\n:04800400050607085E" + kEnd,
                 {{0x8000, {1, 2, 3, 4}}, {0x8004, {5, 6, 7, 8}}}},
        GoodCase{"SameOffsetUnderAnotherUpperBase",
                 kData8000 + "\n:020000040001F9\n:048000000506070862" + kEnd,
                 {{0x8000, {1, 2, 3, 4}}, {0x18000, {5, 6, 7, 8}}}}),
    [](const testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

TEST(FirmwareParser, KeepsTheStartLinearAddress)
{
    // A type 5 record with data 00 01 23 45 is kept as the start address and yields no data
    // record; its checksum 0x8E balances 04+05+00+01+23+45 = 0x72.
    FirmwareParser parser(":04000005000123458E" + kEnd);
    EXPECT_TRUE(readAll(parser).empty());
    EXPECT_EQ(parser.startLinearAddress(), 0x00012345u);
}

TEST(FirmwareParser, ReadsTheSampleFile)
{
    // The path is relative, so the test must run with tests/firmware as its working directory.
    std::ifstream file("data/sample.txf", std::ios::binary);
    ASSERT_TRUE(file) << "run from tests/firmware";
    std::ostringstream text;
    text << file.rdbuf();
    const auto records = readAll(text.str());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].address, 0x8000u);
    EXPECT_EQ(records[3].address, 0x8030u);
    EXPECT_EQ(records[3].bytes.front(), 0x30);
    EXPECT_EQ(records[4], (Record{0x10000, {0xDE, 0xAD, 0xBE, 0xEF}}));
}

// The built-in image saved with carriage returns only, as old editors do, reads record for record
// as the original: once it filled a single sector and a download wrote an almost empty flash.
TEST(FirmwareParser, BuiltInImageWithCarriageReturnsOnlyReadsWhole)
{
    std::ifstream file("../../src/resources/FW_Tx.txf", std::ios::binary);
    ASSERT_TRUE(file) << "run from tests/firmware";
    std::ostringstream text;
    text << file.rdbuf();
    std::string carriageReturnsOnly = text.str();
    // Erasing every '\n' leaves carriage returns as the only line ends. The records must match
    // those of the unchanged text one for one, and the bound of more than 1000 records keeps a
    // text read as almost nothing from passing.
    std::erase(carriageReturnsOnly, '\n');
    const auto original = readAll(text.str());
    ASSERT_GT(original.size(), 1000u);
    EXPECT_EQ(readAll(carriageReturnsOnly), original);
}

// --- texts that fail, with the exact message -----------------------------------------------------

struct BadCase {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParserRefuses : public testing::TestWithParam<BadCase> {};

// Every refusal carries the format code 0x5003085, whatever its message.
TEST_P(ParserRefuses, WithFormatCodeAndExactMessage)
{
    FirmwareParser parser(GetParam().text);
    try {
        readAll(parser);
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), 0x5003085);
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParserRefuses,
    testing::Values(
        BadCase{"LeadingBlank", " " + kData8000,
                "Table firmware file format error: ':' expected in ' :048000000102030472'."},
        BadCase{"NoColon", "0480000001020304EE\r\n",
                "Table firmware file format error: ':' expected in '0480000001020304EE\r'."},
        BadCase{"LowerCaseDigitInData", ":0480000001020e0472",
                "Table firmware file format error: hex number expected 0x65"},
        BadCase{"HighByteSignExtended",
                ":04\x80"
                "000",
                "Table firmware file format error: hex number expected 0xff80"},
        BadCase{"NulByte",
                std::string(":04\0"
                            "0",
                            5),
                "Table firmware file format error: hex number expected 0x00"},
        BadCase{"DataShorterThanCount", ":0480000001020304",
                "Table firmware file format error: byte expected in ':0480000001020304' at position 17"},
        BadCase{"CountOf255WithDataMissing", ":FF00000001",
                "Table firmware file format error: byte expected in ':FF00000001' at position 11"},
        BadCase{"MissingChecksum", ":00000001",
                "Table firmware file format error: byte expected in ':00000001' at position 9"},
        BadCase{"OddCharacterAtEnd", ":0", "Table firmware file format error: byte expected in ':0' at position 1"},
        BadCase{"TypeSix", ":00000006FA", "Table firmware file format error: type 0...5 expected in ':00000006FA'"},
        BadCase{"TypeFF", ":000000FF01", "Table firmware file format error: type 0...5 expected in ':000000FF01'"},
        BadCase{"WrongChecksum", ":048000000102030473\r\n",
                "Table firmware file checksum error in ':048000000102030473\r'"},
        BadCase{"WrongEndOfFileChecksum", ":00000001FE", "Table firmware file checksum error in ':00000001FE'"},
        BadCase{"WrongExtendedAddressChecksum", ":020000040001F8",
                "Table firmware file checksum error in ':020000040001F8'"},
        BadCase{"ExtendedSegmentAddress", ":020000021000EC", "Extended Segment Address Record not implemented"},
        BadCase{"ExtendedSegmentAddressWithoutData", ":00000002", "Extended Segment Address Record not implemented"},
        // A record behind another one's checksum would otherwise be lost without a word.
        BadCase{"SecondRecordAfterChecksum", kData8000 + ":00000001FF\r\n",
                "Table firmware file format error: further record after the checksum in "
                "':048000000102030472:00000001FF\r'"},
        BadCase{"SecondRecordAfterTrailingBlank", kData8000 + " " + kData8000,
                "Table firmware file format error: further record after the checksum in "
                "':048000000102030472 :048000000102030472'"},
        BadCase{"StartAddressTooShort", ":0400000500",
                "Table firmware file format error: byte expected in ':0400000500' at position 11"},
        // A file cut short at a line boundary reads cleanly: only its missing end shows.
        BadCase{"CutShortAtALineBoundary", kData8000 + "\r\n" + kData8000 + "\r\n",
                "Table firmware file format error: no end-of-file record, the file may be cut short"},
        BadCase{"Empty", "", "Table firmware file format error: no end-of-file record, the file may be cut short"},
        BadCase{"OnlyLineEnds", "\n\r\n\n\r\n",
                "Table firmware file format error: no end-of-file record, the file may be cut short"},
        BadCase{"OverlapWithOtherBytes", kData8000 + "\n:048000000102030571" + kEnd,
                "Table firmware file format error: lines 1 and 2 give different bytes for address 0x08003"},
        BadCase{"PartialOverlapWithOtherBytes", kData8000 + "\r\n\r\n:018001000777" + kEnd,
                "Table firmware file format error: lines 1 and 3 give different bytes for address 0x08001"},
        BadCase{"OverlapAfterTheEndOfFileRecord", kData8000 + kEnd + ":048000000102030571",
                "Table firmware file format error: lines 1 and 3 give different bytes for address 0x08003"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Every fault names its line beside the message, counted as an editor counts lines: blank lines
// and every line end (LF, CR LF or a lone CR) included.
struct PlaceCase {
    // Expected context(): the line, then the column and record address once they are known, and a
    // hint when the digit is lower case.
    const char* name;
    std::string text;
    std::string context;
};

void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParserNamesTheLine : public testing::TestWithParam<PlaceCase> {};

// Catches FirmwareTextError itself, the error type that carries context().
TEST_P(ParserNamesTheLine, OfEveryFault)
{
    FirmwareParser parser(GetParam().text);
    try {
        readAll(parser);
        FAIL() << "no exception";
    } catch (const FirmwareTextError& e) {
        EXPECT_EQ(e.code(), 0x5003085);
        EXPECT_EQ(e.context(), GetParam().context);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParserNamesTheLine,
    testing::Values(PlaceCase{"LowerCaseDigitOnLineThree", kData8000 + "\n\n:0480000001020e0472" + kEnd,
                              "line 3, column 15, record at address 0x08000 (a lower-case hex digit: only upper "
                              "case is read)"},
                    PlaceCase{"LowerCaseDigitInTheAddress", ":04800a0001020E0472" + kEnd,
                              "line 1, column 7 (a lower-case hex digit: only upper case is read)"},
                    PlaceCase{"OtherCharacterInTheData", ":048000000102G30472" + kEnd,
                              "line 1, column 14, record at address 0x08000"},
                    PlaceCase{"CarriageReturnLineFeedsCountOnce", kData8000 + "\r\n\r\n\r\n:048000000102030473",
                              "line 4"},
                    PlaceCase{"LoneCarriageReturnsCount", kData8000 + "\r\r:00000006FA", "line 3"},
                    PlaceCase{"ChecksumOnTheFirstLine", ":048000000102030473", "line 1"},
                    PlaceCase{"OverlapNamesTheLaterLine", kData8000 + "\n:048000000102030571", "line 2"},
                    PlaceCase{"CutShortNamesTheLastLine", kData8000 + "\n" + kData8000 + "\n", "line 2"},
                    PlaceCase{"EmptyTextNamesNoLine", "", ""}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

TEST(FirmwareParser, RecordsBeforeAFaultAreHandedOut)
{
    FirmwareParser parser(kData8000 + "\n:048000000102030473\n");
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    ASSERT_TRUE(parser.nextDataRecord(address, buffer, count));
    EXPECT_EQ(address, 0x8000u);
    EXPECT_THROW(parser.nextDataRecord(address, buffer, count), TabrixException);
}

TEST(FirmwareParser, BufferTooSmallForTheRecordIsRefused)
{
    FirmwareParser parser(kData8000);
    // Three bytes cannot hold the four data bytes of kData8000, and the call must throw.
    std::array<std::uint8_t, 3> small{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    EXPECT_THROW(parser.nextDataRecord(address, small, count), TabrixException);
}

// Whatever the text, the parser ends in its own exception or in records, never in a crash.
TEST(FirmwareParser, ArbitraryBytesNeverEscapeAsAnythingElse)
{
    // A fixed seed gives the same 2000 texts on every run. Odd rounds take any byte, even rounds
    // draw from the alphabet, and every third round starts with a colon to get past the first
    // check. Any other exception fails the test.
    std::mt19937 random(20261212);
    const std::string alphabet = ":0123456789ABCDEFabcdef\r\n\0\xff ";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            text += (round % 2) ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        if (round % 3 == 0)
            text = ":" + text;
        FirmwareParser parser(text);
        try {
            readAll(parser);
        } catch (const TabrixException& e) {
            EXPECT_EQ(e.code(), 0x5003085);
        }
    }
}

TEST(FirmwareParser, LineOfAMegabyteIsReportedNotOverrun)
{
    // Count 0x10 makes the parser read sixteen 0xAA bytes and then 0xAA as the checksum, while
    // 0x10 + 16 × 0xAA = 0xAB0 calls for 0x50. The line is 9 + 1048576 = 1048585 bytes, the length
    // the message quotes.
    std::string line = ":10000000" + std::string(1 << 20, 'A');
    FirmwareParser parser(line);
    std::array<std::uint8_t, FirmwareParser::kMaxRecordBytes> buffer{};
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    try {
        parser.nextDataRecord(address, buffer, count);
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        // The line is quoted shortened, with its length: the message stays the size of a line.
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Table firmware file checksum error in ':10000000AAAA", 0), 0u);
        EXPECT_LT(message.size(), 200u);
        EXPECT_NE(message.find("AAA... (1048585 bytes)'"), std::string::npos) << message;
    }
}

} // namespace

namespace {

// Inputs the fuzzer once found troublesome stay here as regressions.
TEST(FirmwareParser, FuzzerRegressionInputsEndCleanly)
{
    // Relative to tests/firmware like the other file tests; the .gitkeep placeholder and anything
    // that is not a regular file are skipped.
    const std::filesystem::path folder = "../fuzz/regressions/firmware_parser";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == ".gitkeep")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        FirmwareParser parser(text.str());
        // The same rule as the random test: records or a TabrixException with the format code,
        // nothing else.
        try {
            readAll(parser);
        } catch (const TabrixException& e) {
            EXPECT_EQ(e.code(), 0x5003085) << entry.path();
        }
    }
}

} // namespace
