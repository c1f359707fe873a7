// The command groups and the manager against the simulated table at speed 0: what the table
// receives, what comes back decoded, the gate for firmware 1.06 and 1.07, the properties, and a
// sector prepared, erased, blank-checked, written and checksummed through the bootloader.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComFlash.h"
#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComManager.h"
#include "communication/VelaTableComMisc.h"
#include "communication/VelaTableComMotors.h"
#include "sim/bridge/SimBus.h"

#include <gtest/gtest.h>

#include <numeric>

namespace TabrixTest {
namespace {

using namespace Kalder::DeviceDriver::Tabrix::Communication;
namespace Sim = Kalder::DeviceDriver::Tabrix::Sim;
using Bytes = VelaTableComFlash::Bytes;
using ShortList = std::vector<short>;
using Frames = std::vector<std::string>;

// Plugs a fresh simulated table into the shared SimBus for each test and builds a manager on its
// path. Time comes from the fixture's virtual clock.
class SimManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Only a test that called connect() has a table to remove from the shared bus.
        if (!mName.empty())
            Sim::SimBus::instance().unplug(mName);
    }

    std::shared_ptr<VelaTableComManager> connect(std::uint16_t firmwareVersion)
    {
        Sim::TableSettings settings;
        settings.firmwareVersion = firmwareVersion;
        settings.speed = 0;
        // The name comes from the current test, so each test gets its own table. Any '/' that
        // parameterized names carry, and any '#', become '-'.
        mName = std::string("proto-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : mName)
            if (c == '/' || c == '#')
                c = '-';
        const std::string path = Sim::SimBus::instance().plug(mName, settings);
        table = Sim::SimBus::instance().table(mName);
        return std::make_shared<VelaTableComManager>(path);
    }

    /// Frames the table received since the last call.
    Frames newFrames()
    {
        // receivedFrames() returns every frame since plugging, and mSeen counts those already
        // handed out. With 3 seen and 5 in total, this returns the last 2 and sets mSeen to 5.
        const Frames all = table->receivedFrames();
        Frames fresh(all.begin() + static_cast<std::ptrdiff_t>(mSeen), all.end());
        mSeen = all.size();
        return fresh;
    }

    /// Resets the table and holds it in its bootloader, as the firmware download does.
    void enterBootloader(VelaTableComManager& manager)
    {
        // The 200 ms wait comes between the reset and bootBreak. The mode is then read at the
        // clock's current time.
        manager.getMisc()->resetTable(false);
        Kalder::Utilities::Clock::sleepFor(std::chrono::milliseconds(200));
        manager.getMisc()->bootBreak(0);
        EXPECT_EQ(table->mode(Kalder::Utilities::Clock::now()), Sim::SimTable::Mode::Bootloader);
    }

    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    std::shared_ptr<Sim::SimTable> table;

private:
    std::string mName;
    std::size_t mSeen = 0;
};

// With i * 13 alone, byte 512 would repeat byte 0, since 512 * 13 = 6656 = 26 * 256. The i / 512
// term makes each 512-byte block differ: byte 0 is 5 and byte 512 is 6.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5 + i / 512);
    return bytes;
}

TEST_F(SimManagerTest, ReadsVersionsAndSerialNumber)
{
    const auto manager = connect(0x0107);
    const auto store = manager->getProperties();
    // The first store access sends only "a1". Later reads, including serialNumber(), go out
    // without new frames.
    EXPECT_EQ(newFrames(), Frames{"a1"});
    EXPECT_EQ(store->get<unsigned int>("44420"), 0x0107u);
    EXPECT_EQ(store->get<unsigned int>("44421"), 0x0100u);
    EXPECT_EQ(store->get<unsigned int>("44422"), 3u);
    EXPECT_EQ(store->get<std::string>("44402"), "12345");
    EXPECT_EQ(manager->serialNumber(), "12345");
    EXPECT_TRUE(newFrames().empty());
}

