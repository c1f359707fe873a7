// The recording side: RecordingUsbDevice passes every call through unchanged and writes it down,
// the factory wraps devices while a recorder is attached, and the file format reads back exactly.
#include "RecordingSupport.h"
#include "support/ScriptedUsbDevice.h"
#include "usb/USBDeviceFactory.h"
#include "usb/session/RecordingUsbDevice.h"
#include "usb/session/UsbRecorder.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::USB::RecordingUsbDevice;
using Kalder::DeviceDriver::Tabrix::USB::USBDevice;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;
using Kalder::DeviceDriver::Tabrix::USB::UsbRecorder;

namespace {

// Fixture for tests that write a real recording file. Each test gets its own file in the temporary
// directory, and a virtual clock is installed for the whole test, so the recorded times and
// durations come out exact.
class RecorderFixture : public testing::Test {
protected:
    // The name comes from the running test, so TearDown removes the same file the test wrote. For
    // example, the test below that refuses an unwritable file gets
    // "tabrix-recording-UnwritableFileIsRefusedAtOnce.jsonl".
    std::string fileName() const
    {
        return (std::filesystem::temp_directory_path()
                / (std::string("tabrix-recording-") + testing::UnitTest::GetInstance()->current_test_info()->name()
                   + ".jsonl"))
            .string();
    }
    // This runs after every test, including those that never create the file, so a missing file
    // must not count as a failure.
    void TearDown() override { std::filesystem::remove(fileName()); }

    // mScope is initialised from mClock, so mClock has to be declared first to exist when mScope
    // is built.
    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
};

} // namespace

