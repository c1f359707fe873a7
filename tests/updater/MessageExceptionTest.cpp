#include "updater/MessageException.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

using Kalder::DeviceDriver::Tabrix::TabrixException;

namespace {

TEST(MessageException, DetailIsMessageAndLowerCaseHexCode)
{
    const MessageException e("Caption", "Text", TabrixException(0x5001001, "Device not connected 'x'"));
    EXPECT_EQ(e.caption(), "Caption");
    EXPECT_EQ(e.text(), "Text");
    EXPECT_EQ(e.detail(), "Device not connected 'x' (0x5001001)");

    const MessageException hex("C", "T", TabrixException(0x500100A, "m"));
    EXPECT_EQ(hex.detail(), "m (0x500100a)");
}

// A message holding "%1" or "%2" (a path, a device's text) is detail, not a template: it once got
// the code substituted into it.
TEST(MessageException, PlaceholdersInTheMessageStayAsTheyAre)
{
    const MessageException e("C", "T", TabrixException(0x5001001, "Device not connected 'usb#%1%2'"));
    EXPECT_EQ(e.detail(), "Device not connected 'usb#%1%2' (0x5001001)");
    const MessageException percent("C", "T", TabrixException(0x5003085, "100% %2 done %1"));
    EXPECT_EQ(percent.detail(), "100% %2 done %1 (0x5003085)");
}

TEST(MessageException, WithoutCauseHasEmptyDetail)
{
    const MessageException e("Caption", "Text");
    EXPECT_TRUE(e.detail().isEmpty());
}

} // namespace