TEST_F(SimManagerTest, StatusOfAStandingTable)
{
    const auto manager = connect(0x0107);
    newFrames();
    EXPECT_EQ(manager->getInfo()->getStatusBytes(), (Bytes{0x01, 0x00, 0x00}));
    EXPECT_EQ(manager->getInfo()->getStatus(), 1u);
    // Both status calls send "a0", so neither result is reused.
    EXPECT_EQ(newFrames(), (Frames{"a0", "a0"}));
}

struct GateCase {
    std::uint16_t version;
    bool extended;
};

class SimGateTest : public SimManagerTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(SimGateTest, ExtendedPropertiesAndCommandsFollowTheFirmware)
{
    const auto manager = connect(GetParam().version);
    const auto store = manager->getProperties();
    newFrames();
    EXPECT_EQ(store->get<bool>("44403"), GetParam().extended);
    // Each of these keys exists only on firmware that supports the extended set.
    for (unsigned key : {44450u, 44451u, 44452u, 44453u, 44460u, 44461u, 44462u, 44463u, 44464u, 44465u, 44466u})
        EXPECT_EQ(store->find(std::to_string(key)) != nullptr, GetParam().extended) << key;

    if (GetParam().extended) {
        EXPECT_EQ(store->get<unsigned short>("44462"), 16);
        EXPECT_EQ(manager->getInfo()->getBufferSize(), 16);
        // One "y3" for the store read and one for getBufferSize(); this value is fetched each
        // time.
        EXPECT_EQ(newFrames(), (Frames{"y3", "y3"}));
    } else {
        // On 1.06 the gated calls fail before any frame is sent, which the empty check below
        // confirms.
        expectTabrixError([&] { store->get<unsigned short>("44462"); }, 0x5005102, "Property \"44462\" not found");
        expectTabrixError([&] { manager->getInfo()->getBufferSize(); }, 0x5002065, "y3 not supported");
        expectTabrixError([&] { manager->getMisc()->triggerC3(); }, 0x5002070, "c3 not supported");
        EXPECT_TRUE(newFrames().empty());
        // c2 is not gated: it goes out, and this firmware refuses it.
        expectTabrixError([&] { manager->getMisc()->queryC2(); }, 0x5002011, "Invalid command (NAK)");
        EXPECT_EQ(newFrames(), Frames{"c2"});
    }
}

// Instances are named V106 and V107 from the extended flag.
INSTANTIATE_TEST_SUITE_P(Firmware, SimGateTest, ::testing::Values(GateCase{0x0106, false}, GateCase{0x0107, true}),
                         [](const auto& info) { return info.param.extended ? "V107" : "V106"; });

TEST_F(SimManagerTest, InformationThroughTheStore)
{
    const auto manager = connect(0x0107);
    const auto store = manager->getProperties();
    const Sim::TableSettings defaults;
    newFrames();
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(store->get<unsigned int>(std::to_string(44423 + i)), defaults.metrics[i]) << i;
    EXPECT_EQ(store->get<unsigned short>("44460"), defaults.wordY4);
    // The repeated read of 44460 sends no second "y4", as the frame list below shows.
    EXPECT_EQ(store->get<unsigned short>("44460"), defaults.wordY4);
    EXPECT_EQ(store->get<unsigned short>("44461"), defaults.wordY5);
    EXPECT_EQ(newFrames(), (Frames{"a2", "a2", "a2", "a2", "a2", "a2", "a2", "y4", "y5"}));
}

TEST_F(SimManagerTest, EntryBufferSizeAndContents)
{
    const auto manager = connect(0x0107);
    const auto store = manager->getProperties();
    newFrames();
    store->set<unsigned short>("44462", 3);
    store->set<unsigned short>("44463", 0);
    // Setting the size to 3 sends "y20003" and then "y3"; setting 44463 adds "y1".
    EXPECT_EQ(newFrames(), (Frames{"y20003", "y3", "y1"}));
    EXPECT_EQ(store->get<unsigned short>("44464"), 10);
    // Three entries, matching size 3. The first list is -100 + 37 * i and the second is -11 * i,
    // which gives first[9] = 233 and second[9] = -99 below.
    EXPECT_EQ(store->get<ShortList>("44465"), (ShortList{-100, -63, -26}));
    EXPECT_EQ(store->get<ShortList>("44466"), (ShortList{0, -11, -22}));
    EXPECT_EQ(store->get<std::string>("44466"), "0;-11;-22");

    store->set<unsigned short>("44462", 16);
    std::vector<short> first, second;
    unsigned short third = 0;
    manager->getInfo()->readEntries(16, first, second, third);
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(second.size(), 10u);
    EXPECT_EQ(first[9], 9 * 37 - 100);
    EXPECT_EQ(second[9], -99);

    // Sizes 0 and 65 are refused with separate codes.
    expectTabrixError([&] { manager->getInfo()->setBufferSize(0); }, 0x5002061, "Buffer too small");
    expectTabrixError([&] { manager->getInfo()->setBufferSize(65); }, 0x5002062, "Buffer too big");
}

