#include "usb/SerialUSB.h"
#include "support/ExpectTabrixError.h"
#include "support/ScriptedUsbDevice.h"
#include "utilities/Clock.h"
#include "utilities/Loggable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using TabrixTest::expectTabrixError;

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::SerialUSB;
using Kalder::Utilities::ScopedClock;
using Kalder::Utilities::VirtualClock;
using TabrixTest::bridgeTransfer;
using TabrixTest::Bytes;
using TabrixTest::ScopedDeviceScheme;
using TabrixTest::ScriptedUsbDevice;

constexpr const char* kPath = "fake#vid_1d6b&pid_7ab1#1-1";

// A raw transfer of n bytes as the bridge sends it: 64-byte packets back to back, each starting
// with the status bytes 0x31 0x60, the payload running on as "ABC..." across packets.
// The payload it carries is returned through the second argument.
Bytes rawTransfer(std::size_t n, std::string& payload, std::uint8_t status0 = 0x31)
{
    Bytes transfer;
    payload.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t inPacket = i % 64;
        if (inPacket == 0) {
            transfer.push_back(status0);
        } else if (inPacket == 1) {
            transfer.push_back(0x60);
        } else {
            const char c = static_cast<char>('A' + static_cast<char>(payload.size() % 26));
            payload.push_back(c);
            transfer.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return transfer;
}

// An open channel over a scripted device; close is accepted at any time, every other call must
// be in the script, and the whole script must have been played by the end of the test.
class SerialUSBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device->allowCloseAnytime().expectOpen();
        serial.open(kPath);
    }
    void TearDown() override { EXPECT_TRUE(device->done()) << device->stepsLeft() << " scripted calls not made"; }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    std::shared_ptr<ScriptedUsbDevice> device = std::make_shared<ScriptedUsbDevice>();
    ScopedDeviceScheme scheme{"fake", device};
    SerialUSB serial;
};

TEST_F(SerialUSBTest, OpenKeepsThePathAndCloseForgetsIt)
{
    EXPECT_TRUE(serial.isOpen());
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(serial.devicePath(), kPath);
    serial.close();
    EXPECT_FALSE(serial.isOpen());
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(serial.devicePath(), "");
}

TEST_F(SerialUSBTest, FailedOpenPassesTheDeviceErrorAndStaysClosed)
{
    device->expectOpen().fails(0x5001001, "Device not connected 'fake#x'");
    expectTabrixError([&] { serial.open("fake#x"); }, 0x5001001, "Device not connected 'fake#x'");
    EXPECT_FALSE(serial.isOpen());
    expectTabrixError([&] { serial.read(1, 0); }, SerialUSB::kErrNotEstablished,
                      "Connection to device not established");
}

void expectLineRequests(ScriptedUsbDevice& device)
{
    device.expectVendorRequest(0, 0x0000)
        .expectVendorRequest(0, 0x0001)
        .expectVendorRequest(0, 0x0002)
        .expectVendorRequest(3, 0x0034)
        .expectVendorRequest(4, 0x0008);
}

TEST_F(SerialUSBTest, ConfigureSendsTheFiveLineRequestsInOrderThenTheEventCharacterAndTheDefaultLatency)
{
    expectLineRequests(*device);
    device->expectVendorRequest(6, 0x10D).expectVendorRequest(9, SerialUSB::kDefaultLatencyMs);
    EXPECT_EQ(serial.eventCharacter(), std::nullopt);
    serial.configure();
    EXPECT_EQ(serial.latencyTimer(), SerialUSB::kDefaultLatencyMs);
    EXPECT_EQ(serial.eventCharacter(), '\r');
}

// The event character comes first; only a bridge that refuses it gets the short latency timer, and
// one that refuses that too keeps its defaults. Whatever the outcome, the read budget keeps its
// milliseconds: 1000 ms are 63 status packets of 16 ms, or 1000 of 1 ms. The trace says which.
struct SetUpCase {
    const char* name;
    bool eventRefused;
    bool latencyRefused;
    unsigned latencyAfter;
    std::optional<char> eventAfter;
    int attemptsFor1000Ms;
    const char* traced;
};

