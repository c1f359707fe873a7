// The replay's rule: what the updater sends must match the recording exactly and in order; the
// table's answers come back as recorded; only the number of idle reads may differ.
#include "RecordingSupport.h"
#include "usb/SerialUSB.h"
#include "usb/session/ReplayUsbDevice.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::ReplayUsbDevice;
using Kalder::DeviceDriver::Tabrix::USB::SerialUSB;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice;

namespace {

// What a call of the replay gave: the bytes of a read, or the failure's message.
std::string readFrom(UsbReplay& replay)
{
    // Reads on pipe 1 into a buffer of the largest transfer. length comes back as the number of
    // bytes received.
    std::vector<std::uint8_t> buffer(USBDevice::kMaxTransfer);
    std::uint32_t length = USBDevice::kMaxTransfer;
    try {
        replay.read(1, buffer.data(), length);
    } catch (const TabrixException& e) {
        // The "failure: " prefix keeps a failure apart from received bytes when both are compared
        // as one string.
        return std::string("failure: ") + e.what();
    }
    return std::string(buffer.begin(), buffer.begin() + length);
}

// Writes on pipe 2 and returns "ok", or the message of whatever the replay threw.
std::string writeTo(UsbReplay& replay, const std::string& data)
{
    try {
        replay.write(2, bytes(data));
    } catch (const TabrixException& e) {
        return e.what();
    }
    return "ok";
}

} // namespace

TEST(ReplayRule, SessionAsRecordedMatches)
{
    const auto replay = replayOf({opened(), vendor(3, 0x34), written(":a133\r"), idle(), answered("$a1ok"), closed()});
    replay->open();
    std::vector<std::uint8_t> none;
    replay->vendorRequest(3, 0x34, 0, false, none);
    EXPECT_EQ(writeTo(*replay, ":a133\r"), "ok");
    // The recorded idle read answers with "1`" alone, with no payload after it.
    EXPECT_EQ(readFrom(*replay), "1`");
    EXPECT_EQ(readFrom(*replay), "1`$a1ok");
    replay->close();
    EXPECT_TRUE(replay->passed());
    // The verdict counts all six recorded exchanges.
    EXPECT_EQ(replay->verdict(), "Replay matched the recording session.jsonl: 6 exchanges");
}

TEST(ReplayRule, IdleReadsMayBeFewerOrMoreThanRecorded)
{
    const auto replay = replayOf({opened(), idle(), idle(), idle(), written("A"), answered("a"), written("B"),
                                  timedOut(), answered("b"), written("C"), closed()});
    replay->open();
    // The purge stops after one idle read where the recording had three: the rest are skipped.
    EXPECT_EQ(readFrom(*replay), "1`");
    EXPECT_EQ(writeTo(*replay, "A"), "ok");
    EXPECT_EQ(readFrom(*replay), "1`a");
    // The updater waits longer than the recorded table took: the line's idle answer again.
    EXPECT_EQ(readFrom(*replay), "1`");
    EXPECT_EQ(readFrom(*replay), "1`");
    EXPECT_EQ(writeTo(*replay, "B"), "ok");
    // A bridge that sends nothing when idle answers an extra read with its time-out, as recorded.
    EXPECT_EQ(readFrom(*replay), "failure: Read timeout on pipe 1");
    EXPECT_EQ(readFrom(*replay), "1`b");
    EXPECT_EQ(readFrom(*replay), "failure: Read timeout on pipe 1");
    EXPECT_EQ(writeTo(*replay, "C"), "ok");
    replay->close();
    EXPECT_TRUE(replay->passed()) << replay->verdict();
}

