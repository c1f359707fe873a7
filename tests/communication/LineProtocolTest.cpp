// The line protocol against a scripted table: frames on the wire, answers as they arrive (stray,
// split, faulty), the read attempts within one time budget, and whole-command retries.
#include "CommunicationTestSupport.h"
#include "communication/VelaTableCommunication.h"

#include <gtest/gtest.h>

namespace TabrixTest {
namespace {

using namespace Kalder::DeviceDriver::Tabrix::Communication;

// Exposes one read attempt, so that each frame check shows its own error.
class LineProbe : public VelaTableCommunication {
public:
    using VelaTableCommunication::readAnswer;
    using VelaTableCommunication::VelaTableCommunication;
};

// Fixture whose `line` probe is built over the serial channel and property store of
// ScriptedChannelTest, so every test below talks to the same scripted table through one
// communication object.
class LineProtocolTest : public ScriptedChannelTest {
protected:
    // Constructed from the fixture's serial and store; being a LineProbe, it also lets tests call
    // readAnswer for a single read attempt without execute's retries.
    LineProbe line{serial, store};
};

// Ten data characters, matching the expected length of 10 that the tests give every 'a','1'
// command.
const std::string kA1Data = "0100010703";
// A result answer: start ':' and '$', the echoed "a1", error digit '0', then the data; frame()
// adds the checksum and carriage return, as the bad-checksum cases that spell out "00\r" by hand
// show.
const std::string kA1Answer = frame(":$a10" + kA1Data);

// ---------------------------------------------------------------------------------------------
// Frames on the wire

struct FrameCase {
    // First command letter.
    char code1;
    // Second command letter; a space marks a one-letter command, which the wire text and the test
    // name then leave out.
    char code2;
    // Data characters appended after the command letters.
    std::string request;
    // Expected bytes on the wire: ';', letters, data, two lower-case checksum digits, CR.
    std::string wire;
};

class CommandFrameTest : public LineProtocolTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CommandFrameTest, GoesOutAsFrameWithLowerCaseChecksum)
{
    const FrameCase& c = GetParam();
    VelaTableComCommand command(c.code1, c.code2, 0);
    command.setRequestData(c.request);
    // Strips ';' and the trailing checksum and CR, e.g. ";u044b8\r" (8 characters) gives substr(1,
    // 4) = "u044".
    const std::string body = c.wire.substr(1, c.wire.size() - 4);
    // The reply echoes only the command letters (one for "r", two for "u0") with error digit '0',
    // so execute gets a valid result and returns after exactly one write.
    table->reply(frame(":$" + body.substr(0, c.code2 == ' ' ? 1 : 2) + "0"));

    line.execute(command);

    ASSERT_EQ(table->writes().size(), 1u);
    EXPECT_EQ(table->writes()[0], c.wire);
    // The static buildFrame must give the same bytes without a channel, so frame building can be
    // checked apart from sending.
    EXPECT_EQ(VelaTableCommunication::buildFrame(command), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Examples, CommandFrameTest,
                         ::testing::Values(FrameCase{'r', ' ', "", ";r53\r"}, FrameCase{'a', '0', "", ";a034\r"},
                                           FrameCase{'u', '0', "44", ";u044b8\r"},
                                           FrameCase{'u', '7', "0800009fff", ";u70800009fff86\r"},
                                           FrameCase{'u', 'A', "583920", ";uA583920d4\r"}),
                         [](const auto& info) {
                             // Test names come from the codes, e.g. "r" or "u7", because the space
                             // of a one-letter command is skipped.
                             std::string name(1, info.param.code1);
                             if (info.param.code2 != ' ')
                                 name += info.param.code2;
                             return name;
                         });

TEST(ChecksumTest, MakesTheSumOfTextAndDigitsZero)
{
    // The checksum is the value that brings the byte sum to zero modulo 256: ';' 0x3B + 'r' 0x72 =
    // 0xAD, and 0x100 - 0xAD = 0x53; the empty text gives "00" and a single 0x01 gives "ff".
    EXPECT_EQ(VelaTableCommunication::checksumOf(";r"), "53");
    EXPECT_EQ(VelaTableCommunication::checksumOf(""), "00");
    EXPECT_EQ(VelaTableCommunication::checksumOf(std::string(1, '\x01')), "ff");
}

// ---------------------------------------------------------------------------------------------
// Answers that are accepted, as they come off the line

struct AnswerCase {
    const char* name;
    char code1;
    char code2;
    // Number of data characters the command waits for after the error digit.
    std::uint32_t expectedLength;
    // Scripted pieces of input; the number beside a piece is how many idle 16 ms status packets
    // pass before it arrives (280 of them are 4480 ms).
    ScriptedTable::Reply reply;
    // Expected kind of answer: '$' gives Result, '!' gives Accepted.
    Acknowledge acknowledge;
    std::uint8_t errorCode;
    std::string response;
};

class AnswerTest : public LineProtocolTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, StoresKindErrorDigitAndDataCharacters)
{
    const AnswerCase& c = GetParam();
    VelaTableComCommand command(c.code1, c.code2, c.expectedLength);
    table->reply(c.reply);

