// The desktop updater's recording of USB sessions: the Service menu's entry shows whether one is
// under way, the table's reading at its arrival goes into the file, and the entry ends it. A
// recording of an update serves both programs: the window's, started with the program or from the
// menu, replays in the command line's update, and the command line's in the window's.
#include "app/SessionRecording.h"
#include "WindowFixture.h"
#include "notification/USBNotification.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/ProgramStart.h"
#include "updater/core/UpdateCore.h"
#include "usb/TableUsbIds.h"
#include "usb/session/UsbRecording.h"
#include "utilities/CommandLineParser.h"
#include "utilities/KalderException.h"
#include "utilities/VersionText.h"

#include <exception>
#include <filesystem>
#include <string>

namespace {

class SessionRecordingTest : public WindowFixture {
protected:
    void TearDown() override
    {
        SessionRecording::Stop();
        WindowFixture::TearDown();
        std::filesystem::remove(mFile.toStdString());
    }

    // One file per test process: the test runner runs several of them side by side.
    QString mFile = QString::fromStdString(
        (std::filesystem::temp_directory_path()
         / ("tabrix-app-session-recording-" + std::to_string(QCoreApplication::applicationPid()) + ".jsonl"))
            .string());
};

} // namespace

TEST_F(SessionRecordingTest, TableReadAtArrivalIsRecordedUntilTheEntryEndsIt)
{
    ASSERT_EQ(SessionRecording::Start(mFile), QString());
    openWindowWithTable();
    QAction* entry = menuAction("&Record USB session...");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_TRUE(entry->isChecked());

    entry->trigger(); // off
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(SessionRecording::IsActive());
    EXPECT_TRUE(logLines().contains("USB session recorded in " + mFile)) << log()->toPlainText().toStdString();

    using Kalder::DeviceDriver::Tabrix::USB::UsbExchange;
    using Kalder::DeviceDriver::Tabrix::USB::UsbRecording;
    // The table read at its arrival is recorded until it closes, which its reading thread may do
    // after the entry has ended the recording: the file is complete once it ends with the close.
    UsbRecording recording;
    std::string lastSeen;
    const bool closed = waitFor([&] {
        try {
            recording = UsbRecording::load(mFile.toStdString());
        } catch (const std::exception& e) {
            lastSeen = e.what();
            return false;
        }
        lastSeen = recording.exchanges.empty()
                       ? "no exchange"
                       : std::string("last exchange ") + kindName(recording.exchanges.back().kind);
        return !recording.exchanges.empty() && recording.exchanges.back().kind == UsbExchange::Kind::Close;
    });
    ASSERT_TRUE(closed) << "the recording does not end with the table's close: " << lastSeen;
    EXPECT_EQ(recording.header.program, "tabrix-updater");
    EXPECT_EQ(recording.header.path, "sim#vid_7ab1&pid_f1a5#table");
    ASSERT_FALSE(recording.exchanges.empty());
    EXPECT_EQ(recording.exchanges.front().kind, UsbExchange::Kind::Open);
    const auto serial = std::find_if(recording.exchanges.begin(), recording.exchanges.end(),
                                     [](const UsbExchange& e) { return e.kind == UsbExchange::Kind::SerialNumber; });
    ASSERT_NE(serial, recording.exchanges.end());
    EXPECT_EQ(std::string(serial->data.begin(), serial->data.end()), "12345");
}

TEST_F(SessionRecordingTest, UnwritableFileIsRefusedWithTheReason)
{
    EXPECT_EQ(SessionRecording::Start("/nonexistent-folder/session.jsonl"),
              "Cannot write the recording /nonexistent-folder/session.jsonl");
    EXPECT_FALSE(SessionRecording::IsActive());
}