TEST(ReplayRule, ChangedByteInAWriteFailsWithBothSidesAndThePositionOfTheFirstDifference)
{
    const auto replay = replayOf({opened(), written(":u20405b9\r"), answered("$u20cb"), closed()});
    replay->open();
    // Bytes are counted from zero. ":u20" fills bytes 0 to 3, so the recorded '4' and the sent '5'
    // first differ at byte 4. The dump shows both sides in hex and as text, with 0x0d as '.', and
    // the ^^ stands under that byte.
    const std::string expected =
        "Replay differs from the recording: the updater wrote 10 bytes on pipe 2 where session.jsonl line 3 has a "
        "write of 10 bytes on pipe 2 \":u20405b9\\r\"; first difference at byte 4 (recorded 10 bytes, sent 10 bytes)\n"
        "  recorded 0x0000: 3a 75 32 30 34 30 35 62 39 0d                    |:u20405b9.|\n"
        "  sent     0x0000: 3a 75 32 30 35 30 35 62 39 0d                    |:u20505b9.|\n"
        "                               ^^";
    // The message is carried by the exception that writeTo catches.
    EXPECT_EQ(writeTo(*replay, ":u20505b9\r"), expected);
    // The difference stands: every later call fails with it, close quietly, and the verdict tells it.
    EXPECT_EQ(readFrom(*replay), "failure: " + expected);
    EXPECT_EQ(writeTo(*replay, ":u20405b9\r"), expected);
    // Close does not throw even after a difference. passed() and verdict() still report it.
    EXPECT_NO_THROW(replay->close());
    EXPECT_FALSE(replay->passed());
    EXPECT_EQ(replay->verdict(), expected);
}

TEST(ReplayRule, EveryOtherDeviationFromWhatWasSentIsADifference)
{
    // Each case gives a recording, calls that depart from it, and a part of the message that must
    // appear.
    const struct {
        const char* name;
        std::vector<UsbExchange> recorded;
        std::function<void(UsbReplay&)> run;
        std::string message;
    } cases[] = {
        {"a longer write",
         {opened(), written("abc")},
         [](UsbReplay& r) { r.write(2, bytes("abcd")); },
         "first difference at byte 3 (recorded 3 bytes, sent 4 bytes)"},
        {"another vendor request",
         {opened(), vendor(3, 0x34)},
         [](UsbReplay& r) {
             std::vector<std::uint8_t> none;
             // Same request number, but the value is 0x001a where 0x0034 was recorded.
             r.vendorRequest(3, 0x1a, 0, false, none);
         },
         "the updater made a vendor request 3 value 0x001a index 0 out where session.jsonl line 3 has a vendor "
         "request 3 value 0x0034 index 0 out"},
        {"a write in place of a vendor request",
         {opened(), vendor(0, 0)},
         [](UsbReplay& r) { r.write(2, bytes("x")); },
         "the updater made a write of 1 byte on pipe 2 \"x\" where session.jsonl line 3 has a vendor request 0 "
         "value 0x0000 index 0 out"},
        {"a command before the table's answer was read",
         {opened(), written("A"), idle(), answered("a"), written("B")},
         [](UsbReplay& r) {
             r.write(2, bytes("A"));
             // The recording has an idle read and the answer "a" between the two writes. An idle
             // read may be passed over, an answer may not, so the second write is a difference.
             r.write(2, bytes("B"));
         },
         "the updater made a write of 1 byte on pipe 2 \"B\" while the table's answer was still to be read; "
         "session.jsonl line 5: read on pipe 1 receiving 3 bytes \"1`a\""},
        {"a write after the end",
         {opened()},
         [](UsbReplay& r) { r.write(2, bytes("A")); },
         "the updater made a write of 1 byte on pipe 2 \"A\" after the end of the recording session.jsonl"},
        {"a read on another pipe",
         {opened(), answered("a")},
         [](UsbReplay& r) {
             std::uint8_t buffer[64];
             std::uint32_t length = sizeof buffer;
             // The read is on pipe 3, but the recorded read is on pipe 1.
             r.read(3, buffer, length);
         },
         "the updater read on pipe 3 where session.jsonl line 3 has a read on pipe 1 receiving 3 bytes \"1`a\""},
        {"a read with no idle answer in the recording",
         {opened(), written("A")},
         [](UsbReplay& r) {
             std::uint8_t buffer[64];
             std::uint32_t length = sizeof buffer;
             // A read where a write was recorded. It can only be answered from an idle read, and
             // this recording has none.
             r.read(1, buffer, length);
         },
         "the updater read again where session.jsonl line 3 has a write of 1 byte on pipe 2 \"A\", and the "
         "recording holds no idle read to answer it with"},
    };
    for (const auto& c : cases) {
        const auto replay = replayOf(c.recorded);
        replay->open();
        try {
            c.run(*replay);
            ADD_FAILURE() << c.name << ": no difference reported";
        } catch (const TabrixException& e) {
            // Every deviation throws kErrDiffers. Then the replay no longer passes.
            EXPECT_EQ(static_cast<std::uint32_t>(e.code()), UsbReplay::kErrDiffers) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ":\n" << e.what();
        }
        EXPECT_FALSE(replay->passed()) << c.name;
    }
}

