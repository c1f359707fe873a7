// The window's updater (TabrixFWUpdater, TabrixConnection) on a simulated table: reading, updating
// and reading the new version, a table left in its bootloader, a table in use, a refused boot break.
#include "support/SimulatedTableFixture.h"
#include "updater/MessageException.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "utilities/TabrixException.h"

#include <QByteArray>
#include <QSignalSpy>

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

namespace {

// Shares the simulated-table fixture; builtInImageBytes turns the fixture's built-in image into
// the QByteArray that SetFirmwareImage takes.
class DownloadSequence : public SimulatedTableFixture {
protected:
    static QByteArray builtInImageBytes() { return QByteArray::fromStdString(builtInImage()); }
};

// A boot break the table refuses leaves it starting its old firmware, deaf meanwhile; the failure
// is reported once it answers again, so that an update tried at once succeeds.
class RefusedBootBreak : public DownloadSequence, public testing::WithParamInterface<SectorFault> {};

TEST_P(RefusedBootBreak, LeavesTheTableReadyForTheNextUpdate)
{
    plug(instantTable());
    const SectorFault& c = GetParam();
    // The case's fault is armed before the updater exists, so the first DownloadFirmware meets it;
    // the error codes and messages are compared as given, case by case.
    injectFault(c.kind, c.letters, c.after);
    TabrixFWUpdater updater;
    updater.SetDevicePath(QString::fromStdString(mPath));
    updater.SetFirmwareImage(builtInImageBytes());
    try {
        updater.DownloadFirmware();
        // Reached only when DownloadFirmware returns instead of throwing, which would mean the
        // refused boot break went unreported.
        FAIL() << "no failure";
    } catch (const TabrixException& e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
    // The same updater object retries at once, with no wait or replug in between, and must write
    // the image and return true.
    EXPECT_TRUE(updater.DownloadFirmware());
    expectFlashHolds(builtInImage(), {4, 13});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedBootBreak,
    testing::Values(SectorFault{"Nak", FaultKind::Nak, "o0", 0, 0x5002011, "Invalid command (NAK)"},
                    SectorFault{"Busy", FaultKind::Busy, "o0", 0, 0x5002010, "Device busy"},
                    SectorFault{"Status", FaultKind::BootStatus, "o0", 0, 0x5002006, "Boot break not ok (6)."}),
    [](const testing::TestParamInfo<SectorFault>& info) { return info.param.name; });

TEST_F(DownloadSequence, UpdaterReadsUpdatesAndReadsTheNewVersion)
{
    plug(instantTable(0x0105, "12345"));
    {
        TabrixConnection connection(QString::fromStdString(mPath));
        const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
        EXPECT_EQ(info.firmwareVersionText(), "1.05");
        EXPECT_EQ(info.serialNumber, "12345");
        EXPECT_NO_THROW(TabrixFWUpdater::CheckUpdateRequired(info));
    }
    TabrixFWUpdater updater;
    updater.SetDevicePath(QString::fromStdString(mPath));
    updater.SetFirmwareImage(builtInImageBytes());
    QSignalSpy progress(&updater, &TabrixFWUpdater::ProgressEvent);
    EXPECT_TRUE(updater.DownloadFirmware());
    // Fifteen progress events for the built-in image; the first event's two arguments are equal
    // and the last one's first argument is 1100.
    ASSERT_EQ(progress.count(), 15);
    EXPECT_EQ(progress.first().at(0).toInt(), progress.first().at(1).toInt());
    EXPECT_EQ(progress.last().at(0).toInt(), 1100);

    TabrixConnection connection(QString::fromStdString(mPath));
    // 1.07 is the built-in image's version, so reading it shows that the table now runs the
    // downloaded firmware.
    EXPECT_EQ(TabrixFWUpdater::ReadVersionInfo(connection).firmwareVersionText(), "1.07");
}

TEST_F(DownloadSequence, TableLeftInItsBootloaderIsReadAndUpdatedAgain)
{
    // Firmware version 0 is the table left in its bootloader; it must still be readable and must
    // not be refused as up to date.
    plug(instantTable(0x0000));
    {
        TabrixConnection connection(QString::fromStdString(mPath));
        const TabrixVersionInfo info = TabrixFWUpdater::ReadVersionInfo(connection);
        EXPECT_EQ(info.firmwareVersion, 0u);
        EXPECT_NO_THROW(TabrixFWUpdater::CheckUpdateRequired(info));
    }
    TabrixFWUpdater updater;
    updater.SetDevicePath(QString::fromStdString(mPath));
    updater.SetFirmwareImage(builtInImageBytes());
    EXPECT_TRUE(updater.DownloadFirmware());
    TabrixConnection connection(QString::fromStdString(mPath));
    EXPECT_EQ(TabrixFWUpdater::ReadVersionInfo(connection).firmwareVersionText(), "1.07");
}

TEST_F(DownloadSequence, TableInUseIsReportedAsSuch)
{
    plug(instantTable());
    TabrixConnection first(QString::fromStdString(mPath));
    // manager() is the call that claims the table: it succeeds here and keeps the table while
    // first lives, so the second connection's call must throw MessageException.
    first.manager();
    TabrixConnection second(QString::fromStdString(mPath));
    try {
        second.manager();
        FAIL() << "opened twice";
    } catch (const MessageException& e) {
        EXPECT_EQ(e.caption(), "This Tabrix is already in use");
        EXPECT_EQ(e.text(), "Please quit all Vela applications first.");
        // The in-use refusal carries a caption and a text only, with no detail.
        EXPECT_TRUE(e.detail().isEmpty());
    }
}

} // namespace
