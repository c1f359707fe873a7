// The committed recordings in fixtures/ replayed through the update core as tabrix-fwupdate's
// update runs it: find the table, read its versions, decide, download the built-in firmware, read
// the versions again (and, as the window does, with a reading of the table at its arrival first).
// Each must run to its recorded end with every byte the updater sends matching,
// and a single changed byte must fail the replay with a readable difference. The recording is
// served by the programs' own start-up (--replay), so these run wherever the core does.
#include "notification/USBNotification.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramStart.h"
#include "updater/core/TableConnection.h"
#include "updater/core/UpdateCore.h"
#include "usb/TableUsbIds.h"
#include "usb/USBDeviceFactory.h"
#include "utilities/Clock.h"
#include "utilities/CommandLineParser.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace Kalder::Tabrix;

using Kalder::DeviceDriver::Tabrix::USB::USBDevice;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

namespace {

struct Outcome {
    std::string serial;
    std::string before;
    std::string after;
    std::string failure; ///< empty when the update succeeded
};

// update --yes: every table read may be updated, with the built-in image.
class UpdateWithoutAsking final : public UpdateCore::UpdateObserver {
public:
    explicit UpdateWithoutAsking(Outcome& outcome) : mOutcome(outcome) {}
    void progress(const UpdateCore::Progress&) override {}
    void tableRead(const TableVersions& versions) override
    {
        mOutcome.serial = versions.serialNumber;
        mOutcome.before = versions.firmwareVersionText();
    }
    bool proceed(const TableVersions&) override { return true; }
    UpdateCore::CheckedImage image() override { return UpdateCore::checkImage(BuiltInFirmware::image()); }
    // Unknown: a table that cannot be read afterwards shows no version after the update.
    std::uint16_t imageVersion() const override { return 0; }

private:
    Outcome& mOutcome;
};

// tabrix-fwupdate update --yes, step by step.
Outcome updateTheOnlyTable()
{
    Outcome outcome;
    const auto paths = Kalder::Utilities::USB::USBNotification::findDevicePaths(
        Kalder::DeviceDriver::Tabrix::USB::kTableVendorId, Kalder::DeviceDriver::Tabrix::USB::kTableProductId);
    if (paths.size() != 1) {
        outcome.failure = "tables found: " + std::to_string(paths.size());
        return outcome;
    }
    try {
        UpdateWithoutAsking steps(outcome);
        const UpdateCore::Outcome result = UpdateCore::runUpdate(paths.front(), steps);
        if (result.readBack)
            outcome.after = Kalder::Utilities::VersionText::format(result.firmwareAfter);
        // The reading afterwards is part of the recording: its failure is the update's.
        outcome.failure = result.readBackFailure;
    } catch (const UpdateError& e) {
        const UpdateMessage& message = e.message();
        outcome.failure = std::string(message.caption) + ": " + message.filledText() + " " + message.detail;
    } catch (const Kalder::Utilities::KalderException& e) {
        outcome.failure = e.what();
    }
    return outcome;
}

// A recording served by the programs' start-up (--replay) as the only table there is, on a virtual
// clock: no wait of the updater's and no recorded duration costs time.
class ReplayedTable {
public:
    explicit ReplayedTable(const std::string& fixture)
    {
        Kalder::Utilities::CommandLineParser parser;
        mStart.addOptions(parser);
        EXPECT_TRUE(parser.parse({"test", "--replay", "fixtures/" + fixture})) << parser.errorText();
        auto problem = mStart.configure(parser);
        if (!problem)
            problem = mStart.start();
        EXPECT_FALSE(problem) << problem->caption << ": " << problem->text;
    }

    bool passed() const { return verdict().passed; }
    std::string text() const { return verdict().text; }

private:
    RecordAndReplay::Verdict verdict() const
    {
        return mStart.session().verdict().value_or(RecordAndReplay::Verdict{false, "nothing replayed"});
    }

    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
    ProgramStart mStart{"test", nullptr};
};

// Passes every call on to the device, but changes one byte of the n-th write that starts with prefix.
class ChangedByteDevice final : public USBDevice {
public:
    ChangedByteDevice(std::shared_ptr<USBDevice> device, int* writesSeen, std::string prefix, std::size_t at)
        : USBDevice("test"), mDevice(std::move(device)), mSeen(writesSeen), mPrefix(std::move(prefix)), mAt(at)
    {
    }
    void open() override { mDevice->open(); }
    void close() override { mDevice->close(); }
    void vendorRequest(std::uint8_t r, std::uint16_t v, std::uint16_t i, bool in, std::vector<std::uint8_t>& b) override
    {
        mDevice->vendorRequest(r, v, i, in, b);
    }
    void read(std::uint8_t pipe, std::uint8_t* destination, std::uint32_t& length) override
    {
        mDevice->read(pipe, destination, length);
    }
    void write(std::uint8_t pipe, const std::vector<std::uint8_t>& data) override
    {
        std::vector<std::uint8_t> sent = data;
        if (std::string(data.begin(), data.end()).rfind(mPrefix, 0) == 0 && (*mSeen)++ == 0) {
            sent[mAt] = static_cast<std::uint8_t>(sent[mAt] + 1);
        }
        mDevice->write(pipe, sent);
    }
    std::string serialNumber() override { return mDevice->serialNumber(); }

private:
    std::shared_ptr<USBDevice> mDevice;
    int* mSeen;
    std::string mPrefix;
    std::size_t mAt;
};

// The line of the fixture update-1.05.jsonl that first holds the text.
int lineOfFirst(const std::string& text)
{
    std::ifstream file("fixtures/update-1.05.jsonl");
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.find(text) != std::string::npos) {
            return number;
        }
    }
    return 0;
}