class SerialUSBSetUpTest : public SerialUSBTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(SerialUSBSetUpTest, BridgeTakesWhatItKnowsAndTheChannelWorks)
{
    const auto& c = GetParam();
    expectLineRequests(*device);
    device->expectVendorRequest(6, 0x10D);
    if (c.eventRefused)
        device->fails(0x5001005, "Vendor Request failed: Endpoint halted");
    device->expectVendorRequest(9, c.eventRefused ? SerialUSB::kLatencyMs : SerialUSB::kDefaultLatencyMs);
    if (c.latencyRefused)
        device->fails(0x5001005, "Vendor Request failed: Endpoint halted");
    std::vector<std::string> trace;
    Kalder::Utilities::Logging::setTraceSink(
        [&](std::string_view, std::string_view message) { trace.emplace_back(message); });
    serial.configure();
    Kalder::Utilities::Logging::setTraceSink({});
    const auto traced = [&](const std::string& what) {
        return std::any_of(trace.begin(), trace.end(),
                           [&](const std::string& line) { return line.find(what) != std::string::npos; });
    };
    EXPECT_EQ(traced("refused the event character request"), c.eventRefused);
    EXPECT_EQ(traced("refused the latency timer request"), c.latencyRefused);
    EXPECT_TRUE(traced(c.traced)) << c.traced;
    EXPECT_EQ(serial.latencyTimer(), c.latencyAfter);
    EXPECT_EQ(serial.eventCharacter(), c.eventAfter);
    device->expectStatusReads(c.attemptsFor1000Ms);
    EXPECT_EQ(serial.read(4, 1000), "");
}

