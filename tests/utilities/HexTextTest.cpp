/*
 * Checks the hex text helpers against fixed cases. Text goes to bytes and to 16- and 32-bit
 * numbers, numbers and byte vectors go back to text, and bad input must throw. The parameterized
 * suites pass case structs through GetParam, and PrintTo and a name generator keep each case
 * readable in the output. A round trip over all 256 byte values ties bytesToHex and hexToBytes
 * together.
 */
#include "utilities/HexText.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

using namespace Kalder::Utilities;
using Kalder::DeviceDriver::Tabrix::TabrixException;

namespace {

struct BytesCase {
    const char* text;
    ByteVector bytes;
};

// Lets googletest print a failing case as its quoted text instead of a dump of the struct's bytes.
void PrintTo(const BytesCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class HexToBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(HexToBytes, ReadsPairsInEitherCase)
{
    EXPECT_EQ(hexToBytes(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexToBytes,
                         testing::Values(BytesCase{"0A1b", {0x0A, 0x1B}}, BytesCase{"", {}},
                                         BytesCase{"00ff80", {0x00, 0xFF, 0x80}}),
                         [](const testing::TestParamInfo<BytesCase>& info) {
                             // A parameter name must not be empty, so the empty text is named
                             // Empty; the others become names such as Text0A1b.
                             return *info.param.text ? "Text" + std::string(info.param.text) : std::string("Empty");
                         });

TEST(HexToBytesErrors, OddNumberOfDigits)
{
    try {
        hexToBytes("abc");
        // Reached only when nothing was thrown; FAIL returns from the test at once.
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), 0x5002005);
        EXPECT_STREQ(e.what(), "Hex String contains odd number of digits!");
    }
}

TEST(HexToBytesErrors, CharacterThatIsNoDigit)
{
    // Covers a letter past f, two non-hex letters, a leading space and a byte above the ASCII
    // range.
    for (const char* text : {"0g", "zz", " 1", "1\xff"}) {
        try {
            hexToBytes(text);
            FAIL() << "no exception for " << text;
        } catch (const TabrixException& e) {
            EXPECT_EQ(e.code(), 0x5002005) << text;
            // Only this phrase is required, so the rest of the message may carry any other
            // wording.
            EXPECT_NE(std::string(e.what()).find("no hex digit"), std::string::npos) << e.what();
        }
    }
}

struct NumberCase {
    const char* text;
    std::uint32_t uint32;
    std::uint16_t uint16;
    std::int16_t int16;
};

void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class HexToNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(HexToNumber, ReadsBigEndianKeptToWidth)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(hexToUInt32(c.text), c.uint32);
    EXPECT_EQ(hexToUInt16(c.text), c.uint16);
    // The int16 result holds the same low 16 bits as the uint16 one, read as a signed value, so
    // "ffff" is -1 and "8000" is -32768.
    EXPECT_EQ(hexToInt16(c.text), c.int16);
}

// Text longer than the type keeps only its last digits. "12345" is 0x12345 as 32 bits but 0x2345
// as 16, and "123456789" loses its leading 1 even at 32 bits. Short text reads as if zero-padded,
// and empty text is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexToNumber,
    testing::Values(NumberCase{"", 0, 0, 0}, NumberCase{"1234", 0x1234, 0x1234, 0x1234},
                    NumberCase{"123", 0x123, 0x0123, 0x0123}, NumberCase{"12345", 0x12345, 0x2345, 0x2345},
                    NumberCase{"FFFFFFFF", 0xFFFFFFFF, 0xFFFF, -1}, NumberCase{"ffff", 0xFFFF, 0xFFFF, -1},
                    NumberCase{"123456789", 0x23456789, 0x6789, 0x6789}, NumberCase{"8000", 0x8000, 0x8000, -32768}),
    [](const testing::TestParamInfo<NumberCase>& info) {
        return *info.param.text ? "Text" + std::string(info.param.text) : std::string("Empty");
    });

TEST(HexToNumberErrors, CharacterThatIsNoDigit)
{
    // Signs are not digits, so "-1" and "+1" throw rather than parse.
    EXPECT_THROW(hexToUInt16("12x4"), TabrixException);
    EXPECT_THROW(hexToUInt32("-1"), TabrixException);
    EXPECT_THROW(hexToInt16("+1"), TabrixException);
}

// The width counts output digits. Zeros are added on the left up to it, and higher digits past it
// are dropped: 0x12345 at width 4 gives "2345". Width 0 gives empty text.
TEST(ToHex, PadsAndCutsToWidth)
{
    EXPECT_EQ(toHex(std::uint16_t{0x1A}, 4), "001a");
    EXPECT_EQ(toHex(std::uint32_t{0x12345}, 4), "2345");
    EXPECT_EQ(toHex(std::uint8_t{0xAB}, 2), "ab");
    EXPECT_EQ(toHex(std::uint8_t{0x5}, 1), "5");
    EXPECT_EQ(toHex(std::uint32_t{0xDEADBEEF}, 8), "deadbeef");
    EXPECT_EQ(toHex(std::uint32_t{0}, 3), "000");
    EXPECT_EQ(toHex(std::uint32_t{0xFFFFFFFF}, 10), "00ffffffff");
    EXPECT_EQ(toHex(std::uint8_t{0xFF}, 0), "");
    EXPECT_EQ(toHex(std::uint32_t{0x12345}, 0), "");
}

TEST(BytesToHex, TwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(bytesToHex({0x00, 0xFF}), "00ff");
    EXPECT_EQ(bytesToHex({}), "");
    EXPECT_EQ(bytesToHex({0x0A, 0xB0, 0x12}), "0ab012");
}

TEST(BytesToHex, RoundTripsThroughHexToBytes)
{
    ByteVector all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    // Every byte value must survive the trip to text and back.
    EXPECT_EQ(hexToBytes(bytesToHex(all)), all);
}

} // namespace
