// The desktop updater's recording of USB sessions: the Service menu's entry shows whether one is
// under way, the table's reading at its arrival goes into the file, and the entry ends it.
#include "app/SessionRecording.h"
#include "WindowFixture.h"
#include "usb/session/UsbRecording.h"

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

    QString mFile = QString::fromStdString(
        (std::filesystem::temp_directory_path() / "tabrix-app-session-recording.jsonl").string());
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