INSTANTIATE_TEST_SUITE_P(Bridges, SerialUSBSetUpTest,
                         ::testing::Values(SetUpCase{"bothKnown", false, false, 16, '\r', 63,
                                                     "line set up: event character CR, latency timer 16 ms"},
                                           SetUpCase{"latencyRefused", false, true, 16, '\r', 63,
                                                     "line set up: event character CR, latency timer 16 ms"},
                                           SetUpCase{"eventCharacterRefused", true, false, 1, std::nullopt, 1000,
                                                     "line set up: no event character, latency timer 1 ms"},
                                           SetUpCase{"bothRefused", true, true, 16, std::nullopt, 63,
                                                     "line set up: no event character, latency timer 16 ms"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialUSBTest, ConfigurePassesOnAFailureThatIsNotARefusal)
{
    expectLineRequests(*device);
    device->expectVendorRequest(6, 0x10D).fails(0x5001002, "Device not open");
    expectTabrixError([&] { serial.configure(); }, 0x5001002, "Device not open");
}

TEST_F(SerialUSBTest, LatencyTimerOutsideTheBridgesRangeIsRefusedWithoutARequest)
{
    expectTabrixError([&] { serial.setLatencyTimer(0); }, SerialUSB::kErrLatency, "Invalid latency timer: 0 ms");
    expectTabrixError([&] { serial.setLatencyTimer(256); }, SerialUSB::kErrLatency, "Invalid latency timer: 256 ms");
    EXPECT_EQ(serial.latencyTimer(), SerialUSB::kDefaultLatencyMs);
}

TEST_F(SerialUSBTest, ConfigureStopsAtAFailingRequest)
{
    device->expectVendorRequest(0, 0x0000).expectVendorRequest(0, 0x0001).fails(0x5001005, "Vendor Request failed: x");
    expectTabrixError([&] { serial.configure(); }, 0x5001005, "Vendor Request failed: x");
    EXPECT_TRUE(serial.isOpen());
}

TEST_F(SerialUSBTest, WriteSendsTheBytesUnchangedOnTheOutPipe)
{
    const std::string frame("\x02"
                            "a1\x00\xff"
                            "x\r",
                            7);
    device->expectWrite(frame, 2);
    serial.write(frame);
}

TEST_F(SerialUSBTest, DeviceFailuresPassUnchanged)
{
    device->expectWrite(std::string("abc")).fails(0x5001007, "Write transfer not complete");
    expectTabrixError([&] { serial.write("abc"); }, 0x5001007, "Write transfer not complete");
    device->expectReadTimeout();
    expectTabrixError([&] { serial.read(4, 100); }, 0x5001006, "Read timeout on pipe 1");
    EXPECT_TRUE(serial.isOpen());
}

TEST_F(SerialUSBTest, SerialNumberComesFromTheDevice)
{
    device->expectSerialNumber("1234567");
    EXPECT_EQ(serial.serialNumber(), "1234567");
}

TEST_F(SerialUSBTest, ReadOfNothingMakesNoTransfer)
{
    EXPECT_EQ(serial.read(0, 1000), "");
}

// Payload bytes of each transfer length: 62 from every full packet, length - 2 from a tail.
struct PacketCase {
    std::size_t transferLength;
    std::size_t payloadLength;
};

class SerialUSBPacketTest : public SerialUSBTest, public ::testing::WithParamInterface<PacketCase> {};

TEST_P(SerialUSBPacketTest, StripsTheStatusBytesOfEveryPacket)
{
    const PacketCase c = GetParam();
    std::string payload;
    device->expectRead(rawTransfer(c.transferLength, payload));
    ASSERT_EQ(payload.size(), c.payloadLength);
    // Ask for more than comes; the budget of 5 then runs out on status packets.
    device->expectStatusReads(5);
    EXPECT_EQ(serial.read(static_cast<std::uint32_t>(c.payloadLength + 1), 0), payload);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SerialUSBPacketTest,
                         ::testing::Values(PacketCase{3, 1}, PacketCase{10, 8}, PacketCase{64, 62}, PacketCase{66, 62},
                                           PacketCase{128, 124}, PacketCase{130, 124}, PacketCase{200, 192},
                                           PacketCase{131072, 2048 * 62}),
                         [](const auto& info) { return "transfer" + std::to_string(info.param.transferLength); });

TEST_F(SerialUSBTest, StatusOnlyTransferCarriesNoData)
{
    device->expectStatusReads(5);
    EXPECT_EQ(serial.read(10, 0), "");
}

TEST_F(SerialUSBTest, OneByteAfterTheLastFullPacketIsAnError)
{
    std::string payload;
    device->expectRead(rawTransfer(129, payload));
    expectTabrixError([&] { serial.read(200, 0); }, SerialUSB::kErrShortPacket, "last package contains only one byte");
}

TEST_F(SerialUSBTest, BufferedBytesAreHandedOutBeforeTheNextTransfer)
{
    device->expectReadPayload("ABCDEFGH");
    EXPECT_EQ(serial.read(5, 0), "ABCDE");
    EXPECT_EQ(serial.read(3, 0), "FGH"); // no transfer: the script has none left
    device->expectReadPayload("IJ");
    EXPECT_EQ(serial.read(2, 0), "IJ");
}

TEST_F(SerialUSBTest, ReadGathersAcrossTransfers)
{
    const std::string first(62, 'x');
    device->expectRead(bridgeTransfer(first)).expectStatusReads(2).expectReadPayload("12345678");
    EXPECT_EQ(serial.read(66, 0), first + "1234");
    EXPECT_EQ(serial.read(4, 0), "5678");
}

// The attempt budget: one attempt per 16 ms of time-out, rounded to nearest, at least 5.
struct BudgetCase {
    std::uint32_t timeoutMs;
    int attempts;
};

class SerialUSBBudgetTest : public SerialUSBTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(SerialUSBBudgetTest, ShortReadAfterTheBudgetOfStatusPackets)
{
    device->expectStatusReads(GetParam().attempts);
    EXPECT_EQ(serial.read(1, GetParam().timeoutMs), "");
}

// At another latency the budget counts that latency's periods, so that a time-out keeps its
// milliseconds, the shortest budget (80 ms) included.
struct LatencyBudgetCase {
    unsigned latencyMs;
    std::uint32_t timeoutMs;
    int attempts;
};

class SerialUSBLatencyBudgetTest : public SerialUSBTest, public ::testing::WithParamInterface<LatencyBudgetCase> {};

TEST_P(SerialUSBLatencyBudgetTest, BudgetKeepsItsMilliseconds)
{
    device->expectVendorRequest(9, GetParam().latencyMs).expectStatusReads(GetParam().attempts);
    serial.setLatencyTimer(GetParam().latencyMs);
    EXPECT_EQ(serial.read(1, GetParam().timeoutMs), "");
}

INSTANTIATE_TEST_SUITE_P(Latencies, SerialUSBLatencyBudgetTest,
                         ::testing::Values(LatencyBudgetCase{1, 0, 80}, LatencyBudgetCase{1, 87, 87},
                                           LatencyBudgetCase{1, 2000, 2000}, LatencyBudgetCase{4, 0, 20},
                                           LatencyBudgetCase{4, 1000, 250}, LatencyBudgetCase{3, 0, 27},
                                           LatencyBudgetCase{16, 1000, 63}),
                         [](const auto& info) {
                             return "latency" + std::to_string(info.param.latencyMs) + "ms_timeout"
                                    + std::to_string(info.param.timeoutMs) + "ms";
                         });

INSTANTIATE_TEST_SUITE_P(Timeouts, SerialUSBBudgetTest,
                         ::testing::Values(BudgetCase{0, 5}, BudgetCase{87, 5}, BudgetCase{88, 6}, BudgetCase{103, 6},
                                           BudgetCase{104, 7}, BudgetCase{1000, 63}),
                         [](const auto& info) { return "timeout" + std::to_string(info.param.timeoutMs) + "ms"; });

TEST_F(SerialUSBTest, TheBudgetCoversTheWholeRead)
{
    // Data transfers cost nothing; status packets before and after share the budget of 5.
    device->expectStatusReads(3).expectReadPayload("abc").expectStatusReads(2);
    EXPECT_EQ(serial.read(10, 0), "abc");
}

TEST_F(SerialUSBTest, TransferWithoutTheDataBitIsSkippedBeforeTheLastAttempt)
{
    std::string ignored;
    device->expectRead(rawTransfer(10, ignored, 0x30)).expectReadPayload("data");
    EXPECT_EQ(serial.read(4, 0), "data");
}

TEST_F(SerialUSBTest, TransferWithoutTheDataBitIsKeptOnTheLastAttempt)
{
    std::string payload;
    device->expectStatusReads(4).expectRead(rawTransfer(10, payload, 0x30));
    // The budget is spent with this transfer: the read stops, and its payload waits for the next.
    EXPECT_EQ(serial.read(8, 0), "");
    EXPECT_EQ(serial.read(8, 0), payload);
}

// The purge reads until the bridge sends its status bytes alone: whatever it held before (in one
// transfer or several, data bit set or not) is dropped with the bytes buffered here, and the
// first read after it starts with what comes next. Only the reads of the script are made.
struct PurgeCase {
    const char* name;
    std::vector<std::string> queued; // payload of each transfer the bridge sends before going quiet
    bool quietByTimeout = false;     // a bridge that sends nothing while idle (QEMU's)
};

TEST_F(SerialUSBTest, PurgeDropsWhatTheBridgeHeldUntilItIsEmpty)
{
    const PurgeCase cases[] = {
        {"idle bridge: one status packet", {}},
        {"one transfer queued", {"old2"}},
        {"several transfers queued", {"old2", std::string(200, 'x'), "old3"}},
        {"nine transfers queued, quiet on the last attempt", std::vector<std::string>(9, "old")},
        {"one transfer queued, then silent until the read time-out", {"old2"}, true},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->expectReadPayload("old1");
        EXPECT_EQ(serial.read(2, 0), "ol");
        for (const std::string& payload : c.queued)
            device->expectReadPayload(payload);
        if (c.quietByTimeout)
            device->expectReadTimeout();
        else
            device->expectStatusReads(1);
        serial.purge();
        EXPECT_TRUE(device->done()) << "the purge ends once the bridge is quiet";
        device->expectReadPayload("new");
        EXPECT_EQ(serial.read(3, 0), "new");
    }
}

TEST_F(SerialUSBTest, PurgeDropsATransferWithoutTheDataBit)
{
    std::string payload;
    device->expectRead(rawTransfer(10, payload, 0x30)).expectStatusReads(1);
    serial.purge();
    device->expectReadPayload("new");
    EXPECT_EQ(serial.read(3, 0), "new");
}

// A table that talks on and on never lets the bridge go quiet: the purge stops after ten
// transfers, without a failure, and the next read hands out what follows them.
TEST_F(SerialUSBTest, PurgeOfABridgeThatNeverGoesQuietEndsAfterTenTransfers)
{
    for (int i = 0; i < 10; ++i)
        device->expectReadPayload("chatter" + std::to_string(i));
    serial.purge();
    EXPECT_TRUE(device->done());
    device->expectReadPayload("next");
    EXPECT_EQ(serial.read(4, 0), "next");
}

// A bridge that leaves an IN request pending while it holds nothing (QEMU's emulated one does)
// shows as the device's read time-out: the purge takes that as an empty bridge and stops there.
TEST_F(SerialUSBTest, PurgeOfABridgeThatSendsNothingEndsAtTheReadTimeout)
{
    device->expectReadTimeout();
    const auto start = clock.now();
    serial.purge();
    EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(1000)) << "one time-out, not one per attempt";
    device->expectReadPayload("new");
    EXPECT_EQ(serial.read(3, 0), "new");
}

TEST_F(SerialUSBTest, PurgeAfterATimeoutDropsTheBytesBufferedBefore)
{
    device->expectReadPayload("old1");
    EXPECT_EQ(serial.read(2, 0), "ol");
    device->expectReadTimeout();
    serial.purge();
    device->expectReadPayload("new");
    EXPECT_EQ(serial.read(3, 0), "new");
}

// Every other read failure still ends the purge with the device's own exception.
TEST_F(SerialUSBTest, PurgePassesOtherReadFailuresOn)
{
    const std::pair<std::uint32_t, const char*> failures[] = {
        {0x5001006, "Error in UsbIo function: \"ReadSync\" Error: No such device (it may have been disconnected)"},
        {0x5001006, "Read timeout on pipe 2"},
        {0x5001002, "Device not open"},
    };
    for (const auto& [code, message] : failures) {
        SCOPED_TRACE(message);
        device->expectRead({}).fails(code, message);
        expectTabrixError([&] { serial.purge(); }, code, message);
    }
}

// configure, read and write need an open channel; they fail without touching any device.
struct ClosedCase {
    const char* name;
    std::function<void(SerialUSB&)> call;
};

const ClosedCase kClosedCases[] = {
    {"configure", [](SerialUSB& s) { s.configure(); }},
    {"read", [](SerialUSB& s) { s.read(1, 0); }},
    {"write", [](SerialUSB& s) { s.write("x"); }},
};

TEST(SerialUSBClosed, NeverOpenedChannelRefuses)
{
    SerialUSB serial;
    for (const ClosedCase& c : kClosedCases) {
        SCOPED_TRACE(c.name);
        expectTabrixError([&] { c.call(serial); }, SerialUSB::kErrNotEstablished,
                          "Connection to device not established");
        EXPECT_FALSE(serial.isOpen());
    }
    // Without a device there is nothing to purge or ask; that is an error, not a crash.
    expectTabrixError([&] { serial.purge(); }, 0x5001002, "Device not open");
    expectTabrixError([&] { serial.serialNumber(); }, 0x5001002, "Device not open");
}

TEST_F(SerialUSBTest, ClosedChannelRefusesWithoutDeviceTraffic)
{
    serial.close();
    for (const ClosedCase& c : kClosedCases) {
        SCOPED_TRACE(c.name);
        expectTabrixError([&] { c.call(serial); }, SerialUSB::kErrNotEstablished,
                          "Connection to device not established");
    }
}

TEST(SerialUSBFactory, UnknownSchemeFailsLikeADeviceNotConnected)
{
    SerialUSB serial;
    expectTabrixError([&] { serial.open("nosuch#vid_1d6b&pid_7ab1#1-1"); }, 0x5001001,
                      "Device not connected 'nosuch#vid_1d6b&pid_7ab1#1-1'");
    EXPECT_FALSE(serial.isOpen());
}

TEST(SerialUSBLifetime, DestructionClosesTheDevice)
{
    auto device = std::make_shared<ScriptedUsbDevice>();
    const ScopedDeviceScheme scheme("fake", device);
    device->expectOpen().expectClose();
    {
        SerialUSB serial;
        serial.open(kPath);
    }
    EXPECT_TRUE(device->done());
    EXPECT_FALSE(device->isOpen());
}

} // namespace
