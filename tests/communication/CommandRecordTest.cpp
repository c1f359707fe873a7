// The command record's own judgement of an answer.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComCommand.h"

#include <gtest/gtest.h>

namespace TabrixTest {
namespace {

using Kalder::DeviceDriver::Tabrix::Communication::Acknowledge;
using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComCommand;

// A fresh record holds errorCode 0xFF, the value check() reports as 255 when no error digit ever
// arrived. It also starts with two 2000 ms time-outs, a 500 ms retry delay and no retries.
TEST(CommandRecordTest, StartsWithItsDefaults)
{
    const VelaTableComCommand command('a', '1', 10);
    EXPECT_EQ(command.errorCode, 0xFF);
    EXPECT_EQ(command.expectedLength, 10u);
    EXPECT_TRUE(command.requestData.empty());
    EXPECT_TRUE(command.responseData.empty());
    EXPECT_EQ(command.readTimeout, 2000u);
    EXPECT_EQ(command.resultTimeout, 2000u);
    EXPECT_EQ(command.acknowledge, Acknowledge::Invalid);
    EXPECT_EQ(command.retries, 0);
    EXPECT_EQ(command.retryDelay, 500u);
}

// Request text is kept as the characters' own codes, not decoded as hex, and responseString()
// hands them back unchanged, so the lowercase 'a' in "01a7" stays lowercase.
TEST(CommandRecordTest, RequestAndResponseAreCharacterForCharacter)
{
    VelaTableComCommand command('u', '9', 0);
    command.setRequestData("0100");
    EXPECT_EQ(command.requestData, (std::vector<std::uint8_t>{'0', '1', '0', '0'}));
    command.responseData = {'0', '1', 'a', '7'};
    EXPECT_EQ(command.responseString(), "01a7");
}

struct CheckCase {
    const char* name;
    char code1;
    char code2;
    std::uint32_t expectedLength;
    std::uint8_t errorCode;
    std::string response;
    std::string message; // empty: passes
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

// check() tests the error digit before the length: in ErrorBeforeLength nothing was received
// against six expected, yet the message names error 35. Any nonzero digit fails, including the
// 0xFF left from construction.
TEST_P(CheckTest, JudgesErrorDigitThenLength)
{
    const CheckCase& c = GetParam();
    VelaTableComCommand command(c.code1, c.code2, c.expectedLength);
    command.errorCode = c.errorCode;
    command.responseData.assign(c.response.begin(), c.response.end());
    if (c.message.empty())
        EXPECT_NO_THROW(command.check());
    else
        expectTabrixError([&] { command.check(); }, 0x5002006, c.message);
}

// The length must match exactly, so one character too many (5/4) fails just as one too few (9/10).
// Messages give received over expected, and a space code2 prints as a space, as in "r : 3".
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckTest,
    ::testing::Values(CheckCase{"Complete", 'a', '1', 10, 0, "0100010703", ""},
                      CheckCase{"NoDataExpected", 'r', ' ', 0, 0, "", ""},
                      CheckCase{"OneShort", 'a', '1', 10, 0, "010001070", "Tx communication response a1: 9/10"},
                      CheckCase{"OneTooMany", 'y', '3', 4, 0, "00100", "Tx communication response y3: 5/4"},
                      CheckCase{"ErrorDigit", 'r', ' ', 0, 3, "", "Tx communication error r : 3"},
                      CheckCase{"ErrorBeforeLength", 'a', '0', 6, 35, "", "Tx communication error a0: 35"},
                      CheckCase{"NoErrorDigit", 'a', '1', 10, 0xFF, "0100010703", "Tx communication error a1: 255"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace TabrixTest
