// NOR semantics, blocks, locks and prepares of the simulated flash.
#include "sim/table/FlashModel.h"

#include <gtest/gtest.h>

namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;
using Sim::BootStatus;

namespace {

// Each test gets a new FlashModel, so locks, prepares and contents never carry over; tests that
// prepare call unlockAll first, since prepare refuses a locked block.
class FlashModelTest : public testing::Test {
protected:
    Sim::FlashModel flash;

    // An ASSERT inside this void helper returns only from the helper, so the calling test keeps
    // running after a refused id.
    void unlockAll()
    {
        for (const char* id : Sim::FlashModel::kUnlockIds)
            ASSERT_EQ(flash.unlock(id), BootStatus::Ok);
    }

    std::vector<std::uint8_t> block(std::size_t size, std::uint8_t value)
    {
        return std::vector<std::uint8_t>(size, value);
    }
};

} // namespace

// Sector 0 is in no block (-1), sector 1 is in block 2, sectors 2 and 3 are in block 1, and
// sectors 4 to 14 are in block 0.
TEST_F(FlashModelTest, BlocksOfTheSectors)
{
    EXPECT_EQ(Sim::FlashModel::blockOf(0), -1);
    EXPECT_EQ(Sim::FlashModel::blockOf(1), 2);
    EXPECT_EQ(Sim::FlashModel::blockOf(2), 1);
    EXPECT_EQ(Sim::FlashModel::blockOf(3), 1);
    for (unsigned sector = 4; sector < 15; ++sector)
        EXPECT_EQ(Sim::FlashModel::blockOf(sector), 0) << sector;
}

struct PrepareCase {
    const char* name;
    std::vector<std::string> unlockIds;
    unsigned first;
    unsigned last;
    bool serviceMode;
    BootStatus expected;
};

class FlashPrepare : public testing::TestWithParam<PrepareCase> {};

// Unlock results are ignored, so a case may list an id that opens nothing in its range.
TEST_P(FlashPrepare, StatusOfPrepare)
{
    Sim::FlashModel flash;
    for (const auto& id : GetParam().unlockIds)
        flash.unlock(id);
    EXPECT_EQ(flash.prepare(GetParam().first, GetParam().last, GetParam().serviceMode), GetParam().expected);
}

