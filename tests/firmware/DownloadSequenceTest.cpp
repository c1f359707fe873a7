// The firmware handle's download on a simulated table: the commands of each sector, the remaining
// time before each, the flash it leaves, and how a failing sector ends the download.
#include "communication/VelaTableComManager.h"
#include "firmware/FlashMemoryMap.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "support/SimulatedTableFixture.h"
#include "utilities/TabrixException.h"

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager;
using Kalder::DeviceDriver::Tabrix::Firmware::FlashMemoryMap;
using Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

namespace {

// Each test first plugs a simulated table, then runs download() and inspects, through the fixture
// helpers, the frames the table received and its flash.
class DownloadSequence : public SimulatedTableFixture {
protected:
    // Runs the download as the updater does, collecting the progress reports.
    std::vector<std::uint32_t> download(const std::string& text)
    {
        // A fresh manager is built for each call, on the fixture's path to the plugged table.
        auto manager = std::make_shared<VelaTableComManager>(mPath);
        TabrixFirmwareHandle handle(manager);
        handle.loadFirmware(text);
        std::vector<std::uint32_t> reports;
        handle.enterBootloader();
        for (std::uint16_t n = 0; n < handle.sectorCount(); ++n) {
            // The estimate is read before each sector is sent. The list therefore has one entry
            // per sector, its first entry covers the whole image, and nothing is recorded after
            // the last sector.
            reports.push_back(handle.estimatedTime());
            handle.downloadSector(n);
        }
        handle.finishDownload();
        return reports;
    }

