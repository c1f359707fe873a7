/*
 * Checks which sectors TabrixFirmwareHandle::loadFirmware accepts, which it marks pending, and the
 * time it then estimates. The inputs are Intel HEX texts built with one byte per chosen sector.
 * The handle gets no table, since only loading is exercised.
 */
#include "firmware/TabrixFirmwareHandle.h"
#include "support/IntelHexRecord.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle;

namespace {

using TabrixTest::hexRecord;

// One byte in each listed sector.
std::string firmwareTouching(const std::vector<unsigned>& sectors)
{
    std::string text;
    for (unsigned n : sectors) {
        // Places the byte 0x10 past the start of sector n, with sectors 0x2000 apart. Sector 14
        // gives 0x1C010, sent as an extended linear address record (type 4) with upper half
        // 0x0001, then a data record at the lower half 0xC010.
        const std::uint32_t address = n * 0x2000 + 0x10;
        text += hexRecord(0, 4, {0, static_cast<std::uint8_t>(address >> 16)});
        text += hexRecord(static_cast<std::uint16_t>(address), 0, {0x5A});
    }
    return text + TabrixTest::hexEnd();
}

std::string pendingText(const TabrixFirmwareHandle& handle)
{
    std::string text;
    for (std::uint16_t n = 0; n < handle.sectorCount(); ++n)
        if (handle.isPending(n))
            text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

struct ContentCase {
    const char* name;
    std::vector<unsigned> sectors;
    const char* error; // nullptr: accepted
    const char* pending;
    // Expected estimatedTime(): 1100 with nothing pending plus 4250 per pending sector, so one
    // sector gives 5350 and ten give 43600.
    std::uint32_t estimate;
};

void PrintTo(const ContentCase& c, std::ostream* out)
{
    *out << c.name;
}

class FirmwareContent : public testing::TestWithParam<ContentCase> {};

TEST_P(FirmwareContent, SectorRulesPendingBitsAndEstimate)
{
    const ContentCase& c = GetParam();
    TabrixFirmwareHandle handle(nullptr); // loading never touches the table
    // A refusing case only checks the exception; both sector rules share code 0x5003081 and differ
    // in their message.
    if (c.error) {
        try {
            handle.loadFirmware(firmwareTouching(c.sectors));
            FAIL() << "no exception";
        } catch (const TabrixException& e) {
            EXPECT_EQ(e.code(), 0x5003081);
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    handle.loadFirmware(firmwareTouching(c.sectors));
    EXPECT_EQ(pendingText(handle), c.pending);
    EXPECT_EQ(handle.estimatedTime(), c.estimate);
}

// SectorZeroCheckedBeforeConfiguration shows the sector 0 rule wins when sector 2 is present too.
// ConfigurationSector3 shows that an accepted sector listed first does not hide a later refused
// one.
INSTANTIATE_TEST_SUITE_P(
    Sectors, FirmwareContent,
    testing::Values(
        ContentCase{"Empty", {}, nullptr, "", 1100},
        ContentCase{
            "DefaultImageSectors", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, nullptr, "4 5 6 7 8 9 10 11 12 13", 43600},
        ContentCase{"BootSectorOnly", {1}, nullptr, "1", 5350}, ContentCase{"LastSector", {14}, nullptr, "14", 5350},
        ContentCase{"SectorZero", {0}, "Firmware contains sector 0.", "", 0},
        ContentCase{"SectorZeroCheckedBeforeConfiguration", {0, 2}, "Firmware contains sector 0.", "", 0},
        ContentCase{"ConfigurationSector2", {2}, "Firmware contains configuration sectors.", "", 0},
        ContentCase{"ConfigurationSector3", {4, 3}, "Firmware contains configuration sectors.", "", 0}),
    [](const testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

TEST(FirmwareContent, ReaderAndMapErrorsPassThrough)
{
    TabrixFirmwareHandle handle(nullptr);
    try {
        handle.loadFirmware(":0480000001020304EF");
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        // A data record with a wrong checksum and no end record; the parser's format error passes
        // out with its code 0x5003085.
        EXPECT_EQ(e.code(), 0x5003085);
    }
    TabrixFirmwareHandle outside(nullptr);
    try {
        // Sector 15, at 0x1E010, lies past sector 14, the last one accepted, and gives the map's
        // code 0x5003086.
        outside.loadFirmware(firmwareTouching({15}));
        FAIL() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), 0x5003086);
    }
}

TEST(FirmwareContent, ByteAtTheFirstConfigurationAddressIsRefused)
{
    TabrixFirmwareHandle handle(nullptr);
    // 0x4000 is the first address of sector 2, and a single zero byte there is enough for a
    // refusal.
    EXPECT_THROW(handle.loadFirmware(hexRecord(0x4000, 0, {0}) + TabrixTest::hexEnd()), TabrixException);
}

} // namespace