struct Fixture {
    const char* file;
    const char* before;
    const char* after;
    const char* failure;
};

class FixtureReplay : public testing::TestWithParam<Fixture> {};

} // namespace

TEST_P(FixtureReplay, UpdateSendsWhatTheRecordingShowsAndEndsAsItDid)
{
    const Fixture& fixture = GetParam();
    ReplayedTable table(fixture.file);
    const Outcome outcome = updateTheOnlyTable();
    EXPECT_EQ(outcome.serial, "12345");
    EXPECT_EQ(outcome.before, fixture.before);
    EXPECT_EQ(outcome.after, fixture.after);
    EXPECT_EQ(outcome.failure, fixture.failure);
    EXPECT_TRUE(table.passed()) << table.text();
}

TEST_P(FixtureReplay, TableReadAtItsArrivalFirstAsTheWindowDoes)
{
    // The window reads a table when it arrives and again when its update starts: the command
    // line's recordings, which read it once, serve the window's update too.
    const Fixture& fixture = GetParam();
    ReplayedTable table(fixture.file);
    const auto paths = Kalder::Utilities::USB::USBNotification::findDevicePaths(
        Kalder::DeviceDriver::Tabrix::USB::kTableVendorId, Kalder::DeviceDriver::Tabrix::USB::kTableProductId);
    ASSERT_EQ(paths.size(), 1u);
    {
        TableConnection connection(paths.front());
        EXPECT_EQ(UpdateCore::readVersions(connection).firmwareVersionText(), fixture.before);
    }
    const Outcome outcome = updateTheOnlyTable();
    EXPECT_EQ(outcome.before, fixture.before);
    EXPECT_EQ(outcome.after, fixture.after);
    EXPECT_EQ(outcome.failure, fixture.failure);
    EXPECT_TRUE(table.passed()) << table.text();
}

INSTANTIATE_TEST_SUITE_P(Recordings, FixtureReplay,
                         testing::Values(Fixture{"update-1.05.jsonl", "1.05", "1.07", ""},
                                         Fixture{"update-bootloader.jsonl", "0.00", "1.07", ""},
                                         Fixture{"update-blank-check-fails.jsonl", "1.05", "",
                                                 "Blankcheck failed in sector 4."},
                                         Fixture{"update-realusb.jsonl", "1.05", "1.07", ""}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(FixtureReplayDifference, OneChangedByteOfTheFirstEraseFailsTheUpdateWithBothSidesShown)
{
    ReplayedTable table("update-1.05.jsonl");
    int erases = 0;
    // The erase of sector 4, ";u244b6\r", goes out as ";u254b6\r".
    USBDeviceFactory::setDecorator([&erases](const std::string&, std::shared_ptr<USBDevice> device) {
        return std::make_shared<ChangedByteDevice>(std::move(device), &erases, ";u2", 3);
    });
    const Outcome outcome = updateTheOnlyTable();
    USBDeviceFactory::setDecorator({});

    EXPECT_GE(erases, 1);
    const std::string difference = table.text();
    const std::string expected =
        "Replay differs from the recording: the updater wrote 8 bytes on pipe 2 where fixtures/update-1.05.jsonl "
        "line "
        + std::to_string(lineOfFirst("\"data\":\";u2"))
        + " has a write of 8 bytes on pipe 2 \";u244b6\\r\"; first difference at byte 3 (recorded 8 bytes, sent 8 "
          "bytes)\n"
          "  recorded 0x0000: 3b 75 32 34 34 62 36 0d                          |;u244b6.|\n"
          "  sent     0x0000: 3b 75 32 35 34 62 36 0d                          |;u254b6.|\n"
          "                            ^^";
    EXPECT_EQ(difference, expected);
    // The update fails and says why.
    EXPECT_NE(outcome.failure.find("Replay differs from the recording"), std::string::npos) << outcome.failure;
    EXPECT_FALSE(table.passed());
}