// Read against the block table above: 583920 opens sectors 4 to 14, 604817 opens 2 and 3 but only
// in service mode, 275346 opens sector 1, and no id opens sector 0. A reversed range, or one
// reaching sector 15, is an Interval error.
INSTANTIATE_TEST_SUITE_P(
    Locks, FlashPrepare,
    testing::Values(
        PrepareCase{"lockedApplication", {}, 4, 4, false, BootStatus::SectorLocked},
        PrepareCase{"unlockedApplication", {"583920"}, 4, 14, false, BootStatus::Ok},
        PrepareCase{"otherBlockUnlocked", {"275346"}, 4, 4, false, BootStatus::SectorLocked},
        PrepareCase{"sectorOne", {"275346"}, 1, 1, false, BootStatus::Ok},
        PrepareCase{"rangeOverLockedSector", {"583920"}, 3, 4, false, BootStatus::SectorLocked},
        PrepareCase{"bootloaderNeverWritable", {"583920", "604817", "275346"}, 0, 0, true, BootStatus::SectorLocked},
        PrepareCase{"configurationLocked", {}, 2, 2, true, BootStatus::SectorLocked},
        PrepareCase{"configurationNeedsServiceMode", {"604817"}, 2, 3, false, BootStatus::ServiceModeOnly},
        PrepareCase{"configurationInServiceMode", {"604817"}, 2, 3, true, BootStatus::Ok},
        PrepareCase{"reversedRange", {"583920"}, 5, 4, false, BootStatus::Interval},
        PrepareCase{"beyondLastSector", {"583920"}, 4, 15, false, BootStatus::Interval}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashModelTest, WrongUnlockIdIsRefused)
{
    EXPECT_EQ(flash.unlock("583921"), BootStatus::WrongUnlockId);
    EXPECT_EQ(flash.unlock(""), BootStatus::WrongUnlockId);
    EXPECT_FALSE(flash.isUnlocked(0));
}

// A prepare covers only the next erase or copy, so the repeated erase and the copy to 0x8200,
// which is still inside sector 4, both report NotPrepared.
TEST_F(FlashModelTest, EraseAndCopyEachNeedTheirOwnPrepare)
{
    unlockAll();
    EXPECT_EQ(flash.erase(4, 4, false), BootStatus::NotPrepared);
    ASSERT_EQ(flash.prepare(4, 4, false), BootStatus::Ok);
    EXPECT_EQ(flash.erase(4, 4, false), BootStatus::Ok);
    EXPECT_EQ(flash.erase(4, 4, false), BootStatus::NotPrepared);
    const auto data = block(512, 0x12);
    EXPECT_EQ(flash.copy(0x8000, data, false), BootStatus::NotPrepared);
    ASSERT_EQ(flash.prepare(4, 4, false), BootStatus::Ok);
    EXPECT_EQ(flash.copy(0x8000, data, false), BootStatus::Ok);
    EXPECT_EQ(flash.copy(0x8200, data, false), BootStatus::NotPrepared);
}

// Writing ANDs into the cells, so 0xF0 followed by 0x0F gives 0x00; only erase brings sector 5,
// 0xA000 to 0xBFFF, back to 0xFF.
TEST_F(FlashModelTest, ProgrammingOnlyClearsBits)
{
    unlockAll();
    flash.prepare(5, 5, false);
    flash.copy(0xA000, block(512, 0xF0), false);
    EXPECT_EQ(flash.bytes()[0xA000], 0xF0);
    flash.prepare(5, 5, false);
    flash.copy(0xA000, block(512, 0x0F), false);
    EXPECT_EQ(flash.bytes()[0xA1FF], 0x00) << "a write without erase leaves the AND of both";
    flash.prepare(5, 5, false);
    flash.erase(5, 5, false);
    EXPECT_EQ(flash.bytes()[0xA000], 0xFF);
    EXPECT_EQ(flash.bytes()[0xBFFF], 0xFF);
}

// 4096 bytes from 0x9800 end at 0xA7FF and cross into sector 5 at 0xA000, so preparing sector 4
// alone is not enough.
TEST_F(FlashModelTest, CopyAcrossSectorsNeedsBothPrepared)
{
    unlockAll();
    flash.prepare(4, 4, false);
    EXPECT_EQ(flash.copy(0x9800, block(4096, 0), false), BootStatus::NotPrepared);
    flash.prepare(4, 5, false);
    EXPECT_EQ(flash.copy(0x9800, block(4096, 0), false), BootStatus::Ok);
    EXPECT_EQ(flash.bytes()[0xA7FF], 0);
}

// Flash ends at 0x1DFFF, the last byte of sector 14. A copy at 0x1E000 is refused, and so are 1024
// bytes from 0x1DE00, which run 0x200 past that end, even though sector 14 is prepared.
TEST_F(FlashModelTest, CopyOutsideFlashIsABoundaryError)
{
    unlockAll();
    flash.prepare(14, 14, false);
    EXPECT_EQ(flash.copy(0x1E000, block(512, 0), false), BootStatus::AddressBoundary);
    EXPECT_EQ(flash.copy(0x1DE00, block(1024, 0), false), BootStatus::AddressBoundary);
}

TEST_F(FlashModelTest, BlankCheckNamesTheFirstDirtyByte)
{
    unlockAll();
    bool blank = false;
    std::uint32_t dirty = 1;
    EXPECT_EQ(flash.blankCheck(4, 14, blank, dirty), BootStatus::Ok);
    EXPECT_TRUE(blank);
    EXPECT_EQ(dirty, 0u);
    flash.prepare(6, 6, false);
    // 0x7F is not the erased 0xFF, so 0xC200, the first byte written in sector 6, becomes the
    // reported address.
    flash.copy(0xC200, block(512, 0x7F), false);
    EXPECT_EQ(flash.blankCheck(4, 14, blank, dirty), BootStatus::Ok);
    EXPECT_FALSE(blank);
    EXPECT_EQ(dirty, 0xC200u);
    EXPECT_EQ(flash.blankCheck(9, 3, blank, dirty), BootStatus::Interval);
}

// Reading needs no unlock and load needs no prepare. Both ends of the range count, so 0x8000 to
// 0x9FFF is 0x2000 bytes of 0xFF, and 0x8000 to 0x8002 sums 1+2+3.
TEST_F(FlashModelTest, ChecksumSumsBytes)
{
    std::uint32_t sum = 0;
    EXPECT_EQ(flash.checksum(0x8000, 0x9FFF, sum), BootStatus::Ok);
    EXPECT_EQ(sum, 0x2000u * 0xFF);
    flash.load(0x8000, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(flash.checksum(0x8000, 0x8002, sum), BootStatus::Ok);
    EXPECT_EQ(sum, 6u);
    EXPECT_EQ(flash.checksum(0x8000, 0x1E000, sum), BootStatus::AddressBoundary);
    EXPECT_EQ(flash.checksum(0x9000, 0x8000, sum), BootStatus::Interval);
}

TEST_F(FlashModelTest, RestartLocksAgainAndForgetsPrepares)
{
    unlockAll();
    flash.prepare(4, 4, false);
    // lockAll also drops the pending prepare: the erase first meets the lock, and after unlocking
    // it reports NotPrepared instead of running.
    flash.lockAll();
    EXPECT_EQ(flash.erase(4, 4, false), BootStatus::SectorLocked);
    flash.unlock("583920");
    EXPECT_EQ(flash.erase(4, 4, false), BootStatus::NotPrepared);
}

// The last argument is the share of the work done before the stop. Half of 1024 bytes writes
// 0xE000 to 0xE1FF, and half of erasing the zeroed sector 7 (0xE000 to 0xFFFF) resets it to 0xFF
// only up to 0xEFFF.
TEST_F(FlashModelTest, InterruptedEraseAndCopyLeaveHalfDone)
{
    unlockAll();
    flash.prepare(7, 7, false);
    flash.copy(0xE000, block(1024, 0x00), false, 0.5);
    EXPECT_EQ(flash.bytes()[0xE1FF], 0x00);
    EXPECT_EQ(flash.bytes()[0xE200], 0xFF);
    flash.load(0xE000, block(0x2000, 0x00));
    flash.prepare(7, 7, false);
    flash.erase(7, 7, false, 0.5);
    EXPECT_EQ(flash.bytes()[0xEFFF], 0xFF);
    EXPECT_EQ(flash.bytes()[0xF000], 0x00);
}
