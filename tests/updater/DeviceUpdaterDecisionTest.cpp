/*
 * Tests the updater's checks before and at the start of a download: how version numbers become
 * text, when CheckUpdateRequired refuses a table, the exact refusal texts, and how
 * DownloadFirmware handles a too-small image or a missing table. The parameterised decision cases
 * pair a firmware version and a serial number with the refusal caption expected, or none. The
 * version check comes first: 0x0107 with the bad serial "A123" is refused as up to date, not as
 * unsupported.
 */
#include "updater/MessageException.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/TabrixVersionInfo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// The high byte is printed as a plain number and the low byte with at least two digits, so 0x0A05
// gives "10.05" and 0xFFFF gives "255.255".
TEST(TabrixVersionInfo, VersionTextHasTwoMinorDigits)
{
    EXPECT_EQ(TabrixVersionInfo::versionText(0x0107), "1.07");
    EXPECT_EQ(TabrixVersionInfo::versionText(0x0A05), "10.05");
    EXPECT_EQ(TabrixVersionInfo::versionText(0x0900), "9.00");
    EXPECT_EQ(TabrixVersionInfo::versionText(0x0000), "0.00");
    EXPECT_EQ(TabrixVersionInfo::versionText(0xFFFF), "255.255");
    TabrixVersionInfo info;
    info.printVersion = 3;
    EXPECT_EQ(info.printVersionText(), "3");
}

struct DecisionCase {
    std::uint32_t firmware;
    const char* serial;
    std::optional<const char*> refusal; // the caption, or none when the table may be updated
};

// gtest prints a failing case with this, firmware in hex and then the quoted serial.
void PrintTo(const DecisionCase& c, std::ostream* out)
{
    *out << std::hex << c.firmware << " '" << c.serial << "'";
}

class UpdateDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(UpdateDecision, FollowsTheVersionWindowThenTheSerialNumber)
{
    const DecisionCase& c = GetParam();
    TabrixVersionInfo info;
    info.bootloaderVersion = 0x0102;
    info.firmwareVersion = c.firmware;
    info.printVersion = 3;
    info.serialNumber = c.serial;
    if (!c.refusal) {
        EXPECT_NO_THROW(TabrixFWUpdater::CheckUpdateRequired(info));
        return;
    }
    try {
        TabrixFWUpdater::CheckUpdateRequired(info);
        FAIL() << "no refusal";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.caption(), *c.refusal);
        EXPECT_TRUE(e.detail().isEmpty());
    }
}

// Versions 0x0107 through 0x0900 count as up to date, while 0x0106 and 0x0901 may be updated.
// Serials pass only as decimal numbers from 1 to 4294967295, leading zeros allowed; zero, larger
// numbers, empty text, letters, spaces and signs are refused.
INSTANTIATE_TEST_SUITE_P(
    Tables, UpdateDecision,
    testing::Values(DecisionCase{0x0106, "12345", std::nullopt}, DecisionCase{0x0107, "12345", "No update required"},
                    DecisionCase{0x0900, "12345", "No update required"}, DecisionCase{0x0901, "12345", std::nullopt},
                    DecisionCase{0x0107, "A123", "No update required"}, DecisionCase{0x0105, "00042", std::nullopt},
                    DecisionCase{0x0105, "4294967295", std::nullopt},
                    DecisionCase{0x0105, "4294967296", "Tabrix not supported"},
                    DecisionCase{0x0105, "0", "Tabrix not supported"}, DecisionCase{0x0105, "", "Tabrix not supported"},
                    DecisionCase{0x0105, "A123", "Tabrix not supported"},
                    DecisionCase{0x0105, "12 34", "Tabrix not supported"},
                    DecisionCase{0x0105, "-5", "Tabrix not supported"}),
    [](const testing::TestParamInfo<DecisionCase>& info) {
        // gtest test names may hold only letters, digits and underscores, so '-' becomes "Minus"
        // and every other character '_'. For example {0x0105, "12 34"} is named
        // "Firmware0105Serial12_34".
        std::string serial;
        for (const char c : std::string(info.param.serial))
            serial += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : c == '-' ? "Minus" : "_";
        // Masking to 16 bits keeps the text at four hex digits, which with the terminator fill the
        // five chars.
        char firmware[5];
        std::snprintf(firmware, sizeof firmware, "%04X", static_cast<unsigned>(info.param.firmware & 0xFFFF));
        return "Firmware" + std::string(firmware) + "Serial" + (serial.empty() ? "Empty" : serial);
    });

// The unsupported-serial text lists the table's details below a blank line; the up-to-date text
// has none.
TEST(UpdateDecision, RefusalTextsAreExact)
{
    TabrixVersionInfo info;
    info.bootloaderVersion = 0x0102;
    info.firmwareVersion = 0x0105;
    info.printVersion = 3;
    info.serialNumber = "A123";
    try {
        TabrixFWUpdater::CheckUpdateRequired(info);
        FAIL() << "no refusal";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.text(), "The updater does not support this Tabrix. It has an unsupported Serial Number.\n\n"
                            "Serialnumber: A123\nBootloader Version: 1.02\nFirmware Version: 1.05\nPrint Version: 3");
    }
    info.firmwareVersion = 0x0107;
    try {
        TabrixFWUpdater::CheckUpdateRequired(info);
        FAIL() << "no refusal";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.text(), "This Tabrix is already up to date.");
    }
}

// Sizes 0, 1 and 10000 are refused with the size in the text, before the path given is ever
// opened.
TEST(DownloadFirmware, RefusesAnImageOf10000BytesOrFewerBeforeTouchingTheTable)
{
    TabrixFWUpdater updater;
    updater.SetDevicePath("usb#vid_0000&pid_0000#1-1");
    for (int size : {0, 1, 10000}) {
        updater.SetFirmwareImage(QByteArray(size, ':'));
        try {
            updater.DownloadFirmware();
            FAIL() << "no refusal for " << size;
        } catch (const MessageException& e) {
            EXPECT_TRUE(e.caption().isEmpty());
            EXPECT_EQ(e.text(), QString("No valid firmware (%1)").arg(size));
            EXPECT_TRUE(e.detail().isEmpty());
        }
    }
}

// With no device path set, 10001 bytes pass the size check and the failure comes from opening the
// empty path.
TEST(DownloadFirmware, LargerImageGoesOnToOpenTheTable)
{
    TabrixFWUpdater updater;
    updater.SetFirmwareImage(QByteArray(10001, ':'));
    try {
        updater.DownloadFirmware();
        FAIL() << "no failure";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.caption(), "No Tabrix connected") << "the empty path is found when opening";
        EXPECT_EQ(e.text(), "Connect an Tabrix instrument.");
    }
}

// No device answers this path; the detail ends with the error code, and FirmwareVersionAfterUpdate
// stays 0.
TEST(DownloadFirmware, AbsentTableIsReportedAsDisconnectedWithDetail)
{
    TabrixFWUpdater updater;
    updater.SetDevicePath("usb#vid_7ab1&pid_f1a5#255-255");
    updater.SetFirmwareImage(QByteArray(10001, ':'));
    try {
        updater.DownloadFirmware();
        FAIL() << "no failure";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.caption(), "Tabrix disconnected");
        EXPECT_EQ(e.text(), "Please disconnect and reconnect the Tabrix and try it again.");
        EXPECT_TRUE(e.detail().endsWith("(0x5001001)")) << e.detail().toStdString();
    }
    EXPECT_EQ(updater.FirmwareVersionAfterUpdate(), 0);
}

} // namespace