namespace {

using Kalder::Tabrix::ProgramStart;
using Kalder::Tabrix::RecordAndReplay;
namespace UpdateCore = Kalder::Tabrix::UpdateCore;

// A recording served as the only table, through the programs' start-up (--replay FILE).
class ReplayedTable {
public:
    explicit ReplayedTable(const std::string& file)
    {
        Kalder::Utilities::CommandLineParser parser;
        mStart.addOptions(parser);
        EXPECT_TRUE(parser.parse({"test", "--replay", file})) << parser.errorText();
        auto problem = mStart.configure(parser);
        if (!problem)
            problem = mStart.start();
        EXPECT_FALSE(problem) << problem->caption << ": " << problem->text;
    }
    RecordAndReplay::Verdict verdict() const
    {
        return mStart.session().verdict().value_or(RecordAndReplay::Verdict{false, "nothing replayed"});
    }

private:
    ProgramStart mStart{"test", nullptr};
};

// tabrix-fwupdate update --yes: the built-in image for every table read.
class UpdateWithoutAsking final : public UpdateCore::UpdateObserver {
public:
    void progress(const UpdateCore::Progress&) override {}
    void tableRead(const Kalder::Tabrix::TableVersions&) override {}
    bool proceed(const Kalder::Tabrix::TableVersions&) override { return true; }
    UpdateCore::CheckedImage image() override
    {
        return UpdateCore::checkImage(Kalder::Tabrix::BuiltInFirmware::image());
    }
    std::uint16_t imageVersion() const override { return 0; }
};

enum class Replayer { Window, CommandLine };

struct CrossingCase {
    const char* name;
    /// A committed recording of tabrix-fwupdate's, or null for the window's update recorded here.
    const char* commandLineRecording;
    /// The window's recording starts with the program (--record), before the table is read at its
    /// arrival, or from the Service menu once the table is shown.
    bool recordedFromStart;
    Replayer replayer;
};

void PrintTo(const CrossingCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordingCrossingTest : public SessionRecordingTest, public testing::WithParamInterface<CrossingCase> {
protected:
    void answerAllConfirmations()
    {
        for (int i = 0; i < 4; ++i) // three confirmations and the outcome box
            mAnswerer.answer(QMessageBox::Ok);
    }

    /// A window's whole update of a simulated table at 1.05, recorded into mFile.
    void recordWindowUpdate(bool fromStart)
    {
        if (fromStart) {
            ASSERT_EQ(SessionRecording::Start(mFile), QString());
        }
        openWindowWithTable();
        if (!fromStart) {
            ASSERT_EQ(SessionRecording::Start(mFile), QString());
        }
        answerAllConfirmations();
        pressUpdate();
        ASSERT_TRUE(waitForBoxes(4));
        ASSERT_EQ(mAnswerer.seen().back().text, "Update successful");
        mWindow.reset();
        SessionRecording::Stop();
        unplug("table");
        mAnswerer.clear();
    }

    /// The window's update of the table it shows: the outcome box's text.
    QString updateInTheWindow()
    {
        openWindow();
        EXPECT_TRUE(waitFor([&] { return label("snLabel") != "-"; }));
        answerAllConfirmations();
        pressUpdate();
        EXPECT_TRUE(waitForBoxes(4));
        const QString outcome = mAnswerer.seen().empty() ? QString() : mAnswerer.seen().back().text;
        mWindow.reset();
        return outcome;
    }

    /// The command line's update of the only table found: the firmware read afterwards, or the failure.
    static std::string updateAsTheCommandLine()
    {
        const auto paths = Kalder::Utilities::USB::USBNotification::findDevicePaths(
            Kalder::DeviceDriver::Tabrix::USB::kTableVendorId, Kalder::DeviceDriver::Tabrix::USB::kTableProductId);
        if (paths.size() != 1)
            return "tables found: " + std::to_string(paths.size());
        try {
            UpdateWithoutAsking steps;
            const UpdateCore::Outcome outcome = UpdateCore::runUpdate(paths.front(), steps);
            return outcome.readBack ? Kalder::Utilities::VersionText::format(outcome.firmwareAfter)
                                    : outcome.readBackFailure;
        } catch (const Kalder::Tabrix::UpdateError& e) {
            return e.message().filledText() + " " + e.message().detail;
        } catch (const Kalder::Utilities::KalderException& e) {
            return e.what();
        }
    }
};

} // namespace

TEST_P(RecordingCrossingTest, RecordingOfAnUpdateReplaysInTheOtherProgram)
{
    const CrossingCase& c = GetParam();
    std::string file = mFile.toStdString();
    if (c.commandLineRecording) {
        file = std::string("../replay/fixtures/") + c.commandLineRecording;
    } else {
        recordWindowUpdate(c.recordedFromStart);
        if (HasFatalFailure())
            return;
    }
    ReplayedTable table(file);
    if (c.replayer == Replayer::Window)
        EXPECT_EQ(updateInTheWindow().toStdString(), "Update successful");
    else
        EXPECT_EQ(updateAsTheCommandLine(), "1.07");
    EXPECT_TRUE(table.verdict().passed) << table.verdict().text;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RecordingCrossingTest,
    testing::Values(CrossingCase{"WindowFromStartInCommandLine", nullptr, true, Replayer::CommandLine},
                    CrossingCase{"WindowFromStartInWindow", nullptr, true, Replayer::Window},
                    CrossingCase{"WindowFromMenuInWindow", nullptr, false, Replayer::Window},
                    CrossingCase{"WindowFromMenuInCommandLine", nullptr, false, Replayer::CommandLine},
                    CrossingCase{"CommandLineInWindow", "update-1.05.jsonl", false, Replayer::Window}),
    [](const testing::TestParamInfo<CrossingCase>& info) { return std::string(info.param.name); });