TEST_F(RecorderFixture, EveryCallPassesThroughUnchangedAndIsWrittenWithItsBytesOutcomeAndDuration)
{
    auto scripted = std::make_shared<ScriptedUsbDevice>();
    // The expectations must be met in this order. takes() and fails() change the expectation just
    // before them: the read takes 3 ms on the virtual clock, and the second write throws with the
    // given code and message.
    scripted->expectOpen()
        .expectVendorRequest(3, 0x0034)
        .expectVendorRequest(10, 0, 0, true, {0x01})
        .expectWrite(std::string(":a133\r"))
        .expectRead(bridgeTransfer("$a1ok"))
        .takes(std::chrono::milliseconds(3))
        .expectReadTimeout()
        .expectWrite(std::string("x"))
        .fails(0x5001007, "Write transfer not complete")
        .expectSerialNumber("12345")
        .expectClose();
    // The recorder opens its file at creation and keeps the program name and version for the
    // header.
    const auto recorder = UsbRecorder::create(fileName(), "tabrix-fwupdate", "1.2.3");
    // The wrapper forwards each call to the scripted device and also hands it to the recorder
    // under kPath.
    RecordingUsbDevice device(scripted, kPath, recorder);

    device.open();
    std::vector<std::uint8_t> none;
    device.vendorRequest(3, 0x0034, 0, false, none);
    std::vector<std::uint8_t> latency(1);
    // A device-to-host request: the one-byte buffer is filled by the scripted answer, which shows
    // that answers come back through the wrapper.
    device.vendorRequest(10, 0, 0, true, latency);
    EXPECT_EQ(latency, std::vector<std::uint8_t>{0x01});
    device.write(2, bytes(":a133\r"));
    // length goes in as the buffer's capacity and comes back as the number of bytes received.
    std::vector<std::uint8_t> buffer(USBDevice::kMaxTransfer);
    std::uint32_t length = USBDevice::kMaxTransfer;
    device.read(1, buffer.data(), length);
    // The read gives back the bridge transfer: "1`" ahead of the payload "$a1ok". The recording
    // keeps the same 7 bytes.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), "1`$a1ok");
    // The length must be reset because the previous read shrank it to 7.
    length = USBDevice::kMaxTransfer;
    try {
        // The scripted time-out makes this read throw. The wrapper records the time-out and must
        // then let the same exception out.
        device.read(1, buffer.data(), length);
        ADD_FAILURE() << "the time-out did not pass through";
    } catch (const TabrixException& e) {
        EXPECT_EQ(std::string(e.what()), "Read timeout on pipe 1");
    }
    EXPECT_THROW(device.write(2, bytes("x")), TabrixException);
    EXPECT_EQ(device.serialNumber(), "12345");
    device.close();
    EXPECT_TRUE(scripted->done());
    // Nine calls: open, two vendor requests, a write, a read, the timed-out read, the failed
    // write, the serial number and close. Failures are recorded like any other call.
    EXPECT_EQ(recorder->count(), 9u);

    const UsbRecording recording = UsbRecording::load(fileName());
    EXPECT_EQ(recording.header.program, "tabrix-fwupdate");
    EXPECT_EQ(recording.header.version, "1.2.3");
    EXPECT_EQ(recording.header.path, kPath);
    ASSERT_EQ(recording.exchanges.size(), 9u);
    const auto& e = recording.exchanges;
    EXPECT_EQ(e[0].kind, Kind::Open);
    EXPECT_EQ(e[0].path, kPath);
    EXPECT_EQ(e[1].kind, Kind::VendorRequest);
    EXPECT_EQ(e[1].request, 3);
    EXPECT_EQ(e[1].value, 0x0034);
    EXPECT_FALSE(e[1].deviceToHost);
    EXPECT_TRUE(e[2].deviceToHost);
    EXPECT_EQ(e[2].length, 1u);
    EXPECT_EQ(e[2].data, std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(e[3].kind, Kind::Write);
    EXPECT_EQ(e[3].data, bytes(":a133\r"));
    EXPECT_EQ(e[4].kind, Kind::Read);
    EXPECT_EQ(e[4].data, bytes("1`$a1ok"));
    // The 3 ms given by takes(), in microseconds.
    EXPECT_EQ(e[4].tookUs, 3000);
    // The time-out is stored as its code and message, and it lasted one second on the virtual
    // clock.
    EXPECT_EQ(e[5].failure, (UsbExchange::Failure{0x5001006, "Read timeout on pipe 1"}));
    EXPECT_EQ(e[5].tookUs, 1000000);
    // It started at 3000 µs because, of the calls before it, only the read moved the virtual
    // clock.
    EXPECT_EQ(e[5].atUs, 3000);
    EXPECT_TRUE(e[5].isIdleRead());
    EXPECT_EQ(e[6].failure, (UsbExchange::Failure{0x5001007, "Write transfer not complete"}));
    // The serial number is stored as the bytes of its text.
    EXPECT_EQ(e[7].data, bytes("12345"));
    EXPECT_EQ(e[8].kind, Kind::Close);
    // Every line names the table, as several tables' calls may interleave.
    std::ifstream file(fileName());
    std::string line;
    // The header carries its own path in header.path, so only the exchange lines are checked.
    std::getline(file, line); // the header
    for (int number = 2; std::getline(file, line); ++number) {
        // The raw text is checked, and not only the parsed value, because the parser fills a
        // missing path from the latest open (see the interleaving test below).
        EXPECT_NE(line.find(std::string("\"path\":\"") + kPath + '"'), std::string::npos) << "line " << number;
    }
    for (const UsbExchange& exchange : e) {
        EXPECT_EQ(exchange.path, kPath);
    }
}

TEST_F(RecorderFixture, AttachedRecorderWrapsEveryDeviceTheFactoryMakesUntilDetached)
{
    auto scripted = std::make_shared<ScriptedUsbDevice>();
    scripted->expectOpen().expectClose();
    // While this object lives, the factory hands out scripted for paths with the scheme "fake".
    const ScopedDeviceScheme scheme("fake", scripted);
    const auto recorder = UsbRecorder::create(fileName(), "test", "0");
    // From attach until detach, every device the factory makes is wrapped so that it records into
    // this file.
    recorder->attach();
    const auto device = USBDeviceFactory::create("fake#vid_7ab1&pid_f1a5#x");
    // The cast succeeds only if the factory returned the wrapper rather than the scripted device
    // itself.
    EXPECT_NE(dynamic_cast<RecordingUsbDevice*>(device.get()), nullptr);
    device->open();
    device->close();
    // A path nobody serves is recorded too: its failed open is part of the story.
    EXPECT_THROW(USBDeviceFactory::create("none#vid_7ab1&pid_f1a5#y")->open(), TabrixException);
    recorder->detach();
    // After detach the factory returns the scripted object itself, so the shared pointers compare
    // equal.
    EXPECT_EQ(USBDeviceFactory::create("fake#vid_7ab1&pid_f1a5#x"), scripted);

    const UsbRecording recording = UsbRecording::load(fileName());
    // The header takes the path of the first device made while attached.
    EXPECT_EQ(recording.header.path, "fake#vid_7ab1&pid_f1a5#x");
    // The three exchanges are the open and close of "fake" and the failed open of "none".
    ASSERT_EQ(recording.exchanges.size(), 3u);
    EXPECT_EQ(recording.exchanges[2].path, "none#vid_7ab1&pid_f1a5#y");
    ASSERT_TRUE(recording.exchanges[2].failure);
    EXPECT_EQ(recording.exchanges[2].failure->code, 0x5001001u);
}

// The file is refused at create rather than at the first write. The refusal carries
// kErrCannotRecord and names the path.
TEST_F(RecorderFixture, UnwritableFileIsRefusedAtOnce)
{
    try {
        UsbRecorder::create("/nonexistent-folder/x.jsonl", "test", "0");
        ADD_FAILURE() << "no exception";
    } catch (const TabrixException& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), UsbRecorder::kErrCannotRecord);
        EXPECT_EQ(std::string(e.what()), "Cannot write the recording /nonexistent-folder/x.jsonl");
    }
}

