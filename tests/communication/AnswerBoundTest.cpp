// A line that never stops sending must not keep one command reading for ever: every read attempt
// of an answer ends after the longest possible frame plus some slack, and after a bounded time,
// with the attempt's own error. Played on a scripted bridge with virtual time.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableCommunication.h"
#include "support/ScriptedUsbDevice.h"

#include <gtest/gtest.h>

namespace TabrixTest {
namespace {

using namespace Kalder::DeviceDriver::Tabrix::Communication;
using Kalder::DeviceDriver::Tabrix::USB::SerialUSB;

class LineProbe : public VelaTableCommunication {
public:
    using VelaTableCommunication::readAnswer;
    using VelaTableCommunication::VelaTableCommunication;
};

// Far more transfers than any bounded reader takes; the script is never played to its end.
constexpr int kStreamLength = 20000;

class AnswerBoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device->allowCloseAnytime().allowUnplayedSteps().expectOpen();
        serial->open("fake#bound");
        start = clock.currentTime();
    }

    /// The bridge hands out the lead at once, then kStreamLength times the repeated character, one
    /// per transfer, each after idlePackets status packets of 16 ms (a bridge sends one per latency
    /// period while it holds nothing).
    void stream(const std::string& lead, char repeated, int idlePackets = 0, int length = kStreamLength)
    {
        for (char c : lead)
            device->expectRead(bridgeTransfer(std::string(1, c)));
        for (int i = 0; i < length; ++i) {
            for (int idle = 0; idle < idlePackets; ++idle)
                device->expectRead(TabrixTest::statusPacket()).takes(std::chrono::milliseconds(16));
            device->expectRead(bridgeTransfer(std::string(1, repeated)));
        }
    }

    std::size_t charactersRead() const { return kStreamLength - device->stepsLeft(); }
    long long elapsedMs() const { return msSince(start, clock.currentTime()); }

    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scopedClock{clock};
    std::shared_ptr<ScriptedUsbDevice> device = std::make_shared<ScriptedUsbDevice>();
    ScopedDeviceScheme scheme{"fake", device};
    std::shared_ptr<SerialUSB> serial = std::make_shared<SerialUSB>();
    LineProbe line{serial, std::make_shared<Properties>(nullptr, "AnswerBoundTest")};
    Kalder::Utilities::Clock::TimePoint start;
};

// Once 200 000 reads went by against a 2000 ms time-out while the controller's lock was held.
struct StreamCase {
    const char* name;
    std::string lead;
    char repeated;
    std::uint32_t expectedLength;
    std::string message;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

class StreamingLine : public AnswerBoundTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamingLine, EndsTheAttemptAfterTheLongestFramePlusSlack)
{
    const StreamCase& c = GetParam();
    stream(c.lead, c.repeated);
    VelaTableComCommand command('a', '1', c.expectedLength);
    expectTabrixError([&] { line.readAnswer(command); }, 0x5002013, c.message);
    const std::size_t longest = 8 + c.expectedLength;
    EXPECT_LE(charactersRead(), longest + VelaTableCommunication::kAnswerSlack);
    EXPECT_GE(charactersRead(), longest);
}

TEST_P(StreamingLine, WholeExchangeEndsInUnknownAcknowledge)
{
    const StreamCase& c = GetParam();
    device->expectWriteMatching([](const auto&) { return true; }, "the command");
    stream(c.lead, c.repeated);
    VelaTableComCommand command('a', '1', c.expectedLength);
    expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
    EXPECT_LE(charactersRead(),
              VelaTableCommunication::kReadAttempts * (8 + c.expectedLength + VelaTableCommunication::kAnswerSlack));
}

INSTANTIATE_TEST_SUITE_P(Lines, StreamingLine,
                         ::testing::Values(StreamCase{"NoStartCharacter", "", 'z', 10, "Missing ':'"},
                                           StreamCase{"NoCarriageReturnAfterAnAnswer", ":!a1", 'z', 0, "Missing CR"},
                                           StreamCase{"NoCarriageReturnAfterResultData", ":$a10", '7', 10,
                                                      "Missing CR"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A character now and then, each just within the read time-out (118 status packets of 16 ms),
// used to keep an attempt alive for as long as characters came.
constexpr int kIdleBetween = 118;
constexpr int kTrickleLength = 200;

struct TrickleCase {
    const char* name;
    std::string lead;
    std::string message;
};

void PrintTo(const TrickleCase& c, std::ostream* out)
{
    *out << c.name;
}

class TricklingLine : public AnswerBoundTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(TricklingLine, EndsTheAttemptWithinItsTime)
{
    stream(GetParam().lead, 'z', kIdleBetween, kTrickleLength);
    VelaTableComCommand command('a', '1', 0);
    expectTabrixError([&] { line.readAnswer(command); }, 0x5002013, GetParam().message);
    // The stage's time-out, and the character under way when it ran out.
    EXPECT_LE(elapsedMs(), 2000 + 1900);
    EXPECT_EQ(command.readTimeout, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Lines, TricklingLine,
                         ::testing::Values(TrickleCase{"SearchingTheStart", "zzzzzzz", "Missing ':'"},
                                           TrickleCase{"WaitingForTheCarriageReturn", ":!a1zzz", "Missing CR"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnswerBoundTest, TricklingLineEndsTheWholeExchange)
{
    device->expectWriteMatching([](const auto&) { return true; }, "the command");
    stream("zzzzzzz", 'z', kIdleBetween, kTrickleLength);
    VelaTableComCommand command('a', '1', 10);
    expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
    // The first attempt takes its time; the later ones only what is left of it.
    EXPECT_LE(elapsedMs(), 2000 + 5 * 1900);
    EXPECT_EQ(command.readTimeout, 2000u);
}

// A well-formed answer that arrives slowly, character by character, within the time-outs is
// still read: the bounds leave every answer of the protocol its time.
TEST_F(AnswerBoundTest, SlowButCompleteAnswerIsStillRead)
{
    const std::string answer = frame(":$a10" + std::string("0100010703"));
    for (char c : answer) {
        for (int idle = 0; idle < 9; ++idle)
            device->expectRead(TabrixTest::statusPacket()).takes(std::chrono::milliseconds(16));
        device->expectRead(bridgeTransfer(std::string(1, c)));
    }
    VelaTableComCommand command('a', '1', 10);
    line.readAnswer(command);
    EXPECT_EQ(command.acknowledge, Acknowledge::Result);
    EXPECT_EQ(command.responseString(), "0100010703");
}

} // namespace
} // namespace TabrixTest
