// The communication manager over a scripted table: how it connects, which properties it
// registers for which firmware, what they send, and that the channel closes with its last holder.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableComFlash.h"
#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComManager.h"
#include "communication/VelaTableComMisc.h"

#include <gtest/gtest.h>

#include <functional>

namespace TabrixTest {
namespace {

using namespace Kalder::DeviceDriver::Tabrix::Communication;
using ShortList = std::vector<short>;

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installs the table so that opening ScriptedTable::kPath reaches this scripted device
        // until TearDown unregisters it.
        ScriptedTable::install(table);
        // std::ref keeps the responder on this firmware object, so data, status and the list of
        // received commands changed in a test are seen and recorded there.
        table->setResponder(std::ref(firmware));
        // a1 data split into 0100, 0107 and 03 shows as properties 44421, 44420 and 44422. In y1
        // the first three words are total 2, valid 1 and 9; only the first of each following list
        // counts, so 0005 and 0x8000 (-32768) are kept.
        firmware.data = {{"a1", "0100010703"},
                         {"a2", "00000001000000020000000300000004000000050000000600000007"},
                         {"y3", "0002"},
                         {"y4", "0203"},
                         {"y5", "0010"},
                         {"c2", "01"},
                         {"c4", "2a"},
                         {"c6", "05"},
                         {"c5", "00"},
                         {"y1", "000200010009"
                                "0005ffff"
                                "80000003"}};
    }
    void TearDown() override { ScriptedTable::unregister(); }

    // Builds a manager reporting the given firmware version, then clears the commands it sent
    // while connecting, so each test sees only the commands it causes.
    std::shared_ptr<VelaTableComManager> open(const std::string& version)
    {
        firmware.data["a1"] = "0100" + version + "03";
        auto manager = std::make_shared<VelaTableComManager>(ScriptedTable::kPath);
        firmware.commands.clear();
        return manager;
    }

    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    // Declared after clock, which it takes by reference; the table's status packets and the
    // driver's waits advance the same virtual time.
    std::shared_ptr<ScriptedTable> table = std::make_shared<ScriptedTable>(clock);
    ScriptedFirmware firmware;
};

TEST_F(ManagerTest, ConnectsAndReadsTheVersionsFirst)
{
    // Construction opens the channel, sets up the bridge, purges it, and sends a1 before anything
    // else.
    const auto manager = std::make_shared<VelaTableComManager>(ScriptedTable::kPath);
    EXPECT_TRUE(table->isOpen());
    EXPECT_EQ(table->vendorRequests(), 7u) << "five for the line, the event character and the latency timer";
    EXPECT_EQ(table->idleReads(), 1u) << "the purge ends at the bridge's first status packet: it is empty";
    EXPECT_EQ(firmware.commands, std::vector<std::string>{"a1"});

    const auto store = manager->getProperties();
    EXPECT_EQ(store->name(), "VelaTableComManager");
    EXPECT_EQ(store->get<std::string>("44401"), ScriptedTable::kPath);
    // The version answer is split across three read-only properties; 44403 is set because 0107 is
    // an extended firmware.
    EXPECT_EQ(store->get<unsigned int>("44421"), 0x0100u);
    EXPECT_EQ(store->get<unsigned int>("44420"), 0x0107u);
    EXPECT_EQ(store->get<unsigned int>("44422"), 3u);
    EXPECT_TRUE(store->get<bool>("44403"));
    EXPECT_EQ(manager->serialNumber(), "4711");
    EXPECT_EQ(manager->getInfo()->properties(), store);
    // Info and flash groups share the manager's property store.
    EXPECT_EQ(manager->getFlash()->properties(), store);
}

TEST_F(ManagerTest, StoredPropertiesAreReadOnly)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    // Every key set by the manager refuses writes with 0x5005101, whatever the type written.
    for (const char* key : {"44401", "44402", "44403", "44420", "44421", "44422"})
        expectTabrixError([&] { store->set<std::string>(key, "1"); }, 0x5005101, "Property is read only");
}

TEST_F(ManagerTest, SerialNumberIsAskedOnce)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    const unsigned before = table->serialNumberCalls();
    EXPECT_EQ(store->get<std::string>("44402"), "4711");
    EXPECT_EQ(store->get<std::string>("44402"), "4711");
    // The serial number is fetched on the first read of 44402 and kept after that.
    EXPECT_EQ(table->serialNumberCalls(), before + 1);
}

// Keys registered only for extended firmware, 0107 and above.
const unsigned kExtendedKeys[] = {44450, 44451, 44452, 44453, 44460, 44461, 44462, 44463, 44464, 44465, 44466};
// Keys registered for any firmware version.
const unsigned kCommonKeys[] = {44401, 44402, 44403, 44410, 44411, 44412, 44420, 44421, 44422, 44423, 44424, 44425,
                                44426, 44427, 44428, 44429, 44431, 44432, 44433, 44434, 44435, 44441, 44442, 44443};