TEST(RecordingFormat, EveryByteValueSurvivesTheRoundTripAndTheLineIsPlainAscii)
{
    std::string all;
    // All 256 byte values in one string, so both the written data and the answered data cover
    // every byte.
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    // Besides the 256 bytes, a serial number with bytes above 0x7f and an empty write, which must
    // come back empty.
    for (const UsbExchange& exchange : {written(all), answered(all), serial("\xe4\xf6 12345"), written("")}) {
        const std::string line = toJsonLine(exchange);
        // Only characters from space to 0x7f may appear, so control bytes and bytes above 0x7f
        // must be escaped inside the line.
        EXPECT_EQ(line.find_first_not_of(std::string(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f")),
                  std::string::npos)
            << line;
        // textOf gives the whole file text, header included. "x" is the name that messages would
        // use for the recording.
        const UsbRecording back = UsbRecording::parse(textOf({exchange}), "x");
        ASSERT_EQ(back.exchanges.size(), 1u);
        EXPECT_EQ(back.exchanges[0].data, exchange.data);
        EXPECT_EQ(back.exchanges[0].kind, exchange.kind);
    }
    // The line protocol stays readable in the file.
    EXPECT_EQ(toJsonLine(written(":a133\r")), R"({"op":"write","pipe":2,"data":":a133\r","t":0,"us":0})");
}

TEST(RecordingFormat, UnreadableRecordingsAreRefusedNamingTheLine)
{
    const std::string header = textOf({});
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "Recording f.jsonl line 0: the recording is empty"},
        {"{\"op\":\"open\",\"path\":\"x\",\"t\":0,\"us\":0}\n",
         "Recording f.jsonl line 1: not a recording of USB exchanges (its first line must be the header)"},
        {R"({"recording":"tabrix-usb","format":2,"program":"p","version":"v","path":"x","started":""})",
         "Recording f.jsonl line 1: format 2 is not known to this program (it reads format 1)"},
        {header + "\n{\"op\":\"read\"", "Recording f.jsonl line 3: not JSON ("},
        {header + R"({"op":"jump","t":0,"us":0})", "Recording f.jsonl line 2: unknown \"op\" \"jump\""},
        {header + R"({"op":"read","data":"","t":0,"us":0})",
         "Recording f.jsonl line 2: \"pipe\" is missing or not a whole number"},
        {header + R"({"op":"write","pipe":2,"data":"\u0100","t":0,"us":0})",
         "Recording f.jsonl line 2: \"data\" holds a character beyond \\u00ff"},
        {header + R"({"op":"vendor","request":300,"value":0,"index":0,"in":false,"t":0,"us":0})",
         "Recording f.jsonl line 2: \"request\" 300 is out of range"},
        {header + R"({"op":"close","error":{"code":"bad","message":""},"t":0,"us":0})",
         "Recording f.jsonl line 2: \"code\" bad is not a number such as 0x5001006"},
        {header + R"({"op":"open","path":"a","t":0,"us":0})" + "\n" + R"({"op":"close","path":"b","t":0,"us":0})",
         "Recording f.jsonl line 3: \"path\" \"b\" names a table that no open before this line opened"},
    };
    // Each case must be refused with kErrBadRecording. Only the start of the message is compared,
    // because the JSON error goes on with the parser's own text after "not JSON (".
    for (const auto& c : cases) {
        try {
            UsbRecording::parse(c.text, "f.jsonl");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const TabrixException& e) {
            EXPECT_EQ(static_cast<std::uint32_t>(e.code()), UsbRecording::kErrBadRecording);
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.text;
        }
    }
}

