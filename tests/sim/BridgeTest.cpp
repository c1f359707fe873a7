// The simulated bridge: packets with two status bytes, the latency timer, line set-up, and the
// table's bytes read through the product's SerialUSB; the virtual bus around it.
#include "SimTestSupport.h"

#include "sim/bridge/SimBridge.h"
#include "sim/bridge/SimBus.h"
#if !defined(_WIN32)
#include "sim/programs/TableServer.h"
#endif
#include "support/ScopedEnvironment.h"
#include "usb/SerialUSB.h"
#include "usb/TableUsbIds.h"
#include "utilities/TabrixException.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace TabrixTest;

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::SerialUSB;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice;

std::uint32_t codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TabrixException& e) {
        return e.code();
    }
    return 0;
}

/// Strips the status bytes of every packet of one transfer; checks the packet layout on the way.
std::string payloadOf(const std::vector<std::uint8_t>& transfer)
{
    std::string payload;
    for (std::size_t at = 0; at < transfer.size(); at += 64) {
        const std::size_t size = std::min<std::size_t>(64, transfer.size() - at);
        EXPECT_GE(size, 2u);
        EXPECT_EQ(transfer[at] & 1, 1) << "status byte at " << at;
        EXPECT_TRUE(size == 64 || at + size == transfer.size()) << "short packet in the middle";
        payload.append(transfer.begin() + static_cast<long>(at) + 2, transfer.begin() + static_cast<long>(at + size));
    }
    return payload;
}