TEST_F(ManagerTest, Firmware106GetsNoExtendedProperties)
{
    const auto manager = open("0106");
    const auto store = manager->getProperties();
    EXPECT_FALSE(store->get<bool>("44403"));
    for (unsigned key : kCommonKeys)
        EXPECT_NE(store->find(std::to_string(key)), nullptr) << key;
    for (unsigned key : kExtendedKeys)
        EXPECT_EQ(store->find(std::to_string(key)), nullptr) << key;
    expectTabrixError([&] { store->get<unsigned short>("44462"); }, 0x5005102, "Property \"44462\" not found");
    // On 0106 the extended commands are refused before anything is sent, which is why no command
    // was recorded.
    expectTabrixError([&] { manager->getInfo()->getBufferSize(); }, 0x5002065, "y3 not supported");
    expectTabrixError([&] { manager->getMisc()->queryC4(); }, 0x5002070, "c4 not supported");
    EXPECT_TRUE(firmware.commands.empty());
}

TEST_F(ManagerTest, Firmware107GetsEveryProperty)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    EXPECT_TRUE(store->get<bool>("44403"));
    for (unsigned key : kCommonKeys)
        EXPECT_NE(store->find(std::to_string(key)), nullptr) << key;
    for (unsigned key : kExtendedKeys)
        EXPECT_NE(store->find(std::to_string(key)), nullptr) << key;
    // Raw read count defaults to 0 and raw time-out to 100 ms.
    EXPECT_EQ(store->get<unsigned int>("44442"), 0u);
    EXPECT_EQ(store->get<unsigned int>("44443"), 100u);
    EXPECT_EQ(store->get<unsigned short>("44464"), 0);
    EXPECT_EQ(store->get<ShortList>("44465"), ShortList{});
}

TEST_F(ManagerTest, NewerFirmwareIsExtendedToo)
{
    EXPECT_TRUE(open("0200")->getProperties()->get<bool>("44403"));
}

TEST_F(ManagerTest, MetricsAreReadAfreshAndWordsOnce)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    // Each read of 44423 or 44429 sends a2 again; the two values are the first and seventh words
    // of its answer.
    EXPECT_EQ(store->get<unsigned int>("44423"), 1u);
    EXPECT_EQ(store->get<unsigned int>("44423"), 1u);
    EXPECT_EQ(store->get<unsigned int>("44429"), 7u);
    // 44460 sends y4 only on its first read and returns the kept word after that; 44461 sends y5
    // once.
    EXPECT_EQ(store->get<unsigned short>("44460"), 0x0203);
    EXPECT_EQ(store->get<unsigned short>("44460"), 0x0203);
    EXPECT_EQ(store->get<unsigned short>("44461"), 0x0010);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"a2", "a2", "a2", "y4", "y5"}));
    expectTabrixError([&] { store->set<unsigned int>("44425", 1); }, 0x5005101, "Property is read only");
}

TEST_F(ManagerTest, ExtendedPropertiesSendTheirCommands)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    // Each access sends one command: setting 44450 sends c3, the reads send c2, c4, c6 and y3, and
    // the writes send c5 and y2.
    store->set<bool>("44450", false);
    EXPECT_TRUE(store->get<bool>("44451"));
    EXPECT_EQ(store->get<unsigned short>("44452"), 42);
    EXPECT_EQ(store->get<unsigned short>("44453"), 5);
    store->set<unsigned short>("44453", 0x7f);
    EXPECT_EQ(store->get<unsigned short>("44462"), 2);
    store->set<unsigned short>("44462", 0x40);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"c3", "c2", "c4", "c6", "c5", "y3", "y2"}));
    // The written value goes out as hex data, "7f" for c5; the y3 read and y2 write come after it.
    EXPECT_EQ(table->writes()[table->writes().size() - 3], frame(";c57f"));
    EXPECT_EQ(table->writes().back(), frame(";y20040"));
}

TEST_F(ManagerTest, RefreshingEntriesFillsThreeProperties)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    // Setting 44463 sends y3 and then y1, whose answer fills 44464, 44465 and 44466.
    store->set<unsigned short>("44463", 99);
    EXPECT_EQ(firmware.commands, (std::vector<std::string>{"y3", "y1"}));
    EXPECT_EQ(store->get<unsigned short>("44464"), 9);
    EXPECT_EQ(store->get<ShortList>("44465"), ShortList{5});
    EXPECT_EQ(store->get<ShortList>("44466"), ShortList{-32768});
    // A list reads as text too, the single entry written as "5".
    EXPECT_EQ(store->get<std::string>("44465"), "5");
}