TEST_F(SimManagerTest, FlagsMotorsAndCCommandsThroughTheStore)
{
    const auto manager = connect(0x0107);
    const auto store = manager->getProperties();
    newFrames();

    store->set<bool>("44411", true);
    EXPECT_TRUE(store->get<bool>("44411"));
    store->set<bool>("44412", true);
    EXPECT_TRUE(store->get<bool>("44412"));
    store->set<bool>("44412", false);
    EXPECT_FALSE(store->get<bool>("44412"));
    // Each flag set sends its own f-command, and each flag read sends "f4".
    EXPECT_EQ(newFrames(), (Frames{"f1", "f4", "f3", "f4", "f2", "f4"}));

    store->set<bool>("44410", true);
    EXPECT_TRUE(store->get<bool>("44410"));
    EXPECT_EQ(manager->getInfo()->getStatus(), 2u);
    EXPECT_EQ(newFrames(), (Frames{"s1", "a0"}));

    EXPECT_TRUE(store->get<bool>("44451"));
    EXPECT_EQ(store->get<unsigned short>("44453"), 0);
    // Each c4 is accepted first and measured; c3 starts the measurements again.
    EXPECT_EQ(store->get<unsigned short>("44452"), 0x3C);
    EXPECT_EQ(store->get<unsigned short>("44452"), 0x3D);
    store->set<bool>("44450", true);
    EXPECT_EQ(store->get<unsigned short>("44452"), 0);
    // 44451 is read with c2 and 44453 with c6. Each read of 44452 sends c4, and setting 44450
    // sends c3.
    EXPECT_EQ(newFrames(), (Frames{"c2", "c6", "c4", "c4", "c3", "c4"}));

    store->set<unsigned short>("44453", 0xA7);
    EXPECT_EQ(store->get<unsigned short>("44453"), 0xA7);
    // The written value goes out as two hex digits after "c5" and is read back with "c6".
    EXPECT_EQ(newFrames(), (Frames{"c5a7", "c6"}));
}

TEST_F(SimManagerTest, SectorIsPreparedErasedCheckedWrittenAndChecksummed)
{
    const auto manager = connect(0x0107);
    enterBootloader(*manager);
    const auto flash = manager->getFlash();
    newFrames();

    flash->unlockBlock(0);
    flash->prepareSectors(4, 4);
    flash->eraseSectors(4, 4);
    std::uint32_t dirty = 1;
    // dirty starts at 1 so the check can be seen resetting it to 0 for a blank sector.
    EXPECT_TRUE(flash->blankCheckSectors(4, 4, dirty));
    EXPECT_EQ(dirty, 0u);
    EXPECT_EQ(newFrames(), (Frames{"uA583920", "u044", "u244", "u344"}));

    const Bytes bytes = pattern(8192);
    flash->writeFlash(bytes, 0x8000, 2);
    const Frames writes = newFrames();
    ASSERT_EQ(writes.size(), 64u);
    // Every 512-byte block takes four frames: two RAM writes, a prepare, and a copy to 0x8000 +
    // block * 512 in five hex digits. Block 1 gives "u1" + "08200" + "00003".
    for (std::size_t i = 0; i < 64; i += 4) {
        EXPECT_EQ(writes[i].substr(0, 7), "u900002");
        EXPECT_EQ(writes[i + 1].substr(0, 7), "u901002");
        EXPECT_EQ(writes[i + 2], "u044");
        EXPECT_EQ(writes[i + 3], "u1" + (boost::format("%1$05x") % (0x8000 + i / 4 * 512)).str() + "00003");
    }

    const std::uint32_t sum = std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
    // The table's checksum over 0x8000 to 0x9FFF, 8192 bytes, equals the plain 32-bit sum of the
    // written bytes.
    EXPECT_EQ(flash->readChecksum(0x8000, 0x9FFF), sum);
    EXPECT_FALSE(flash->blankCheckSectors(4, 4, dirty));
    // After writing, the sector is no longer blank, and dirty reports 0x8000, where the pattern
    // starts.
    EXPECT_EQ(dirty, 0x8000u);
    const std::vector<std::uint8_t> image = table->flash();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + 0x8000));
}