    line.execute(command);

    EXPECT_EQ(command.acknowledge, c.acknowledge);
    EXPECT_EQ(command.errorCode, c.errorCode);
    EXPECT_EQ(command.responseString(), c.response);
    EXPECT_EQ(table->writes().size(), 1u) << "the command must be sent once";
    EXPECT_FALSE(table->pendingInput()) << "the whole answer must be read";
    // Without setReadTimeout or setResultTimeout both budgets stay at 2000 ms, and execute must
    // not change them.
    EXPECT_EQ(command.readTimeout, 2000u);
    EXPECT_EQ(command.resultTimeout, 2000u);
}

// Error digits run in base 36 in either case ('3' is 3, 'b' and 'B' are 11, 'z' is 35). Bytes
// before ':' are skipped. A bad checksum, wrong echo or malformed frame only costs one of the five
// read attempts and is never resent. After an accepted frame a second one without an error digit
// leaves errorCode at 0xFF.
const AnswerCase kAnswers[] = {
    {"ResultWithData", 'a', '1', 10, {{kA1Answer}}, Acknowledge::Result, 0, kA1Data},
    {"DataNotDecoded", 'y', '3', 4, {{frame(":$y3001a7")}}, Acknowledge::Result, 0, "01a7"},
    {"ErrorDigitNoData", 'r', ' ', 0, {{frame(":$r3")}}, Acknowledge::Result, 3, ""},
    {"LowerLetterDigit", 'r', ' ', 0, {{frame(":$rb")}}, Acknowledge::Result, 11, ""},
    {"UpperLetterDigit", 'r', ' ', 0, {{frame(":$rB")}}, Acknowledge::Result, 11, ""},
    {"LastLetterDigit", 'r', ' ', 0, {{frame(":$rz")}}, Acknowledge::Result, 35, ""},
    {"UpperCaseChecksum", 'r', ' ', 0, {{":$rbCE\r"}}, Acknowledge::Result, 11, ""},
    {"StrayBytesFirst", 'a', '1', 10, {{std::string("\0zz;\r", 5)}, {kA1Answer}}, Acknowledge::Result, 0, kA1Data},
    {"SplitAnswer",
     'a',
     '1',
     10,
     {{kA1Answer.substr(0, 4)}, {kA1Answer.substr(4, 1), 3}, {kA1Answer.substr(5, 7), 2}, {kA1Answer.substr(12), 1}},
     Acknowledge::Result,
     0,
     kA1Data},
    {"BadChecksumThenGood", 'a', '1', 10, {{":$a10" + kA1Data + "00\r"}, {kA1Answer}}, Acknowledge::Result, 0, kA1Data},
    {"WrongEchoThenGood", 'a', '1', 10, {{frame(":$a20")}, {kA1Answer}}, Acknowledge::Result, 0, kA1Data},
    {"FourBadThenGood",
     'r',
     ' ',
     0,
     {{frame(":xr0")}, {frame(":$s0")}, {frame(":$r-")}, {":$r0zz\r"}, {frame(":$r0")}},
     Acknowledge::Result,
     0,
     ""},
    {"AcceptedThenResult", 'a', '1', 10, {{frame(":!a1")}, {kA1Answer, 40}}, Acknowledge::Result, 0, kA1Data},
    {"AcceptedThenShortest", 'a', '1', 10, {{frame(":!a1")}, {frame(":!a1")}}, Acknowledge::Accepted, 0xFF, ""},
    // A frame with fewer data characters than expected yields only those; its checksum and
    // carriage return are no data.
    {"FewerDataCharacters", 'a', '1', 10, {{frame(":!a1")}, {frame(":!a100100")}}, Acknowledge::Accepted, 0, "0100"},
    // A table may refuse a command with its status alone, without the data field: the carriage
    // return ends the frame (data are hex digits, never a CR), instead of a read time-out.
    {"StatusWithoutDataField", 'a', '1', 10, {{frame(":$a16")}}, Acknowledge::Result, 6, ""},
    {"StatusWithoutDataFieldInPieces",
     'u',
     '3',
     6,
     {{":$u"}, {"36", 2}, {frame(":$u36").substr(5), 3}},
     Acknowledge::Result,
     6,
     ""},
};

// Names each instance after its case, so a failing answer shows by name.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineProtocolTest, ShortestAnswerLeavesErrorCodeAndDataAlone)
{
    VelaTableComCommand command('a', '1', 10);
    // Presets a data character to show that an answer with no error digit and no data neither
    // clears nor overwrites responseData.
    command.responseData = {'x'};
    table->reply(frame(":!a1"));
    table->reply(frame(":!a1"));
    line.execute(command);
    EXPECT_EQ(command.errorCode, 0xFF);
    EXPECT_EQ(command.responseString(), "x");
}

// ---------------------------------------------------------------------------------------------
// The checks of one read attempt and their messages

struct AttemptCase {
    const char* name;
    char code1;
    char code2;
    std::uint32_t expectedLength;
    // Input placed on the line directly, since readAnswer writes nothing to answer to.
    ScriptedTable::Reply input;
    // Expected error code of the exception.
    std::uint32_t code;
    std::string message;
};

class ReadAttemptTest : public LineProtocolTest, public ::testing::WithParamInterface<AttemptCase> {};

// readAnswer makes one attempt without the retry loop of execute, so each malformed input surfaces
// with its own code and text instead of the final "Unknown acknowledge".
TEST_P(ReadAttemptTest, FailsWithItsOwnError)
{
    const AttemptCase& c = GetParam();
    VelaTableComCommand command(c.code1, c.code2, c.expectedLength);
    table->queue(c.input);
    expectTabrixError([&] { line.readAnswer(command); }, c.code, c.message);
    // A failed attempt leaves acknowledge Invalid and errorCode 0xFF, so nothing partial from a
    // bad frame reaches the command.
    EXPECT_EQ(command.acknowledge, Acknowledge::Invalid);
    EXPECT_EQ(command.errorCode, 0xFF);
}

// 0x5002002 is a read time-out, 0x5002013 a framing error and 0x5002014 a checksum error. ":$r"
// alone and six of ten data characters without CR never complete a frame, so they time out; a
// checksum that is not hex counts as a checksum error.
const AttemptCase kAttempts[] = {
    {"NothingAtAll", 'r', ' ', 0, {}, 0x5002002, "Read timeout"},
    {"HalfAWindow", 'r', ' ', 0, {{":$r"}}, 0x5002002, "Read timeout"},
    {"NoStartCharacter", 'r', ' ', 0, {{"zzzzzzz"}}, 0x5002013, "Missing ':'"},
    {"NoAcknowledge", 'r', ' ', 0, {{frame(":xr0")}}, 0x5002013, "No valid acknowledge"},
    {"WrongFirstEcho", 'a', '1', 0, {{frame(":$b10")}}, 0x5002013, "Not matching acknowledge"},
    {"WrongSecondEcho", 'a', '1', 0, {{frame(":$a20")}}, 0x5002013, "Not matching acknowledge"},
    {"NoCarriageReturn", 'r', ' ', 0, {{":!r0xxy"}}, 0x5002013, "Missing CR"},
    {"WrongChecksum", 'r', ' ', 0, {{":$r011\r"}}, 0x5002014, "Checksum not valid"},
    {"ChecksumNotHex", 'r', ' ', 0, {{":$r0zz\r"}}, 0x5002014, "Checksum not valid"},
    {"ResultDataMissing", 'a', '1', 10, {{":$a10" + kA1Data.substr(0, 6)}}, 0x5002002, "Read timeout"},
    {"MinusAsErrorDigit", 'r', ' ', 0, {{frame(":$r-")}}, 0x5002013, "Invalid error byte (-)"},
};

INSTANTIATE_TEST_SUITE_P(Frames, ReadAttemptTest, ::testing::ValuesIn(kAttempts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures that reach the caller

TEST_F(LineProtocolTest, FiveBadFramesEndInUnknownAcknowledgeWithoutResending)
{
    VelaTableComCommand command('a', '1', 10);
    const std::string bad = ":$a10" + kA1Data + "00\r";
    // Five frames with checksum "00" use up all five attempts; the good sixth frame stays queued.
    table->reply({{bad}, {bad}, {bad}, {bad}, {bad}, {kA1Answer}});

    // Five failed attempts in one round end in 0x5002012, not in the error of the last frame.
    expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
    // With the default retries the command goes out once; retries counts sends, as the next test
    // makes two writes with retries = 2.
    EXPECT_EQ(table->writes().size(), 1u);
    EXPECT_TRUE(table->pendingInput()) << "a sixth frame must not be read";
    EXPECT_EQ(command.acknowledge, Acknowledge::Invalid);
}

TEST_F(LineProtocolTest, RetriesResendTheWholeCommandAfterFiveBadFrames)
{
    VelaTableComCommand command('a', '1', 10);
    command.retries = 2;
    const std::string bad = frame(":$a20");
    // Five wrong echoes use up the first round, so the good answer is only read after the resend.
    table->reply({{bad}, {bad}, {bad}, {bad}, {bad}});
    table->reply(kA1Answer);

    line.execute(command);

    ASSERT_EQ(table->writes().size(), 2u);
    EXPECT_EQ(table->writes()[1], table->writes()[0]);
    // The default delay before a resend is 500 ms of virtual time.
    EXPECT_EQ(msSince(table->writeTimes()[0], table->writeTimes()[1]), 500);
    EXPECT_EQ(command.responseString(), kA1Data);
}

TEST_F(LineProtocolTest, RejectedCommandIsNak)
{
    VelaTableComCommand command('a', '1', 10);
    // '&' marks a refused command; it is reported as NAK with the acknowledge set to Rejected.
    table->reply(frame(":&a1"));
    expectTabrixError([&] { line.execute(command); }, 0x5002011, "Invalid command (NAK)");
    EXPECT_EQ(command.acknowledge, Acknowledge::Rejected);
}

TEST_F(LineProtocolTest, BusyTableGetsTheCommandAsOftenAsRetriesSay)
{
    VelaTableComCommand command('a', '1', 10);
    command.retries = 3;
    // Every write gets a busy answer ('#'), however often the command is sent.
    table->setResponder([](const std::string&) { return ScriptedTable::Reply{{frame(":#a1")}}; });

    expectTabrixError([&] { line.execute(command); }, 0x5002010, "Device busy");

    // Three sends for retries = 3, each 500 ms after the last, and retries is counted down to
    // zero.
    ASSERT_EQ(table->writes().size(), 3u);
    EXPECT_EQ(msSince(table->writeTimes()[0], table->writeTimes()[1]), 500);
    EXPECT_EQ(msSince(table->writeTimes()[1], table->writeTimes()[2]), 500);
    EXPECT_EQ(command.retries, 0);
}

TEST_F(LineProtocolTest, BusyOnceThenAnswered)
{
    VelaTableComCommand command('a', '1', 10);
    command.retries = 2;
    // retryDelay sets the gap between sends, here 100 ms instead of 500.
    command.retryDelay = 100;
    table->reply(frame(":#a1"));
    table->reply(kA1Answer);
    line.execute(command);
    EXPECT_EQ(table->writes().size(), 2u);
    EXPECT_EQ(msSince(table->writeTimes()[0], table->writeTimes()[1]), 100);
    EXPECT_EQ(command.acknowledge, Acknowledge::Result);
}

TEST_F(LineProtocolTest, SilentTableCostsOneTimeoutAndFourShortAttempts)
{
    VelaTableComCommand command('a', '1', 10);
    expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
    // 2000 ms are 125 status packets of 16 ms; then the minimum of 5 packets per attempt.
    EXPECT_EQ(table->idleReads(), 125u + 4 * 5);
    // 125 packets are 2000 ms and four attempts of 5 packets are 320 ms, so the failure costs 2320
    // ms of virtual time.
    EXPECT_EQ(elapsedMs(), 2000 + 4 * 80);
    // The time-outs are the same after a failed round, so budget spent in one round does not
    // shrink the next command's budget.
    EXPECT_EQ(command.readTimeout, 2000u);
    EXPECT_EQ(command.resultTimeout, 2000u);
}

TEST_F(LineProtocolTest, SilentTableWithRetriesIsAskedAgain)
{
    VelaTableComCommand command('r', ' ', 0);
    command.retries = 2;
    expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
    // Each of the two sends uses up its own five attempts before the next send.
    EXPECT_EQ(table->writes().size(), 2u);
    EXPECT_EQ(command.readTimeout, 2000u);
}

TEST_F(LineProtocolTest, ClosedChannelFailsOnWriteAfterRetries)
{
    // With the channel closed every send fails before writing; retries = 2 gives one 500 ms delay
    // between the two failures, hence exactly 500 ms elapsed and no write.
    serial->close();
    VelaTableComCommand command('r', ' ', 0);
    command.retries = 2;
    expectTabrixError([&] { line.execute(command); }, 0x5002000, "Connection to device not established");
    EXPECT_EQ(elapsedMs(), 500);
    EXPECT_TRUE(table->writes().empty());
}

// The attempts share one budget: after a bad frame at 1440 ms the next attempt has 560 ms
// (35 packets), and the rest get the minimum of 5 packets each.
struct BudgetCase {
    // Idle packets after the bad frame before the good frame arrives: up to 35 it falls in the
    // second attempt; 49 falls in the fifth (packets 46 to 50); at 50 the fifth attempt has ended.
    unsigned idleBeforeGoodFrame;
    bool answered;
};

class TimeBudgetTest : public LineProtocolTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(TimeBudgetTest, LaterAttemptsGetWhatIsLeft)
{
    VelaTableComCommand command('a', '1', 10);
    // The wrong echo arrives after 90 packets (1440 ms), which ends the first attempt early.
    table->reply({{frame(":$a20"), 90}, {kA1Answer, GetParam().idleBeforeGoodFrame}});

    if (GetParam().answered) {
        line.execute(command);
        EXPECT_EQ(command.responseString(), kA1Data);
    } else {
        expectTabrixError([&] { line.execute(command); }, 0x5002012, "Unknown acknowledge");
        // 90 packets before the bad frame, 35 in the second attempt and 5 in each of the last
        // three.
        EXPECT_EQ(table->idleReads(), 90u + 35 + 3 * 5);
    }
    // A bad frame only costs an attempt; it never makes the command go out again.
    EXPECT_EQ(table->writes().size(), 1u);
    EXPECT_EQ(command.readTimeout, 2000u);
    EXPECT_EQ(command.resultTimeout, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Budget, TimeBudgetTest,
                         ::testing::Values(BudgetCase{30, true}, BudgetCase{35, true}, BudgetCase{49, true},
                                           BudgetCase{50, false}, BudgetCase{120, false}),
                         [](const auto& info) {
                             return "After" + std::to_string(info.param.idleBeforeGoodFrame) + "Packets";
                         });

TEST_F(LineProtocolTest, ResultFrameIsAwaitedWithResultTimeout)
{
    VelaTableComCommand command('a', '1', 10);
    // The read time-out bounds only the wait for the first frame; after an accepted frame the
    // result time-out takes over.
    command.setReadTimeout(100);
    command.setResultTimeout(3000);
    // The result comes 150 packets (2400 ms) after the accepted frame: past the 100 ms read
    // time-out, within the 3000 ms result time-out.
    table->reply({{frame(":!a1")}, {kA1Answer, 150}});

    line.execute(command);

    EXPECT_EQ(command.acknowledge, Acknowledge::Result);
    EXPECT_EQ(command.responseString(), kA1Data);
    EXPECT_EQ(command.readTimeout, 100u);
    EXPECT_EQ(command.resultTimeout, 3000u);
}

TEST_F(LineProtocolTest, MissingResultFrameLeavesTheErrorCodeUnset)
{
    VelaTableComCommand command('a', '1', 10);
    command.setReadTimeout(3000);
    command.setResultTimeout(100);
    table->reply({{frame(":!a1")}, {kA1Answer, 150}});

    // A result frame that misses its time-out raises no error: execute returns with the accepted
    // frame's state.
    line.execute(command);

    EXPECT_EQ(command.acknowledge, Acknowledge::Accepted);
    EXPECT_EQ(command.errorCode, 0xFF);
    EXPECT_EQ(command.readTimeout, 3000u);
    EXPECT_EQ(command.resultTimeout, 100u);
}

} // namespace
} // namespace TabrixTest
