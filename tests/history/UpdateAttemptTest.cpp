// The record of whole updates of simulated tables: every way an update ends, as the history file
// holds it afterwards.
#include "HistoryTestSupport.h"

#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/UpdateAttempt.h"
#include "utilities/Clock.h"
#include "utilities/Sha256.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace Kalder::Tabrix;
using namespace Kalder::Tabrix::History;
using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;

namespace {

// An empty type the front end throws to cut the update short; the tests catch it with everything
// else, so it carries nothing.
struct Stop {};

// The front end's part: says yes (or no), and stops the update by throwing where asked.
class FrontEnd : public UpdateCore::UpdateObserver {
public:
    // Returned from proceed(); false is how the Declined case ends without any sector written.
    bool proceedAnswer = true;
    // When set, image() throws before an image exists, so the attempt ends as Interrupted with no
    // sector written.
    bool stopAtImage = false;
    // Compared with each Sector-phase progress report; the StoppedDuringTheDownload case sets 7
    // and expects 3 sectors in the record.
    int stopAtSector = -1;

    // Only reports of the Sector phase are compared, so reports from other phases never stop the
    // update.
    void progress(const UpdateCore::Progress& p) override
    {
        if (p.phase == UpdateCore::Progress::Phase::Sector && p.sector == stopAtSector)
            throw Stop{};
    }
    void tableRead(const TableVersions&) override {}
    bool proceed(const TableVersions&) override { return proceedAnswer; }
    // Either throws or returns the built-in firmware through checkImage, so every case that
    // downloads sends the same image the test hashes afterwards.
    UpdateCore::CheckedImage image() override
    {
        if (stopAtImage)
            throw Stop{};
        return UpdateCore::checkImage(BuiltInFirmware::image());
    }
    std::uint16_t imageVersion() const override { return BuiltInFirmware::kVersion; }
};

// One way an update can end: the simulated table's setup, how the front end behaves, and what the
// single history record must hold afterwards.
struct AttemptCase {
    const char* name;
    // Firmware on the table before the update; 0 is expected as "none" in the record, 0x0107 as
    // "1.07", anything else as "1.05".
    std::uint16_t firmware;
    const char* serial;
    // std::nullopt leaves the simulated table without a fault.
    std::optional<Fault> fault;
    bool proceed;
    bool stopAtImage;
    int stopAtSector;
    Outcome outcome;
    int sectors;         ///< -1: some, but not all ten
    const char* caption; ///< expected in errorCaption; empty: no failure text at all
    bool code;           ///< a failure code is recorded
    const char* after;   ///< firmware read back
};

// Fills a simulator Fault from its four fields; times is 1 unless a case passes its own value.
Fault fault(FaultKind kind, const char* letters, unsigned after, unsigned times = 1)
{
    Fault f;
    f.kind = kind;
    f.letters = letters;
    f.after = after;
    f.times = times;
    return f;
}

// Found by GoogleTest for a failing parameter, so a failure shows the case's name and not the
// struct's bytes.
void PrintTo(const AttemptCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each name also becomes the test's suffix through the generator at INSTANTIATE_TEST_SUITE_P, so
// names must be unique and valid identifiers. Rows with -1 sectors end at a fault whose timing
// against the download is not fixed, so only a range is checked.
const AttemptCase kCases[] = {
    {"Success", 0x0105, "12345", std::nullopt, true, false, -1, Outcome::Success, 10, "", false, "1.07"},
    {"FromBootloaderOnly", 0, "12345", std::nullopt, true, false, -1, Outcome::Success, 10, "", false, "1.07"},
    {"Declined", 0x0105, "12345", std::nullopt, false, false, -1, Outcome::Declined, 0, "Update cancelled", false, ""},
    {"UpToDate", 0x0107, "12345", std::nullopt, true, false, -1, Outcome::UpToDate, 0, "No update", false, ""},
    {"NotSupported", 0x0105, "A123", std::nullopt, true, false, -1, Outcome::NotSupported, 0, "", false, ""},
    {"InterruptedBeforeTheDownload", 0x0105, "12345", std::nullopt, true, true, -1, Outcome::Interrupted, 0,
     "Update interrupted", false, ""},
    {"StoppedDuringTheDownload", 0x0105, "12345", std::nullopt, true, false, 7, Outcome::Interrupted, 3,
     "Update stopped", false, ""},
    {"ChecksumWrong", 0x0105, "12345", fault(FaultKind::WrongChecksum, "u7", 3, 0), true, false, -1,
     Outcome::DownloadFailed, 3, "Firmware update failed", true, ""},
    {"NotBlank", 0x0105, "12345", fault(FaultKind::BlankCheckFail, "u3", 0, 0), true, false, -1,
     Outcome::DownloadFailed, 0, "Firmware update failed", true, ""},
    {"NoStandbyAfterRestart", 0x0105, "12345", fault(FaultKind::NoStandby, "", 0), true, false, -1,
     Outcome::DownloadFailed, 10, "Firmware update failed", true, ""},
    {"TableSilent", 0x0105, "12345", fault(FaultKind::NoAnswer, "", 200, 0), true, false, -1, Outcome::DownloadFailed,
     -1, "Firmware update failed", true, ""},
    {"TableBusy", 0x0105, "12345", fault(FaultKind::Busy, "", 200, 0), true, false, -1, Outcome::DownloadFailed, -1,
     "Firmware update failed", true, ""},
    {"TableRefuses", 0x0105, "12345", fault(FaultKind::Nak, "", 200, 0), true, false, -1, Outcome::DownloadFailed, -1,
     "Firmware update failed", true, ""},
    {"TablePulledOut", 0x0105, "12345", fault(FaultKind::Unplug, "", 200), true, false, -1, Outcome::DownloadFailed, -1,
     "Firmware update failed", true, ""},
    {"PowerLost", 0x0105, "12345", fault(FaultKind::PowerLoss, "", 200), true, false, -1, Outcome::DownloadFailed, -1,
     "Firmware update failed", true, ""},
    {"UnreadableTable", 0x0105, "12345", fault(FaultKind::NoAnswer, "a1", 0, 0), true, false, -1,
     Outcome::TableUnavailable, 0, "", true, ""},
};

class UpdateAttemptRecord : public HistoryFolder, public testing::WithParamInterface<AttemptCase> {
protected:
    // The bus is one process-wide instance and every case plugs under the same name, so each case
    // removes its table before the folder goes.
    void TearDown() override
    {
        SimBus::instance().unplug(mName);
        HistoryFolder::TearDown();
    }

    Kalder::Utilities::VirtualClock mClock;
    // Declared after mClock so the clock exists when the scope takes it and outlives the scope at
    // teardown.
    Kalder::Utilities::ScopedClock mScope{mClock};
    const std::string mName = "attempt";
};

} // namespace

TEST_P(UpdateAttemptRecord, HoldsTheTableTheImageAndHowItEnded)
{
    const AttemptCase& c = GetParam();
    TableSettings settings;
    settings.speed = 0;
    settings.firmwareVersion = c.firmware;
    settings.serialNumber = c.serial;
    // The returned path is what the attempt opens and what the record must hold as devicePath.
    const std::string path = SimBus::instance().plug(mName, settings);
    // The fault goes in after plugging and before the attempt starts, so it acts from the first
    // exchange.
    if (c.fault)
        SimBus::instance().table(mName)->addFault(*c.fault);

    HistorySettings historySettings;
    historySettings.file = file();
    HistoryLog log(historySettings);
    FrontEnd frontEnd;
    frontEnd.proceedAnswer = c.proceed;
    frontEnd.stopAtImage = c.stopAtImage;
    frontEnd.stopAtSector = c.stopAtSector;
    UpdateAttempt attempt(&log, "tabrix-test", path, AttemptImage::builtIn());
    // Interrupted and failed cases end in an exception, Stop or the update's own; only the record
    // left behind matters.
    try {
        attempt.run(frontEnd);
    } catch (...) {
        // every failure passes to the front end unchanged; the record is what is tested here
    }
    // GoogleTest streams the message only when the expectation fails, so front() is reached only
    // on a non-empty list.
    EXPECT_TRUE(log.problems().empty()) << log.problems().front();

    // A second, independent reader of the same file: the record is checked as it is on disk, not
    // as the log holds it.
    HistoryFile history(file());
    const auto records = history.query({});
    // ASSERT stops the test here, so records[0] below is never read from an empty result.
    ASSERT_EQ(records.size(), 1u);
    const UpdateRecord& r = records[0];
    EXPECT_EQ(r.outcome, c.outcome) << outcomeName(r.outcome) << ": " << r.errorCaption << " / " << r.errorText << " / "
                                    << r.errorDetail;
    EXPECT_EQ(r.program, "tabrix-test");
    EXPECT_FALSE(r.programVersion.empty());
    EXPECT_EQ(r.devicePath, path);
    EXPECT_EQ(r.imageVersion, "1.07");
    // A built-in image has no file name; the read-back test shows the file case.
    EXPECT_TRUE(r.imageFile.empty());
    EXPECT_EQ(r.imageSize, static_cast<std::int64_t>(BuiltInFirmware::image().size()));
    EXPECT_EQ(r.imageSha256, Kalder::Utilities::sha256Hex(BuiltInFirmware::image()));
    EXPECT_FALSE(r.uid.empty());
    EXPECT_FALSE(r.endedAt.empty());
    EXPECT_LE(r.startedAt, r.endedAt);
    // A table that could not be read gives no serial and no firmware, so only the empty serial is
    // checked.
    if (c.outcome != Outcome::TableUnavailable) {
        EXPECT_EQ(r.serial, c.serial);
        EXPECT_EQ(r.firmwareBefore, c.firmware == 0 ? "none" : c.firmware == 0x0107 ? "1.07" : "1.05");
    } else {
        EXPECT_TRUE(r.serial.empty());
    }
    EXPECT_EQ(r.firmwareAfter, c.after);
    // A negative count in the case means some sectors but not all ten, checked as 0 to 9.
    if (c.sectors >= 0) {
        EXPECT_EQ(r.sectorsWritten, c.sectors);
    } else {
        EXPECT_THAT(r.sectorsWritten, testing::AllOf(testing::Ge(0), testing::Lt(10)));
    }
    // A success carries no failure text; any other ending needs a caption or a text, and the
    // case's caption, when not empty, must appear in the caption.
    if (c.outcome == Outcome::Success) {
        EXPECT_TRUE(r.errorCaption.empty() && r.errorText.empty()) << r.errorCaption;
    } else {
        EXPECT_FALSE(r.errorCaption.empty() && r.errorText.empty());
        if (*c.caption) {
            EXPECT_THAT(r.errorCaption, testing::HasSubstr(c.caption));
        }
    }
    // Printed in hex with the detail only on failure, to show which code was recorded.
    EXPECT_EQ(r.errorCode != 0, c.code) << std::hex << r.errorCode << " " << r.errorDetail;
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, UpdateAttemptRecord, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

// A table that cannot be read after the update: the update stands, and the record says why the
// firmware it runs is not known.
TEST_F(HistoryFolder, ReadBackFailureIsNotedBesideTheSuccess)
{
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scope{clock};
    TableSettings settings;
    settings.speed = 0;
    settings.firmwareVersion = 0x0105;
    settings.serialNumber = "4711";
    const std::string path = SimBus::instance().plug("readback", settings);
    // The fault makes the table unreadable after the download, while the download itself succeeds.
    SimBus::instance().table("readback")->addFault(fault(FaultKind::BootStatus, "a1", 3));
    HistorySettings historySettings;
    historySettings.file = file();
    HistoryLog log(historySettings);
    FrontEnd frontEnd;
    // A temporary attempt with an image from a file: the name is kept as given, control byte
    // included, and the 4 bytes of "text" give imageSize 4, its SHA-256 and no image version.
    UpdateAttempt(&log, "tabrix-test", path, AttemptImage::fromFile("new \x1b.txf", "text")).run(frontEnd);
    SimBus::instance().unplug("readback");
    // The record is read only after flush() has returned.
    log.flush();
    const auto records = HistoryFile(file()).query({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, Outcome::Success);
    EXPECT_TRUE(records[0].firmwareAfter.empty());
    EXPECT_THAT(records[0].errorDetail, testing::StartsWith("Not read back: "));
    EXPECT_EQ(records[0].imageFile, "new \x1b.txf");
    EXPECT_TRUE(records[0].imageVersion.empty());
    EXPECT_EQ(records[0].imageSize, 4);
    EXPECT_EQ(records[0].imageSha256, Kalder::Utilities::sha256Hex("text"));
}

// Without a history the update runs the same.
TEST(UpdateAttemptWithoutHistory, RunsTheUpdateAlone)
{
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scope{clock};
    TableSettings settings;
    settings.speed = 0;
    settings.firmwareVersion = 0x0105;
    const std::string path = SimBus::instance().plug("alone", settings);
    FrontEnd frontEnd;
    // No log at all: the attempt still builds its record in memory.
    UpdateAttempt attempt(nullptr, "tabrix-test", path, AttemptImage::builtIn());
    const UpdateCore::Outcome outcome = attempt.run(frontEnd);
    SimBus::instance().unplug("alone");
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(attempt.record().outcome, Outcome::Success);
    EXPECT_EQ(attempt.record().sectorsWritten, 10);
    // An id stays 0 when nothing was stored; the ordering test below expects a non-zero id once
    // the start is written.
    EXPECT_EQ(attempt.record().id, 0);
}

// The start's write is off the update's path, yet no sector is erased before it is on the disk:
// another writer holds the file while the table is read and sent into its bootloader.
TEST_F(HistoryFolder, TheFirstEraseWaitsForTheStartOnTheDisk)
{
    Kalder::Utilities::VirtualClock clock;
    Kalder::Utilities::ScopedClock scope{clock};
    TableSettings settings;
    settings.speed = 0;
    settings.firmwareVersion = 0x0105;
    settings.serialNumber = "4712";
    const std::string path = SimBus::instance().plug("ordering", settings);
    // The reader opens the file first; the raw connection below then holds the write lock on it.
    HistoryFile reader(file());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's reserved lock, so no other connection can write until COMMIT
    // while reads still go through.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> released{false};
    // A real 400 ms sleep, not the virtual clock; released is set before COMMIT, so a false value
    // seen by the watcher means the lock is still held.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        released = true;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });

    // What the front end saw: the lock at the table's reading, the file at the first sector.
    struct Watcher : FrontEnd {
        std::atomic<bool>* released = nullptr;
        HistoryFile* reader = nullptr;
        bool heldWhileRead = false;
        bool sectorSeen = false;
        std::vector<UpdateRecord> atFirstSector;
        // True when the table was read while the other writer still held the file, showing the
        // read did not wait for the start's write.
        void tableRead(const TableVersions&) override { heldWhileRead = !released->load(); }
        void progress(const UpdateCore::Progress& p) override
        {
            // Only the first sector is looked at: by then the start must already be in the file,
            // as one Unfinished record with this attempt's uid.
            if (p.phase == UpdateCore::Progress::Phase::Sector && !sectorSeen) {
                sectorSeen = true;
                atFirstSector = reader->query({});
            }
        }
    } watcher;
    watcher.released = &released;
    watcher.reader = &reader;

    HistorySettings historySettings;
    historySettings.file = file();
    HistoryLog log(historySettings);
    UpdateAttempt attempt(&log, "tabrix-test", path, AttemptImage::builtIn());
    const UpdateCore::Outcome outcome = attempt.run(watcher);
    // The thread uses the raw connection, so it is joined before that connection is closed.
    releaser.join();
    sqlite3_close(other);
    SimBus::instance().unplug("ordering");

    EXPECT_TRUE(outcome.written);
    EXPECT_TRUE(watcher.heldWhileRead) << "the update waited for the start before reading the table";
    ASSERT_EQ(watcher.atFirstSector.size(), 1u) << "a sector came before the start was written";
    EXPECT_EQ(watcher.atFirstSector[0].outcome, Outcome::Unfinished);
    EXPECT_EQ(watcher.atFirstSector[0].uid, attempt.record().uid);
    EXPECT_NE(attempt.record().id, 0);
    EXPECT_TRUE(log.problems().empty());
    const auto records = reader.query({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, Outcome::Success);
    EXPECT_EQ(records[0].serial, "4712");
}