TEST_F(SimManagerTest, BootloaderStatusTextsFromTheTable)
{
    const auto manager = connect(0x0107);
    enterBootloader(*manager);
    const auto flash = manager->getFlash();
    // Each refusal carries the table's status number in parentheses. prepare fails while the block
    // is locked, and erase fails after unlocking because nothing is prepared.
    expectTabrixError([&] { flash->prepareSectors(4, 4); }, 0x5002041, "Can't prepare sector: sector locked (7)");
    flash->unlockBlock(0);
    expectTabrixError([&] { flash->eraseSectors(4, 4); }, 0x5002045,
                      "Can't erase sector: sector not prepared for write operation (8)");
    expectTabrixError([&] { flash->copyRamToFlash(0x8000, 0x0F00, 512); }, 0x5002043,
                      "Can't copy ram to flash: invalid destination or block size (5)");
    expectTabrixError([&] { flash->writeToRam(pattern(128), 2, 1); }, 0x5002051,
                      "Can't write to ram: address aligment (4)");
}

TEST_F(SimManagerTest, WriteFlashRefusalsOnTheTable)
{
    const auto manager = connect(0x0107);
    enterBootloader(*manager);
    const auto flash = manager->getFlash();
    flash->unlockBlock(0);
    flash->prepareSectors(4, 4);
    flash->eraseSectors(4, 4);
    newFrames();

    // These three are refused before any frame is sent. 0x8100 is 256 bytes past a 512-byte
    // boundary. 0x9E00 + 1024 ends past the sector end at 0x9FFF. 0x1E000 is 122880.
    expectTabrixError([&] { flash->writeFlash(pattern(512), 0x8100, 1); }, 0x5002052, "Flash address not on boundary");
    expectTabrixError([&] { flash->writeFlash(pattern(1024), 0x9E00, 1); }, 0x5002052, "Data are not in same sector");
    expectTabrixError([&] { flash->writeFlash(pattern(512), 0x1E000, 1); }, 0x5002052, "Invalid flash address: 122880");
    EXPECT_TRUE(newFrames().empty());

    const Bytes bytes = pattern(640);
    // 640 bytes are not a whole number of 512-byte blocks. Six frames go out before the refusal,
    // and only the first 512 bytes reach flash.
    expectTabrixError([&] { flash->writeFlash(bytes, 0x8000, 1); }, 0x5002042, "Invalid number of bytes");
    const Frames sent = newFrames();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4].substr(0, 7), "u900001");
    EXPECT_EQ(sent[5], "u044");
    const std::vector<std::uint8_t> image = table->flash();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, image.begin() + 0x8000));
    EXPECT_EQ(image[0x8000 + 512], 0xFF) << "the piece after the first block is not written";
}

TEST_F(SimManagerTest, TableInItsBootloaderOpensWithoutFirmware)
{
    // Version 0 gives a table in its bootloader: version 0, no extended set and status 0.
    const auto manager = connect(0);
    const auto store = manager->getProperties();
    EXPECT_EQ(store->get<unsigned int>("44420"), 0u);
    EXPECT_FALSE(store->get<bool>("44403"));
    EXPECT_EQ(manager->getInfo()->getStatus(), 0u);
}

} // namespace
} // namespace TabrixTest