TEST_F(ManagerTest, FailedRefreshLeavesTheEntriesCleared)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    manager->refreshEntries();
    // Total 2 but valid 3, so the refresh fails and all three entry properties are cleared rather
    // than left at the earlier values.
    firmware.data["y1"] = "000200030000" + std::string(16, '0');
    expectTabrixError([&] { store->set<unsigned short>("44463", 0); }, 0x5002064, "Valid 3, Total 2");
    EXPECT_EQ(store->get<unsigned short>("44464"), 0);
    EXPECT_EQ(store->get<ShortList>("44465"), ShortList{});
    EXPECT_EQ(store->get<ShortList>("44466"), ShortList{});
}

TEST_F(ManagerTest, RawWriteAddsChecksumAndCarriageReturn)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    store->set<std::string>("44441", ";r");
    // A raw write is sent as given, plus checksum and CR.
    EXPECT_EQ(table->writes().back(), ";r53\r");
}

TEST_F(ManagerTest, RawReadTakesCountAndTimeoutFromTheStore)
{
    const auto manager = open("0107");
    const auto store = manager->getProperties();
    const unsigned idleBefore = table->idleReads();
    // With the default count of 0 nothing is read from the line.
    EXPECT_EQ(store->get<std::string>("44441"), "");
    EXPECT_EQ(table->idleReads(), idleBefore) << "nothing asked for, nothing read";

    table->queue({{"abcdefgh"}});
    store->set<unsigned int>("44442", 5);
    EXPECT_EQ(store->get<std::string>("44441"), "abcde");
    store->set<unsigned int>("44442", 10);
    const auto start = clock.currentTime();
    // Only three characters are left, so the read waits out the time-out and returns what it has.
    EXPECT_EQ(store->get<std::string>("44441"), "fgh") << "a short read is no error";
    EXPECT_EQ(clock.currentTime() - start, std::chrono::milliseconds(96))
        << "the time-out of the store, in whole periods of the bridge's 16 ms latency timer";
    EXPECT_EQ(table->idleReads(), idleBefore + 6) << "100 ms are 6 status packets at 16 ms, rounded to nearest";
}

TEST_F(ManagerTest, ChannelClosesWithItsLastHolder)
{
    auto manager = open("0107");
    auto flash = manager->getFlash();
    // The flash group keeps the channel open after the manager is gone.
    manager.reset();
    EXPECT_TRUE(table->isOpen());
    flash.reset();
    EXPECT_FALSE(table->isOpen());
}

TEST_F(ManagerTest, StoreOutlivingItsManagerFailsCleanly)
{
    auto manager = open("0107");
    const auto store = manager->getProperties();
    manager.reset();
    EXPECT_FALSE(table->isOpen());
    // Values stored at connect time stay readable once the channel is closed; those that need a
    // command fail with 0x5002000.
    EXPECT_EQ(store->get<unsigned int>("44420"), 0x0107u);
    expectTabrixError([&] { store->get<unsigned int>("44423"); }, 0x5002000, "Connection to device not established");
    expectTabrixError([&] { store->get<bool>("44411"); }, 0x5002000, "Connection to device not established");
    expectTabrixError([&] { store->set<std::string>("44441", ";r"); }, 0x5002000,
                      "Connection to device not established");
}

TEST_F(ManagerTest, DeviceThatCannotBeOpenedFailsTheConstruction)
{
    table->failOpen = true;
    expectTabrixError([] { VelaTableComManager manager(ScriptedTable::kPath); }, 0x5001001,
                      "Device not connected 'script#table'");
}

TEST_F(ManagerTest, SilentTableFailsTheConstructionAndIsClosedAgain)
{
    // An empty responder leaves the table silent, so the a1 query uses up its attempts and
    // construction throws after closing the channel.
    table->setResponder({});
    expectTabrixError([] { VelaTableComManager manager(ScriptedTable::kPath); }, 0x5002012, "Unknown acknowledge");
    EXPECT_EQ(table->writes().size(), 1u);
    EXPECT_FALSE(table->isOpen());
}

TEST_F(ManagerTest, RefusedVersionQueryFailsTheConstruction)
{
    // a1 answers with error digit '1'; construction fails with that digit in the message and
    // closes the channel.
    firmware.status["a1"] = '1';
    expectTabrixError([] { VelaTableComManager manager(ScriptedTable::kPath); }, 0x5002006,
                      "Tx communication error a1: 1");
    EXPECT_FALSE(table->isOpen());
}

} // namespace
} // namespace TabrixTest