TEST(ReplayRule, RecordedAnswersAndFailuresAreGivenBack)
{
    UsbExchange latency = vendor(10, 0);
    latency.deviceToHost = true;
    latency.length = 1;
    latency.data = {0x10};
    // The first recorded open failed. Replaying it throws the recorded code and message, and the
    // second recorded open then succeeds.
    const auto replay =
        replayOf({failing(opened(), 0x5001003, "Device already open by other process: busy"), opened(), latency,
                  serial("12345"), failing(written("A"), 0x5001007, "Write transfer not complete"), closed()});
    try {
        replay->open();
        ADD_FAILURE() << "the recorded failure of open was not replayed";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), 0x5001003);
        EXPECT_EQ(std::string(e.what()), "Device already open by other process: busy");
    }
    replay->open();
    std::vector<std::uint8_t> buffer(1);
    // The recorded device-to-host data (0x10) is copied into the caller's buffer.
    replay->vendorRequest(10, 0, 0, true, buffer);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>{0x10});
    EXPECT_EQ(replay->serialNumber(), "12345");
    // A recorded failure is given back as that failure. It is not a difference, so the replay
    // still passes at the end.
    EXPECT_EQ(writeTo(*replay, "A"), "Write transfer not complete");
    replay->close();
    EXPECT_TRUE(replay->passed()) << replay->verdict();
}

TEST(ReplayRule, UpdaterThatStopsEarlyLeavesTheRestNamed)
{
    const auto replay = replayOf({opened(), written("A"), answered("a"), idle(), written("B"), closed()});
    replay->open();
    EXPECT_EQ(writeTo(*replay, "A"), "ok");
    EXPECT_EQ(readFrom(*replay), "1`a");
    EXPECT_TRUE(replay->difference().empty());
    EXPECT_FALSE(replay->complete());
    EXPECT_EQ(replay->verdict(), "Replay differs from the recording: the updater stopped with 2 recorded exchanges "
                                 "still to come; next, session.jsonl line 6: write of 1 byte on pipe 2 \"B\"");
}

TEST(ReplayRule, SessionsWithOtherTablesInTheRecordingAreLeftOut)
{
    // The session on the path ending "#2-1" belongs to another table. This replay passes over it
    // and goes on with the next session of its own table.
    const auto replay = replayOf({opened(), written("A"), closed(), opened("usb#vid_7ab1&pid_f1a5#2-1"),
                                  written("other"), closed(), opened(), written("B"), closed()});
    replay->open();
    EXPECT_EQ(writeTo(*replay, "A"), "ok");
    replay->close();
    replay->open();
    EXPECT_EQ(writeTo(*replay, "B"), "ok");
    replay->close();
    EXPECT_TRUE(replay->passed()) << replay->verdict();
}