class BridgeFixture : public testing::Test {
protected:
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    Sim::SimBus& bus = Sim::SimBus::instance();
    std::string name = std::string("t-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string path;

    void plug(double speed, std::uint16_t firmware = 0x0105, const std::string& serial = "12345")
    {
        Sim::TableSettings settings;
        settings.speed = speed;
        settings.firmwareVersion = firmware;
        settings.serialNumber = serial;
        path = bus.plug(name, settings);
    }

    void TearDown() override { bus.unplug(name); }

    std::shared_ptr<USBDevice> openedBridge(bool configured = true)
    {
        auto device = bus.createDevice(path);
        device->open();
        if (configured) {
            std::vector<std::uint8_t> none;
            device->vendorRequest(3, 0x0034, 0, false, none);
            device->vendorRequest(4, 0x0008, 0, false, none);
        }
        return device;
    }

    static std::vector<std::uint8_t> transfer(USBDevice& device, std::uint32_t length = USBDevice::kMaxTransfer)
    {
        std::vector<std::uint8_t> buffer(length);
        device.read(USBDevice::kPipeIn, buffer.data(), length);
        buffer.resize(length);
        return buffer;
    }

    static void send(USBDevice& device, const std::string& command)
    {
        const std::string frame = Sim::encodeCommand(command);
        device.write(USBDevice::kPipeOut, {frame.begin(), frame.end()});
    }
};

TEST_F(BridgeFixture, PathAndListing)
{
    std::vector<std::pair<std::string, bool>> seen;
    const int id = bus.subscribe([&](const std::string& p, bool arrived) { seen.emplace_back(p, arrived); });
    plug(0);
    EXPECT_EQ(path, Sim::SimBus::pathOf(name, Kalder::DeviceDriver::Tabrix::USB::kTableVendorId,
                                        Kalder::DeviceDriver::Tabrix::USB::kTableProductId));
    EXPECT_EQ(Sim::SimBus::pathOf("bench", 0x1d6b, 0x7ab1), "sim#vid_1d6b&pid_7ab1#bench");
    const auto paths = bus.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end());
    EXPECT_THROW(bus.plug(name, {}), std::invalid_argument);
    EXPECT_THROW(bus.plug("a#b", {}), std::invalid_argument);
    bus.unplug(name);
    bus.unsubscribe(id);
    const std::vector<std::pair<std::string, bool>> expected = {{path, true}, {path, false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(BridgeFixture, IdleReadAtSpeedZeroIsAStatusPacketAtOnce)
{
    plug(0);
    auto device = openedBridge();
    const auto start = Clock::now();
    EXPECT_EQ(transfer(*device),
              (std::vector<std::uint8_t>{Sim::SimBridge::kModemStatus, Sim::SimBridge::kLineStatus}));
    EXPECT_EQ(Clock::now(), start);
}

TEST_F(BridgeFixture, IdleReadsComeOncePerLatencyPeriod)
{
    plug(1);
    auto device = openedBridge();
    clock.advance(100ms);
    transfer(*device); // overdue: at once
    auto start = Clock::now();
    EXPECT_EQ(transfer(*device).size(), 2u);
    EXPECT_EQ(Clock::now() - start, 16ms);
    std::vector<std::uint8_t> none;
    device->vendorRequest(9, 5, 0, false, none);
    transfer(*device);
    start = Clock::now();
    transfer(*device);
    EXPECT_EQ(Clock::now() - start, 5ms);
}

// The event character: once enabled, its arrival ends the IN transfer at once with what has
// gathered; disabled, or set to a character the answer does not hold, the latency timer decides.
struct EventCharacterCase {
    const char* name;
    std::uint16_t value; ///< of vendor request 6: the character, 0x100 to enable it
    bool endsAtTheAnswer;
};

class BridgeEventCharacter : public BridgeFixture, public testing::WithParamInterface<EventCharacterCase> {};

TEST_P(BridgeEventCharacter, AnswerLeavesAtItsLastByteOnlyWhenItsCharacterIsEnabled)
{
    plug(1);
    auto device = openedBridge();
    std::vector<std::uint8_t> none;
    device->vendorRequest(6, GetParam().value, 0, false, none);
    clock.advance(100ms);
    transfer(*device); // overdue status packet: the latency period starts afresh
    const auto start = Clock::now();
    send(*device, "a1");
    const auto answer = transfer(*device);
    const auto took = Clock::now() - start;
    EXPECT_EQ(payloadOf(answer), Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
    if (GetParam().endsAtTheAnswer) {
        EXPECT_LT(took, 16ms) << "the carriage return must end the transfer";
        EXPECT_GT(took, 3ms) << "not before the 18 characters can have crossed the line";
    } else {
        EXPECT_EQ(took, 16ms) << "without the event character the latency timer ends the transfer";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, BridgeEventCharacter,
                         testing::Values(EventCharacterCase{"carriageReturnEnabled", 0x10D, true},
                                         EventCharacterCase{"carriageReturnDisabled", 0x00D, false},
                                         EventCharacterCase{"otherCharacterEnabled", 0x158, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeFixture, EventCharacterIsForgottenWhenTheBridgeIsOpenedAgain)
{
    plug(1);
    auto device = openedBridge();
    std::vector<std::uint8_t> none;
    device->vendorRequest(6, 0x10D, 0, false, none);
    device->close();
    device = openedBridge();
    clock.advance(100ms);
    transfer(*device);
    const auto start = Clock::now();
    send(*device, "a1");
    transfer(*device);
    EXPECT_EQ(Clock::now() - start, 16ms);
}

struct PacketCase {
    const char* name;
    std::string command;
    std::size_t answerLength;
    std::size_t transferLength;
};

class BridgePackets : public BridgeFixture, public testing::WithParamInterface<PacketCase> {};

TEST_P(BridgePackets, AnswerInPacketsOfSixtyFour)
{
    plug(0, 0x0107);
    auto device = openedBridge();
    if (GetParam().command == "y1") {
        send(*device, "y20040");
        transfer(*device);
    }
    send(*device, GetParam().command);
    const auto data = transfer(*device);
    EXPECT_EQ(data.size(), GetParam().transferLength);
    const std::string payload = payloadOf(data);
    EXPECT_EQ(payload.size(), GetParam().answerLength);
    EXPECT_EQ(payload.substr(2, 2), GetParam().command.substr(0, 2));
}

TEST_F(BridgeFixture, ExactlySixtyTwoBytesMakeAFullPacketAndAStatusPacket)
{
    plug(0);
    auto device = openedBridge();
    for (const char* command : {"a1", "a1", "a1", "s0"}) // 18 + 18 + 18 + 8 characters
        send(*device, command);
    const auto data = transfer(*device);
    ASSERT_EQ(data.size(), 66u);
    EXPECT_EQ(payloadOf(data).size(), 62u);
    EXPECT_EQ(data[64] & 1, 1);
}

// Exactly 62 pending bytes make a full packet and a 2-byte status packet closes the transfer.
INSTANTIATE_TEST_SUITE_P(Sizes, BridgePackets,
                         testing::Values(PacketCase{"short", "a1", 18, 20},
                                         PacketCase{"overOnePacket", "a2", 64, 64 + 4},
                                         PacketCase{"many", "y1", 20 + 64 * 8, 8 * 64 + (532 - 8 * 62) + 2},
                                         PacketCase{"refused", "u5", 7, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeFixture, AtSpeedOneAFullPacketGoesBeforeTheLatencyRunsOut)
{
    plug(1, 0x0107);
    auto device = openedBridge();
    clock.advance(100ms);
    send(*device, "a2"); // 64 characters come back, the 62nd after about 2 + 1 + 10.8 ms
    const auto first = transfer(*device);
    EXPECT_EQ(first.size(), 2u) << "nothing yet when the first latency period ends";
    const auto second = transfer(*device);
    ASSERT_EQ(second.size(), 64u + 4u);
    EXPECT_EQ(payloadOf(second).size(), 64u);
}

TEST_F(BridgeFixture, WrongLineSettingsGetNoAnswer)
{
    plug(0);
    auto device = openedBridge(false); // still at the bridge's 9600 baud
    send(*device, "a1");
    EXPECT_EQ(payloadOf(transfer(*device)), "");
    std::vector<std::uint8_t> none;
    device->vendorRequest(3, 0x0034, 0, false, none);
    device->vendorRequest(4, 0x0108, 0, false, none); // odd parity
    send(*device, "a1");
    EXPECT_EQ(payloadOf(transfer(*device)), "");
    device->vendorRequest(4, 0x0008, 0, false, none);
    send(*device, "a1");
    EXPECT_EQ(payloadOf(transfer(*device)), Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
}

TEST_F(BridgeFixture, DeviceErrors)
{
    plug(0);
    auto device = openedBridge();
    std::uint8_t buffer[64];
    std::uint32_t length = 64;
    EXPECT_EQ(codeOf([&] { device->read(2, buffer, length); }), USBDevice::kErrInvalidPipe);
    EXPECT_EQ(codeOf([&] { device->write(1, {1}); }), USBDevice::kErrInvalidPipe);
    length = USBDevice::kMaxTransfer + 1;
    EXPECT_EQ(codeOf([&] { device->read(1, buffer, length); }), USBDevice::kErrRead);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(codeOf([&] { device->vendorRequest(0x77, 0, 0, false, none); }), USBDevice::kErrVendorRequest);
    EXPECT_EQ(codeOf([&] { bus.createDevice(path)->open(); }), USBDevice::kErrInUse);
    device->close();
    EXPECT_EQ(codeOf([&] { device->read(1, buffer, length); }), USBDevice::kErrNotOpen);
    EXPECT_EQ(codeOf([&] {
                  bus.createDevice(Sim::SimBus::pathOf("nobody", Kalder::DeviceDriver::Tabrix::USB::kTableVendorId,
                                                       Kalder::DeviceDriver::Tabrix::USB::kTableProductId))
                      ->open();
              }),
              USBDevice::kErrNotConnected);
    EXPECT_EQ(codeOf([&] { bus.createDevice("sim#vid_1d6b&pid_0001#" + name)->open(); }), USBDevice::kErrNotConnected);
}

TEST_F(BridgeFixture, StallEndsReadsWithTheUsbTimeout)
{
    plug(0);
    auto device = openedBridge();
    Sim::Fault stall;
    stall.kind = Sim::FaultKind::Stall;
    bus.table(name)->addFault(stall);
    send(*device, "a1");
    const auto start = Clock::now();
    EXPECT_EQ(codeOf([&] { transfer(*device); }), USBDevice::kErrRead);
    EXPECT_EQ(Clock::now() - start, 1000ms);
}

TEST_F(BridgeFixture, UnplugFaultRemovesTheTable)
{
    plug(0);
    auto device = openedBridge();
    bool removed = false;
    const int id =
        bus.subscribe([&](const std::string& p, bool arrived) { removed = removed || (p == path && !arrived); });
    Sim::Fault unplug;
    unplug.kind = Sim::FaultKind::Unplug;
    bus.table(name)->addFault(unplug);
    send(*device, "a1");
    EXPECT_EQ(codeOf([&] { transfer(*device); }), USBDevice::kErrRead);
    bus.unsubscribe(id);
    EXPECT_TRUE(removed);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(codeOf([&] { device->write(2, {1}); }), USBDevice::kErrWrite);
    EXPECT_EQ(codeOf([&] { device->vendorRequest(0, 0, 0, false, none); }), USBDevice::kErrVendorRequest);
    EXPECT_EQ(codeOf([&] { device->serialNumber(); }), USBDevice::kErrDescriptor);
    EXPECT_EQ(codeOf([&] { device->open(); }), USBDevice::kErrNotConnected);
}

// ---- through the product's channel ----

class BridgeSerial : public BridgeFixture {
protected:
    SerialUSB serial;

    void connect()
    {
        serial.open(path);
        serial.purge();
        serial.configure();
    }

    std::string ask(const std::string& command, std::size_t answerLength)
    {
        serial.write(Sim::encodeCommand(command));
        return serial.read(static_cast<std::uint32_t>(answerLength), 2000);
    }
};

TEST_F(BridgeSerial, SetUpIsRecordedAndAppliedAtSpeedOne)
{
    plug(1);
    connect();
    const std::vector<Sim::VendorRequest> expected = {{0, 0, 0, false},
                                                      {0, 1, 0, false},
                                                      {0, 2, 0, false},
                                                      {3, 0x34, 0, false},
                                                      {4, 8, 0, false},
                                                      {6, 0x10D, 0, false},
                                                      {9, SerialUSB::kDefaultLatencyMs, 0, false}};
    EXPECT_EQ(bus.vendorRequests(name), expected);
    EXPECT_EQ(ask("a1", 18), Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
    EXPECT_EQ(ask("a0", 14), Sim::encodeAnswer(Sim::Ack::Result, "a0", 0, "010000"));
}

// The line set-up on bridges that know the event character or not: the event character with the
// default timer, else the 1 ms timer, else the bridge's defaults. An answer reaches the host at its
// carriage return, within the short timer's period of it, or at the default timer's next tick; a
// silent table costs the read's whole budget in every case.
struct LineSetUpCase {
    const char* name;
    bool knowsEventCharacter;
    bool knowsLatencyTimer;
    unsigned latencyMs;
    bool eventCharacter;
    Sim::Duration answerLateBy; ///< after the answer's last byte crossed the line, at most
};

class BridgeLineSetUp : public BridgeSerial, public testing::WithParamInterface<LineSetUpCase> {};

TEST_P(BridgeLineSetUp, AnswersComeAsTheBridgeAllowsAndBudgetsKeepTheirMilliseconds)
{
    const LineSetUpCase& c = GetParam();
    Sim::TableSettings settings;
    settings.speed = 1;
    settings.bridgeKnowsEventCharacter = c.knowsEventCharacter;
    settings.bridgeKnowsLatencyTimer = c.knowsLatencyTimer;
    path = bus.plug(name, settings);
    connect();
    EXPECT_EQ(serial.latencyTimer(), c.latencyMs);
    EXPECT_EQ(serial.eventCharacter(), c.eventCharacter ? std::optional<char>('\r') : std::nullopt);

    // a1 is 7 characters out and 18 back; the table answers after its command time.
    const auto start = Clock::now();
    EXPECT_EQ(ask("a1", 18), Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
    const auto took = Clock::now() - start;
    const auto onTheLine = Sim::SimTiming::kByteTime * (7 + 18);
    EXPECT_GE(took, onTheLine);
    EXPECT_LE(took, onTheLine + Sim::SimTiming::kCommand + c.answerLateBy);

    const auto silentStart = Clock::now();
    serial.write(Sim::encodeCommand("zz")); // a command the table does not know: it answers NAK
    serial.read(7, 100);
    EXPECT_EQ(serial.read(6, 2000), "");
    EXPECT_GE(Clock::now() - silentStart, 2000ms);
}

INSTANTIATE_TEST_SUITE_P(Bridges, BridgeLineSetUp,
                         testing::Values(LineSetUpCase{"eventCharacter", true, true, 16, true, 0ms},
                                         LineSetUpCase{"noEventCharacter", false, true, 1, false, 1ms},
                                         LineSetUpCase{"neither", false, false, 16, false, 16ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opened, the bridge runs its default latency timer until the line is set up: the purge before
// the set-up ends with the first status packet, one such period, not with its whole budget.
TEST_F(BridgeSerial, PurgeOfAnIdleBridgeTakesOneDefaultLatencyPeriod)
{
    plug(1);
    serial.open(path);
    const auto start = Clock::now();
    serial.purge();
    EXPECT_EQ(Clock::now() - start, 16ms);
    serial.configure();
    EXPECT_EQ(ask("a1", 18), Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
}

// An answer still crossing the line when the channel is purged reaches the host in several
// transfers (what has come at the latency tick, the rest at its carriage return): the purge drops
// them all, and the next command's answer comes alone.
TEST_F(BridgeSerial, PurgeDropsAnAnswerStillArriving)
{
    plug(1);
    connect();
    serial.write(Sim::encodeCommand("a1"));
    clock.advance(5ms); // the answer has begun to cross the line
    serial.purge();
    EXPECT_EQ(ask("a0", 14), Sim::encodeAnswer(Sim::Ack::Result, "a0", 0, "010000"));
}

TEST_F(BridgeSerial, SilentTableGivesShortReadsWithoutBlocking)
{
    plug(0);
    connect();
    const auto start = Clock::now();
    EXPECT_EQ(serial.read(6, 2000), "");
    EXPECT_EQ(Clock::now(), start);
}

// A read's time-out keeps its milliseconds whatever latency timer the bridge runs with.
struct SilentReadCase {
    unsigned latencyMs;
    std::uint32_t timeoutMs;
    std::chrono::milliseconds costs;
};

class BridgeSilentRead : public BridgeSerial, public testing::WithParamInterface<SilentReadCase> {};

TEST_P(BridgeSilentRead, SilentTableAtSpeedOneCostsTheReadBudget)
{
    plug(1);
    connect();
    serial.setLatencyTimer(GetParam().latencyMs);
    const auto start = Clock::now();
    EXPECT_EQ(serial.read(6, GetParam().timeoutMs), "");
    EXPECT_EQ(Clock::now() - start, GetParam().costs);
}

INSTANTIATE_TEST_SUITE_P(Latencies, BridgeSilentRead,
                         testing::Values(SilentReadCase{16, 2000, 2000ms}, SilentReadCase{1, 2000, 2000ms},
                                         SilentReadCase{4, 2000, 2000ms}, SilentReadCase{16, 0, 80ms},
                                         SilentReadCase{1, 0, 80ms}, SilentReadCase{3, 1000, 999ms}),
                         [](const auto& info) {
                             return "latency" + std::to_string(info.param.latencyMs) + "ms_timeout"
                                    + std::to_string(info.param.timeoutMs) + "ms";
                         });

TEST_F(BridgeSerial, WithoutSetUpTheTableDoesNotAnswer)
{
    plug(0);
    serial.open(path);
    EXPECT_EQ(ask("a1", 18), "");
}

class BridgeSerialNumber : public BridgeSerial, public testing::WithParamInterface<std::string> {};

TEST_P(BridgeSerialNumber, IsTheSetting)
{
    plug(0, 0x0105, GetParam());
    connect();
    EXPECT_EQ(serial.serialNumber(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Settings, BridgeSerialNumber, testing::Values("12345", "00042", "A123", ""),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return "Serial" + (info.param.empty() ? std::string("Empty") : info.param);
                         });

#if !defined(_WIN32)
// The table server (tabrix-sim) is built for POSIX systems only.
TEST_F(BridgeSerial, RemoteTableThroughTabrixSimServer)
{
    Sim::TableSettings settings;
    settings.speed = 0;
    const std::string endpoint = "unix:" + testing::TempDir() + "tabrix-sim-test.sock";
    Sim::TableServer server(std::make_shared<Sim::SimTable>(settings), endpoint);
    std::atomic<bool> stop{false};
    std::thread thread([&] { server.run(stop); });
    path = bus.plugRemote(name, endpoint);
    auto device = openedBridge();
    send(*device, "a1");
    std::string answer;
    for (int i = 0; i < 100000 && answer.find('\r') == std::string::npos; ++i)
        answer += payloadOf(transfer(*device));
    EXPECT_EQ(answer, Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));

    // Another program that reaches the same served table while this one has it open is told that
    // the table is in use, as a real table's driver tells it, instead of waiting for answers.
    const std::string other = bus.plugRemote(name + "-other", endpoint);
    EXPECT_EQ(codeOf([&] { bus.createDevice(other)->open(); }), USBDevice::kErrInUse);
    bus.unplug(name + "-other");
    device->close();
    stop = true;
    thread.join();
}

// Real time, counting the sleeps taken on it.
class CountingClock final : public Kalder::Utilities::Clock {
public:
    TimePoint currentTime() const override { return mSteady.currentTime(); }
    void sleep(Duration duration) override
    {
        ++mSleeps;
        mSteady.sleep(duration);
    }
    int sleeps() const { return mSleeps; }

private:
    Kalder::Utilities::SteadyClock mSteady;
    std::atomic<int> mSleeps{0};
};

// A remote table's bridge waits on its socket, as a real bridge's host waits on the bus: an idle
// transfer lasts its latency period in one wait instead of a look every millisecond, and an
// answer's carriage return ends the wait when it arrives.
TEST_F(BridgeSerial, RemoteTableBridgeWaitsOnItsSocket)
{
    CountingClock counting;
    const Kalder::Utilities::ScopedClock realTime{counting};
    Sim::TableSettings settings;
    settings.speed = 0;
    const std::string endpoint = "unix:" + testing::TempDir() + "tabrix-sim-wait.sock";
    Sim::TableServer server(std::make_shared<Sim::SimTable>(settings), endpoint);
    std::atomic<bool> stop{false};
    std::thread thread([&] { server.run(stop); });
    path = bus.plugRemote(name, endpoint);
    auto device = openedBridge();
    transfer(*device); // the first is overdue: the latency period starts afresh

    auto start = Clock::now();
    int sleeps = counting.sleeps();
    EXPECT_EQ(transfer(*device).size(), 2u);
    EXPECT_GE(Clock::now() - start, 16ms);
    EXPECT_LE(counting.sleeps() - sleeps, 1) << "the bridge looked again and again instead of waiting";

    std::vector<std::uint8_t> none;
    device->vendorRequest(6, 0x10D, 0, false, none);
    sleeps = counting.sleeps();
    send(*device, "a1");
    std::string answer;
    for (int i = 0; i < 100 && answer.find('\r') == std::string::npos; ++i)
        answer += payloadOf(transfer(*device));
    EXPECT_EQ(answer, Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
    EXPECT_LE(counting.sleeps() - sleeps, 1);

    device->close();
    bus.unplug(name);
    stop = true;
    thread.join();
}

// The bus watches a remote table's server as a cable connects a table: when the server ends, the
// table is pulled out (a departure), and when a server is back on the endpoint, the table is
// plugged in again under the same path (an arrival) and answers.
TEST_F(BridgeSerial, RemoteTableLeavesWithItsServerAndComesBackWithIt)
{
    Sim::TableSettings settings;
    settings.speed = 0;
    const std::string endpoint = "unix:" + testing::TempDir() + "tabrix-sim-watch.sock";
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> events;
    const int listener = bus.subscribe([&](const std::string& eventPath, bool arrived) {
        std::lock_guard lock(mutex);
        events.emplace_back(eventPath, arrived);
    });
    const auto eventCount = [&] {
        std::lock_guard lock(mutex);
        return events.size();
    };
    // A minute at most: the bound is only reached when the events never come.
    const auto waitForEvents = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (eventCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return eventCount() >= count;
    };
    const auto serve = [&](std::atomic<bool>& stop) {
        auto server = std::make_shared<Sim::TableServer>(std::make_shared<Sim::SimTable>(settings), endpoint);
        return std::thread([server, &stop] { server->run(stop); });
    };

    // Plugged before its server runs: not there until the server starts, then it arrives.
    path = bus.plugRemote(name, endpoint);
    std::this_thread::sleep_for(3 * Sim::SimBus::kRemoteWatchInterval);
    EXPECT_EQ(eventCount(), 0u) << "no server yet";
    const std::vector<std::string> before = bus.paths();
    EXPECT_TRUE(std::find(before.begin(), before.end(), path) == before.end()) << "no server yet";
    std::atomic<bool> stop{false};
    std::thread thread = serve(stop);
    ASSERT_TRUE(waitForEvents(1)) << "the table comes with its server";
    EXPECT_EQ(events[0], std::make_pair(path, true));
    std::this_thread::sleep_for(3 * Sim::SimBus::kRemoteWatchInterval);
    EXPECT_EQ(eventCount(), 1u) << "a served table stays";

    stop = true;
    thread.join();
    ASSERT_TRUE(waitForEvents(2)) << "the table leaves with its server";
    EXPECT_EQ(events[1], std::make_pair(path, false));
    const std::vector<std::string> present = bus.paths();
    EXPECT_TRUE(std::find(present.begin(), present.end(), path) == present.end());

    stop = false;
    thread = serve(stop);
    ASSERT_TRUE(waitForEvents(3)) << "the table comes back with a server";
    EXPECT_EQ(events[2], std::make_pair(path, true));
    auto device = openedBridge();
    send(*device, "a1");
    std::string answer;
    for (int i = 0; i < 100000 && answer.find('\r') == std::string::npos; ++i)
        answer += payloadOf(transfer(*device));
    EXPECT_EQ(answer, Sim::encodeAnswer(Sim::Ack::Result, "a1", 0, "0100010503"));
    device->close();

    bus.unsubscribe(listener);
    bus.unplug(name);
    stop = true;
    thread.join();
}
#endif

} // namespace

namespace {

using namespace TabrixTest;

TEST_F(BridgeFixture, TablesFromTheEnvironment)
{
    const std::string local = name + "-local";
    const std::string remote = name + "-remote";
    std::vector<std::string> paths;
    {
        const ScopedEnvironment tables("TABRIX_SIM", local + "=local,serial=00042,firmware=1.07,speed=0;" + remote
                                                         + "=unix:/nowhere,serial=777");
        paths = bus.plugFromEnvironment();
    }
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], Sim::SimBus::pathOf(local, Kalder::DeviceDriver::Tabrix::USB::kTableVendorId,
                                            Kalder::DeviceDriver::Tabrix::USB::kTableProductId));
    EXPECT_EQ(bus.table(local)->settings().serialNumber, "00042");
    EXPECT_EQ(bus.table(local)->runningFirmwareVersion(Clock::now()), 0x0107);
    EXPECT_EQ(codeOf([&] { bus.createDevice(paths[1])->open(); }), USBDevice::kErrNotConnected) << "nobody serves it";
    const std::vector<std::string> present = bus.paths();
    EXPECT_TRUE(std::find(present.begin(), present.end(), paths[1]) == present.end()) << "nobody serves it: not there";
    bus.unplug(local);
    bus.unplug(remote);

    // The bridge's optional set-up requests: a clone refuses the event character, a plain one the
    // latency timer too.
    for (const auto& [bridge, event, latency] :
         {std::tuple{"full", true, true}, std::tuple{"noevent", false, true}, std::tuple{"plain", false, false}}) {
        const ScopedEnvironment kind("TABRIX_SIM", local + "=local,bridge=" + bridge);
        const auto read = Sim::SimBus::readEnvironment();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].settings.bridgeKnowsEventCharacter, event) << bridge;
        EXPECT_EQ(read[0].settings.bridgeKnowsLatencyTimer, latency) << bridge;
    }

    ScopedEnvironment tables("TABRIX_SIM", "");
    for (const char* bad :
         {"x", "x=usb", "x=local,speed=fast", "x=local,colour=red", "x=local,fault=melt", "x=local,fault=nak:u1:two",
          "x=local,fault=nak:u1:1:1:6:9", "x=unix:/a,fault=nak", "x=local,schedule=3:1", "x=local,schedule=-1",
          "x=local,schedule=soon", "x=local,schedule=1e308", "x=local,schedule=inf", "x=local,schedule=1e20",
          "x=local,schedule=nan", "x=local,schedule=1:864001", "x=local,bridge=ftdi"}) {
        tables.set(bad);
        EXPECT_THROW(bus.plugFromEnvironment(), std::invalid_argument) << bad;
    }
}

TEST_F(BridgeFixture, EnvironmentTablesCarryFaultsAndSchedules)
{
    const std::string faulty = name + "-faulty";
    const std::string later = name + "-later";
    const ScopedEnvironment tables("TABRIX_SIM", faulty + "=local,speed=0,fault=unplug:u9:40,fault=status:u2:0:1:7;"
                                                     + later + "=unix:/nowhere,serial=9,schedule=0.5:2:2.5");
    const std::vector<Sim::EnvironmentTable> read = Sim::SimBus::readEnvironment();
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[0].faults.size(), 2u);
    EXPECT_EQ(read[0].faults[0].kind, Sim::FaultKind::Unplug);
    EXPECT_EQ(read[0].faults[0].letters, "u9");
    EXPECT_EQ(read[0].faults[0].after, 40u);
    EXPECT_EQ(read[0].faults[1].kind, Sim::FaultKind::BootStatus);
    EXPECT_EQ(read[0].faults[1].value, 7u);
    EXPECT_TRUE(read[0].schedule.empty());
    EXPECT_EQ(read[1].endpoint, "unix:/nowhere");
    EXPECT_EQ(read[1].schedule, (std::vector<double>{0.5, 2, 2.5}));

    // A table with a schedule is left to the program's start-up: plugFromEnvironment plugs the others.
    const std::vector<std::string> paths = bus.plugFromEnvironment();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(bus.table(faulty), nullptr);
    EXPECT_EQ(bus.table(later), nullptr);
    bus.unplug(faulty);
}

} // namespace
