#include "utilities/ErrorCodes.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::Utilities::KalderException;
namespace ErrorArea = Kalder::DeviceDriver::Tabrix::ErrorArea;

namespace {

TEST(TabrixException, CarriesCodeAndFormattedMessageAndIsCaughtAsKalderException)
{
    try {
        throw TabrixException(0x5001006, boost::format("Too big read (%1%) on pipe %2%") % 131073 % 1);
    } catch (const KalderException& e) {
        EXPECT_EQ(e.code(), 0x5001006);
        EXPECT_STREQ(e.what(), "Too big read (131073) on pipe 1");
    }
}

TEST(TabrixException, PositionalHexDirectiveGivesTwoUpperCaseDigits)
{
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

TEST(ErrorCodes, AreaOfEachPlannedRange)
{
    EXPECT_EQ(ErrorArea::areaOf(0x5001003), ErrorArea::UsbDevice);
    EXPECT_EQ(ErrorArea::areaOf(0x5002070), ErrorArea::Communication);
    EXPECT_EQ(ErrorArea::areaOf(0x5003085), ErrorArea::Firmware);
    EXPECT_EQ(ErrorArea::areaOf(0x5005106), ErrorArea::Properties);
    EXPECT_EQ(ErrorArea::areaOf(0x5004001), 0u);
    EXPECT_EQ(ErrorArea::areaOf(0xE0001020), 0u);
}

} // namespace
