/*
 * Tests the library's error types and error-code areas. A TabrixException holds a numeric code and
 * a message, formatted through boost::format, is caught as a KalderException and keeps both code
 * and message when copied. A MessageException pairs a caption and text with an optional cause,
 * whose message and lower-case hex code form its detail text. ErrorArea::areaOf maps a code to the
 * area its range belongs to.
 */
#include "utilities/ErrorCodes.h"
#include "utilities/MessageException.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::Utilities::KalderException;
namespace ErrorArea = Kalder::DeviceDriver::Tabrix::ErrorArea;

namespace {

TEST(TabrixException, CarriesCodeAndFormattedMessageAndIsCaughtAsKalderException)
{
    try {
        // Positional %1% and %2% take the arguments in the order they are fed with %.
        throw TabrixException(0x5001006, boost::format("Too big read (%1%) on pipe %2%") % 131073 % 1);
    } catch (const KalderException& e) {
        EXPECT_EQ(e.code(), 0x5001006);
        EXPECT_STREQ(e.what(), "Too big read (131073) on pipe 1");
    }
}

TEST(TabrixException, PositionalHexDirectiveGivesTwoUpperCaseDigits)
{
    // %1$02X is a printf-style positional directive for at least two zero-padded upper-case hex
    // digits, so 2 becomes "02" and 0x81 stays "81".
    const TabrixException e(0x5001001, boost::format("Can't open pipe 0x%1$02X") % 0x81);
    EXPECT_STREQ(e.what(), "Can't open pipe 0x81");
    const TabrixException low(0x5001001, boost::format("Can't open pipe 0x%1$02X") % 2);
    EXPECT_STREQ(low.what(), "Can't open pipe 0x02");
}

TEST(TabrixException, CopyKeepsCodeAndMessage)
{
    const TabrixException original(0x5003085, "broken");
    const TabrixException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.code(), 0x5003085);
    EXPECT_STREQ(copy.what(), "broken");
}

TEST(MessageException, DetailIsMessageAndLowerCaseHexCode)
{
    const MessageException e("Caption", "Text", TabrixException(0x5001001, "Device not connected 'x'"));
    EXPECT_EQ(e.caption(), "Caption");
    EXPECT_EQ(e.text(), "Text");
    // The code is appended as 0x followed by lower-case hex without padding, so 0x500100A is shown
    // as 0x500100a.
    EXPECT_EQ(e.detail(), "Device not connected 'x' (0x5001001)");

    const MessageException hex("C", "T", TabrixException(0x500100A, "m"));
    EXPECT_EQ(hex.detail(), "m (0x500100a)");
}

// A message holding "%1" or "%2" (a path, a device's text) is detail, not a template: it once got
// the code substituted into it.
TEST(MessageException, PlaceholdersInTheMessageStayAsTheyAre)
{
    const MessageException e("C", "T", TabrixException(0x5001001, "Device not connected 'usb#%1%2'"));
    // Both %1 and %2 pass through unchanged, and the code is only appended at the end.
    EXPECT_EQ(e.detail(), "Device not connected 'usb#%1%2' (0x5001001)");
    const MessageException percent("C", "T", TabrixException(0x5003085, "100% %2 done %1"));
    EXPECT_EQ(percent.detail(), "100% %2 done %1 (0x5003085)");
}

TEST(MessageException, WithoutCauseHasEmptyDetail)
{
    const MessageException e("Caption", "Text");
    EXPECT_TRUE(e.detail().isEmpty());
}

TEST(ErrorCodes, AreaOfEachPlannedRange)
{
    EXPECT_EQ(ErrorArea::areaOf(0x5001003), ErrorArea::UsbDevice);
    EXPECT_EQ(ErrorArea::areaOf(0x5002070), ErrorArea::Communication);
    EXPECT_EQ(ErrorArea::areaOf(0x5003085), ErrorArea::Firmware);
    EXPECT_EQ(ErrorArea::areaOf(0x5005106), ErrorArea::Properties);
    // 0x5004001 and a driver status such as 0xE0001020 both map to 0, which means no area.
    EXPECT_EQ(ErrorArea::areaOf(0x5004001), 0u);
    EXPECT_EQ(ErrorArea::areaOf(0xE0001020), 0u);
}

} // namespace