TEST(ReplayRule, SpeedFactorReplaysRecordedDurationsOnTheActiveClock)
{
    Kalder::Utilities::VirtualClock clock;
    const Kalder::Utilities::ScopedClock scope(clock);
    UsbExchange slow = answered("a");
    slow.tookUs = 40000;
    const auto replay = replayOf({opened(), slow, slow});
    replay->open();
    // With the default speed, the replay does not wait: the first 40 ms read moves the virtual
    // clock by 0 ms.
    const auto start = Kalder::Utilities::Clock::now();
    readFrom(*replay);
    EXPECT_EQ(Kalder::Utilities::Clock::now() - start, std::chrono::milliseconds(0));
    // At speed 0.5 the recorded 40 ms take 40 ms × 0.5 = 20 ms on the active clock.
    replay->setSpeed(0.5);
    readFrom(*replay);
    EXPECT_EQ(Kalder::Utilities::Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(ReplayRule, ChannelOverAPluggedReplayRunsTheRecordedSession)
{
    // Two idle reads and these seven vendor requests are what the recording expects purge and
    // configure to make. passed() at the end confirms the channel made exactly these calls.
    const auto replay =
        replayOf({opened(), idle(), idle(), vendor(0, 0), vendor(0, 1), vendor(0, 2), vendor(3, 0x34), vendor(4, 8),
                  vendor(6, 0x10D), vendor(9, 16), written(":a133\r"), answered(":$a1ok\r"), closed()});
    // The returned path is built from "replay#vid_7ab1&pid_f1a5#" and the name. SerialUSB opens it
    // like a device path.
    const std::string path = ReplayUsbDevice::plug("rule", replay);
    EXPECT_EQ(path, "replay#vid_7ab1&pid_f1a5#rule");
    {
        SerialUSB channel;
        channel.open(path);
        channel.purge();
        channel.configure();
        channel.write(":a133\r");
        // Asks for 7 bytes within 100, and gets the recorded payload without the "1`" that the
        // replay's reads carry in front.
        EXPECT_EQ(channel.read(7, 100), ":$a1ok\r");
    }
    ReplayUsbDevice::unplug("rule");
    EXPECT_TRUE(replay->passed()) << replay->verdict();
    // Unplugged, the path opens no more.
    SerialUSB channel;
    // After unplug, no replay serves the path, so open throws.
    EXPECT_THROW(channel.open(path), TabrixException);
}

TEST(ReplayRule, ReplayNamesArePathPieces)
{
    const auto replay = replayOf({});
    // A name with upper-case letters is refused, and so is one with '#', the character that
    // separates the pieces of a path.
    EXPECT_THROW(ReplayUsbDevice::plug("Upper", replay), std::invalid_argument);
    EXPECT_THROW(ReplayUsbDevice::plug("a#b", replay), std::invalid_argument);
    ReplayUsbDevice::plug("twice", replay);
    // A name already plugged is refused. The unplug after it leaves the name free for other tests.
    EXPECT_THROW(ReplayUsbDevice::plug("twice", replay), std::invalid_argument);
    ReplayUsbDevice::unplug("twice");
}

namespace {

// Reading sessions: the programs read a table at different times, and a recording of one serves
// the other. Here a session's writes that begin with "?" only read.
const UsbReplay::ReadingWrite kQuestionsRead = [](const std::vector<std::uint8_t>& written) {
    // The empty check comes before front(), which must not be called on an empty vector.
    return !written.empty() && written.front() == '?';
};

std::vector<UsbExchange> readingSession()
{
    // Eight exchanges, and its only write is "?v".
    return {opened(), idle(), vendor(3, 0x34), written("?v"), idle(), answered("v105"), serial("12345"), closed()};
}
std::vector<UsbExchange> writingSession()
{
    // Ten exchanges with no serial-number request. Its writes "E4" and "W4" make it a writing
    // session.
    return {opened(),      idle(),         vendor(3, 0x34), written("?v"),  answered("v105"),
            written("E4"), answered("e4"), written("W4"),   answered("w4"), closed()};
}
// Joins the sessions in order into one recording.
std::vector<UsbExchange> sessions(std::initializer_list<std::vector<UsbExchange>> parts)
{
    std::vector<UsbExchange> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the updater makes of a table, as a text of what it was given.
std::string readTheTable(UsbReplay& replay)
{
    // Makes the calls of readingSession in the same order. It keeps reading past idle answers
    // until the real answer comes, and appends the serial number.
    try {
        replay.open();
        std::vector<std::uint8_t> none;
        readFrom(replay);
        replay.vendorRequest(3, 0x34, 0, false, none);
        replay.write(2, bytes("?v"));
        std::string answer = readFrom(replay);
        while (answer == "1`")
            answer = readFrom(replay);
        answer += " " + replay.serialNumber();
        replay.close();
        return answer;
    } catch (const TabrixException& e) {
        replay.close();
        return e.what();
    }
}
// Makes writingSession's calls. The sector picks the "E" and "W" commands, so "4" matches the
// recording and any other sector differs.
std::string writeTheTable(UsbReplay& replay, const std::string& sector = "4")
{
    try {
        replay.open();
        std::vector<std::uint8_t> none;
        replay.vendorRequest(3, 0x34, 0, false, none);
        std::string answers;
        for (const std::string& command : {std::string("?v"), "E" + sector, "W" + sector}) {
            replay.write(2, bytes(command));
            std::string answer = readFrom(replay);
            while (answer == "1`")
                answer = readFrom(replay);
            answers += answer + " ";
        }
        replay.close();
        return answers;
    } catch (const TabrixException& e) {
        replay.close();
        return e.what();
    }
}

} // namespace

TEST(ReplayRule, ReadingSessionsMayBePassedOverOrMadeOnceMore)
{
    // The window's recording (read at arrival, read at the update's start, write, read back)
    // replayed by the command line, which reads only at the start.
    {
        const auto replay =
            replayOf(sessions({readingSession(), readingSession(), writingSession(), readingSession()}));
        // A session whose writes all satisfy this test counts as a reading session. It may be
        // passed over or made again.
        replay->setReadingWrites(kQuestionsRead);
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        // The second recorded reading session is passed over, and the writing session is matched
        // instead.
        EXPECT_EQ(writeTheTable(*replay), "1`v105 1`e4 1`w4 ");
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        EXPECT_TRUE(replay->passed()) << replay->verdict();
    }
    // The command line's recording replayed by the window, which reads at arrival too and, here,
    // once more after the update.
    {
        const auto replay = replayOf(sessions({readingSession(), writingSession(), readingSession()}));
        replay->setReadingWrites(kQuestionsRead);
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        // The recording holds only one reading session before the write. The second reading is
        // served by making that session once more.
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        EXPECT_EQ(writeTheTable(*replay), "1`v105 1`e4 1`w4 ");
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
        EXPECT_TRUE(replay->passed()) << replay->verdict();
    }
    // A recording that ends with reading sessions the updater does not make is complete.
    {
        // The recording ends with two reading sessions that the updater never makes, and it still
        // passes.
        const auto replay = replayOf(sessions({writingSession(), readingSession(), readingSession()}));
        replay->setReadingWrites(kQuestionsRead);
        EXPECT_EQ(writeTheTable(*replay), "1`v105 1`e4 1`w4 ");
        EXPECT_TRUE(replay->passed()) << replay->verdict();
    }
}

TEST(ReplayRule, WritingSessionsAreNeitherPassedOverNorMadeAgain)
{
    const struct {
        const char* name;
        std::function<void(UsbReplay&)> run;
        std::string verdict;
    } cases[] = {
        {"a write to another sector",
         [](UsbReplay& r) {
             readTheTable(r);
             writeTheTable(r, "5");
         },
         "the updater wrote 2 bytes on pipe 2 where session.jsonl line 15 has a write of 2 bytes on pipe 2 \"E4\""},
        {"the write left out",
         [](UsbReplay& r) {
             readTheTable(r);
             readTheTable(r);
         },
         "the updater stopped with 9 recorded exchanges still to come; next, session.jsonl line 10: open"},
        {"the write made twice",
         [](UsbReplay& r) {
             readTheTable(r);
             writeTheTable(r);
             writeTheTable(r);
         },
         "the updater made a open after the end of the recording session.jsonl"},
        {"a reading session where the table's answer is still to be read",
         [](UsbReplay& r) {
             readTheTable(r);
             r.open();
             std::vector<std::uint8_t> none;
             r.vendorRequest(3, 0x34, 0, false, none);
             r.write(2, bytes("?v"));
             readTheTable(r);
         },
         "the updater made a open while the table's answer was still to be read; session.jsonl line 14: read on "
         "pipe 1 receiving 6 bytes \"1`v105\""},
    };
    for (const auto& c : cases) {
        // Every case plays the same recording: one reading session followed by one writing
        // session.
        const auto replay = replayOf(sessions({readingSession(), writingSession()}));
        replay->setReadingWrites(kQuestionsRead);
        c.run(*replay);
        EXPECT_FALSE(replay->passed()) << c.name;
        EXPECT_NE(replay->verdict().find(c.verdict), std::string::npos) << c.name << ":\n" << replay->verdict();
    }
}

TEST(ReplayRule, WithoutKnowingWhatReadsEverySessionCounts)
{
    const auto replay = replayOf(sessions({readingSession(), readingSession(), writingSession()}));
    EXPECT_EQ(readTheTable(*replay), "1`v105 12345");
    EXPECT_NE(writeTheTable(*replay).find("the updater made a write of 2 bytes on pipe 2 \"E4\" where session.jsonl "
                                          "line 16 has a serial-number request"),
              std::string::npos);
    EXPECT_FALSE(replay->passed());
}