    std::string unlockFrame(unsigned block) const { return "uA" + std::to_string(block); }
};

TEST_F(DownloadSequence, BuiltInImageReachesFlashWithTheRemainingTimeBeforeEachSector)
{
    plug(instantTable());
    const std::string image = builtInImage();
    const auto reports = download(image);
    // The estimate is 1100 plus 4250 per sector still pending. Ten pending sectors give 1100 + 10
    // × 4250 = 43600, unchanged before sectors 0 to 4 since sectors 0 to 3 hold nothing. It then
    // falls by 4250 per written sector, down to 1100 before sector 14.
    EXPECT_EQ(reports, (std::vector<std::uint32_t>{43600, 43600, 43600, 43600, 43600, 39350, 35100, 30850, 26600, 22350,
                                                   18100, 13850, 9600, 5350, 1100}));
    expectFlashHolds(image, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // Each of the ten written sectors takes 32 u9 frames and 16 u1 frames.
    EXPECT_EQ(framesStartingWith("u9").size(), 10u * 32u);
    EXPECT_EQ(framesStartingWith("u1").size(), 10u * 16u);
}

TEST_F(DownloadSequence, SectorFourTravelsAsSixtyEightCommandsInOrder)
{
    plug(instantTable());
    download(builtInImage());
    std::vector<std::string> sector4;
    bool inSector = false;
    // Collects the frames from the first u044 up to and including the first u7 after it, which is
    // sector 4's whole run.
    for (const std::string& frame : table()->receivedFrames()) {
        if (frame.rfind("u044", 0) == 0 && !inSector)
            inSector = true;
        if (inSector)
            sector4.push_back(frame);
        if (frame.rfind("u7", 0) == 0 && inSector)
            break;
    }
    // 68 = 3 opening frames (u0, u2, u3) + 16 rounds of two u9, one u0 and one u1 + the closing
    // u7. The u1 address steps by 0x200 from 0x08000 to 0x09e00, and u7 spans 0x08000 to 0x09fff,
    // the 0x2000 bytes of sector 4.
    ASSERT_EQ(sector4.size(), 68u);
    EXPECT_EQ(sector4[0].substr(0, 4), "u044");
    EXPECT_EQ(sector4[1].substr(0, 4), "u244");
    EXPECT_EQ(sector4[2].substr(0, 4), "u344");
    EXPECT_EQ(sector4[3].substr(0, 7), "u900002");
    EXPECT_EQ(sector4[3].size(), 7u + 512u) << "command, address, count, data";
    EXPECT_EQ(sector4[4].substr(0, 7), "u901002");
    EXPECT_EQ(sector4[5].substr(0, 4), "u044");
    EXPECT_EQ(sector4[6].substr(0, 12), "u10800000003");
    EXPECT_EQ(sector4[66].substr(0, 12), "u109e0000003");
    EXPECT_EQ(sector4[67].substr(0, 12), "u70800009fff");
}

TEST_F(DownloadSequence, EmptyFirmwareStillResetsAndChecksStandby)
{
    plug(instantTable());
    // The text holds only an end-of-file record, so no sector is pending. Each of the 15 reports
    // is the base 1100 and no unlock or u0 is sent, yet both r frames and the o0 still go out.
    const auto reports = download(":00000001FF\r\n");
    EXPECT_EQ(reports, std::vector<std::uint32_t>(15, 1100));
    EXPECT_TRUE(framesStartingWith("uA").empty());
    EXPECT_TRUE(framesStartingWith("u0").empty());
    EXPECT_EQ(framesStartingWith("r").size(), 2u);
    EXPECT_EQ(framesStartingWith("o0").size(), 1u);
}

TEST_F(DownloadSequence, BootSectorImageUnlocksOnlyBlockTwo)
{
    plug(instantTable());
    std::string text = ":020000040000FA\r\n";
    // A single data record at 0x2000, inside sector 1 (sectors are 0x2000 bytes each), after an
    // extended linear address of zero.
    text += ":10200000000102030405060708090A0B0C0D0E0F58\r\n:00000001FF\r\n";
    download(text);
    ASSERT_EQ(framesStartingWith("uA").size(), 1u);
    EXPECT_EQ(framesStartingWith("uA")[0].substr(0, 3), "uA2");
    expectFlashHolds(text, {1});
}

TEST_F(DownloadSequence, ImageWithoutSectorFourUnlocksNoBlockAndTheLockedSectorFails)
{
    plug(instantTable());
    // Sector 5 only: the download unlocks block 0 only for sector 4, so the table refuses.
    const std::string text = ":10A00000000102030405060708090A0B0C0D0E0FD8\r\n:00000001FF\r\n";
    try {
        download(text);
        FAIL() << "no failure";
    } catch (const TabrixException& e) {
        EXPECT_TRUE(framesStartingWith("uA").empty());
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
}

class DownloadFailure : public DownloadSequence, public testing::WithParamInterface<SectorFault> {};

TEST_P(DownloadFailure, EndsTheDownloadWithItsMessage)
{
    plug(instantTable());
    const SectorFault& c = GetParam();
    // The fault hits a frame starting with the given letters once that many of them have passed.
    // With "u7" and 2, the u7 of sectors 4 and 5 pass and sector 6's gets the fault.
    injectFault(c.kind, c.letters, c.after);
    try {
        download(builtInImage());
        FAIL() << "no failure";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFailure,
    testing::Values(
        SectorFault{"BlankCheck", FaultKind::BlankCheckFail, "u3", 0, 0x5003082, "Blankcheck failed in sector 4."},
        SectorFault{"ChecksumInSectorSix", FaultKind::WrongChecksum, "u7", 2, 0x5003083, "Checksum error in sector 6."},
        SectorFault{"NoStandby", FaultKind::NoStandby, "", 0, 0x5003084, "Device not in standby mode"},
        // A refusal without the data field reports the table's status, not a lost answer.
        SectorFault{"BareStatusAtBlankCheck", FaultKind::BareStatus, "u3", 0, 0x5002047,
                    "Can't blank check sector sector: FLASH busy (6)"}),
    [](const testing::TestParamInfo<SectorFault>& info) { return info.param.name; });

TEST_F(DownloadSequence, BlankCheckFailureSendsNoDataOfThatSector)
{
    plug(instantTable());
    injectFault(FaultKind::BlankCheckFail, "u3");
    EXPECT_THROW(download(builtInImage()), TabrixException);
    // Sector 4 is the first one written, so a failed blank check there leaves no u9 frame at all
    // in the log.
    EXPECT_TRUE(framesStartingWith("u9").empty());
}

TEST_F(DownloadSequence, ChecksumMismatchLeavesEarlierSectorsWrittenAndLaterOnesUntouched)
{
    plug(instantTable());
    // Snapshot of the flash after plugging and before any download, used to compare the sectors
    // that must stay untouched.
    const std::vector<std::uint8_t> before = table()->flash();
    injectFault(FaultKind::WrongChecksum, "u7", 2);
    const std::string image = builtInImage();
    EXPECT_THROW(download(image), TabrixException);
    // The fault only changes the u7 answer of sector 6, so that sector's data is already in flash
    // along with sectors 4 and 5.
    expectFlashHolds(image, {4, 5, 6});
    const std::vector<std::uint8_t> after = table()->flash();
    // Byte offset where sector 7 begins; from there to the end of flash nothing may differ from
    // the snapshot.
    const auto sector7 = 7 * FlashMemoryMap::kSectorSize;
    EXPECT_TRUE(std::equal(after.begin() + sector7, after.end(), before.begin() + sector7));
}

} // namespace
