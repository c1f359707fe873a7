#include "updater/MessageException.h"
#include "updater/core/UpdateMessage.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kalder::Tabrix;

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

// The window (a core message made a MessageException) and the command line (filledText) put the
// values into a text by one rule, with no translator installed here.
TEST(MessageException, FillsACoreMessageAsTheCommandLineDoes)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> values;
        const char* filled;
        const char* what;
    };
    const Case cases[] = {
        {"%1 of %2", {"a", "b"}, "a of b", "values in order"},
        {"%2 %1 %2", {"a", "b"}, "b a b", "a marker used twice and out of order"},
        {"%1-%2", {"a%2", "b"}, "a%2-b", "a marker inside a value stays"},
        {"%1%2", {"%", "2"}, "%2", "a value ending in % does not make a marker with the next"},
        {"%3 and % and %", {"a"}, "%3 and % and %", "markers without a value stay"},
        {"%1", {}, "%1", "no values at all"},
        {"%10 %0 %%1", {"x"}, "x0 %0 %x", "%10 is %1 followed by 0; %0 is no marker"},
        {"No valid firmware (%1)", {"10000"}, "No valid firmware (10000)", "a text of the catalogue"},
    };
    for (const Case& c : cases) {
        const UpdateMessage message{"QObject", "", c.pattern, c.values, {}};
        EXPECT_EQ(message.filledText(), c.filled) << c.what;
        EXPECT_EQ(MessageException(message).text().toStdString(), c.filled) << c.what;
        QStringList values;
        for (const std::string& value : c.values)
            values << QString::fromStdString(value);
        EXPECT_EQ(MessageException::filled(QString::fromUtf8(c.pattern), values).toStdString(), c.filled) << c.what;
    }

    // Values are 8-bit text in the system's encoding, as the command line prints them.
    const QString serial = QString::fromUtf8("Z\u00e4hler \u20ac");
    const UpdateMessage message{"QObject", "", "Serial: %1", {serial.toLocal8Bit().toStdString()}, {}};
    const std::string expected = ("Serial: " + serial).toStdString();
    EXPECT_EQ(MessageException(message).text().toStdString(), expected);
    EXPECT_EQ(QString::fromLocal8Bit(message.filledText()).toStdString(), expected);
}

} // namespace