TEST(RecordingFormat, EachCallBelongsToTheTableItsLineNamesOrElseToTheLatestOpen)
{
    const std::string a = "sim#vid_7ab1&pid_f1a5#a";
    const std::string b = "sim#vid_7ab1&pid_f1a5#b";
    // Returns a copy of the exchange with its path set. Exchanges not passed through it name no
    // table.
    const auto of = [](UsbExchange exchange, const std::string& path) {
        exchange.path = path;
        return exchange;
    };
    // Two tables at work at once, their calls interleaved; the last two lines name no table, as in
    // a recording of an earlier version, and belong to the latest open (b).
    const UsbRecording recording =
        UsbRecording::parse(textOf({opened(a), opened(b), of(written("A1"), a), of(written("B1"), b),
                                    of(answered("a"), a), of(closed(), a), written("B2"), closed()},
                                   a),
                            "f.jsonl");
    // The last two exchanges name no table. They go to b, the latest open, not to a, the header's
    // path.
    const std::vector<std::string> paths = {a, b, a, b, a, a, b, b};
    ASSERT_EQ(recording.exchanges.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(recording.exchanges[i].path, paths[i]) << "exchange " << i;
    }
    // The tables are listed in the order they were first opened.
    EXPECT_EQ(recording.tables(), (std::vector<std::string>{a, b}));
    // Keeps only b's exchanges and makes b the header's path.
    const UsbRecording ofB = recording.ofTable(b);
    EXPECT_EQ(ofB.header.path, b);
    ASSERT_EQ(ofB.exchanges.size(), 4u);
    EXPECT_EQ(ofB.exchanges[1].data, bytes("B1"));
    EXPECT_EQ(ofB.exchanges[2].data, bytes("B2"));
    EXPECT_EQ(ofB.exchanges[3].kind, Kind::Close);
    EXPECT_EQ(ofB.exchanges[2].line, 8);

    // Each table's replay serves its own calls in their order, whatever came between them.
    for (const auto& [path, written] : {std::pair{a, std::string("A1")}, std::pair{b, std::string("B1")}}) {
        UsbReplay replay(recording.ofTable(path), "f.jsonl");
        replay.open();
        replay.write(2, bytes(written));
        if (path == b) {
            replay.write(2, bytes("B2"));
        } else {
            std::vector<std::uint8_t> buffer(64);
            std::uint32_t length = 64;
            replay.read(1, buffer.data(), length);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), "1`a");
        }
        replay.close();
        EXPECT_TRUE(replay.passed()) << path << ": " << replay.verdict();
    }
}

// The inner catch checks the message and then rethrows, so EXPECT_THROW still sees the exception.
TEST(RecordingFormat, MissingFileIsReportedByName)
{
    EXPECT_THROW(
        {
            try {
                UsbRecording::load("/nonexistent/recording.jsonl");
            } catch (const TabrixException& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot read the recording /nonexistent/recording.jsonl");
                throw;
            }
        },
        TabrixException);
}
