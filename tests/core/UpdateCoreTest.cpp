/*
 * Tests the updater core at two levels: pure functions, then whole updates against simulated
 * tables. The pure functions are the update decision, message filling, progress percents and image
 * checks. For whole updates, the fixture plugs a table with chosen firmware and serial onto the
 * simulated bus, under the test's own name, while a virtual clock is in force, and unplugs it at
 * teardown. A recording observer writes down what `runUpdate` reports, in order: start progress,
 * the table read, progress after the read, the proceed question, the image request, one report per
 * sector, and final progress. Subclasses stop a run by throwing or by answering no to proceed.
 */
#include "updater/core/UpdateCore.h"
#include "firmware/CheckedFirmware.h"
#include "sim/bridge/SimBus.h"
#include "sim/table/SimTable.h"
#include "updater/core/BuiltInFirmware.h"
#include "updater/core/TableConnection.h"
#include "utilities/Clock.h"
#include "utilities/TabrixException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Kalder::Tabrix;

using Kalder::DeviceDriver::Tabrix::TabrixException;
using Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware;
using Kalder::DeviceDriver::Tabrix::Sim::SimBus;
using Kalder::DeviceDriver::Tabrix::Sim::TableSettings;
using Phase = UpdateCore::Progress::Phase;
using Verdict = UpdateCore::Decision::Verdict;

namespace {

struct DecisionCase {
    const char* name;
    std::uint32_t firmware;
    const char* serial;
    Verdict verdict;
};

// Inside the window 0x0107 to 0x0900, both ends included, the table is up to date whatever its
// serial. Outside it, the serial must be a decimal number from 1 to 4294967295, with blanks
// allowed around it but not inside; anything else means not supported.
TEST(UpdateDecision, FollowsTheVersionWindowThenTheSerialNumber)
{
    const DecisionCase cases[] = {
        {"below the window", 0x0106, "12345", Verdict::Update},
        {"window start", 0x0107, "12345", Verdict::UpToDate},
        {"window end", 0x0900, "12345", Verdict::UpToDate},
        {"above the window", 0x0901, "12345", Verdict::Update},
        {"in the window, bad serial", 0x0200, "A123", Verdict::UpToDate},
        {"leading zeros", 0x0105, "00042", Verdict::Update},
        {"blanks around", 0x0105, " 42 ", Verdict::Update},
        {"largest 32-bit", 0x0105, "4294967295", Verdict::Update},
        {"zero", 0x0105, "0", Verdict::NotSupported},
        {"empty", 0x0105, "", Verdict::NotSupported},
        {"letter", 0x0105, "A123", Verdict::NotSupported},
        {"inner blank", 0x0105, "12 34", Verdict::NotSupported},
        {"above 32 bits", 0x0105, "4294967296", Verdict::NotSupported},
        {"negative", 0x0105, "-5", Verdict::NotSupported},
    };
    for (const auto& c : cases) {
        TableVersions versions;
        versions.firmwareVersion = c.firmware;
        versions.serialNumber = c.serial;
        // The case name goes into the failure message, so a wrong verdict names its case.
        EXPECT_EQ(UpdateCore::decide(versions).verdict, c.verdict) << c.name;
    }
}

TEST(UpdateDecision, CarriesTheUntranslatedMessagesWithTheirValues)
{
    // The brace order is bootloader, firmware, print version, serial, as the filled text below
    // shows: 0x0102 appears as "1.02".
    TableVersions current{0x0102, 0x0107, 3, "12345"};
    const auto upToDate = UpdateCore::decide(current);
    // Context and caption are plain untranslated strings; only the text is filled from the table's
    // values.
    EXPECT_STREQ(upToDate.message.context, "TabrixFWUpdater");
    EXPECT_STREQ(upToDate.message.caption, "No update required");
    EXPECT_EQ(upToDate.message.filledText(), "This Tabrix is already up to date.");

    TableVersions unsupported{0x0102, 0x0105, 3, "A123"};
    const auto refused = UpdateCore::decide(unsupported);
    EXPECT_STREQ(refused.message.context, "QObject");
    EXPECT_STREQ(refused.message.caption, "Tabrix not supported");
    EXPECT_EQ(refused.message.filledText(),
              "The updater does not support this Tabrix. It has an unsupported Serial Number.\n\nSerialnumber: "
              "A123\nBootloader Version: 1.02\nFirmware Version: 1.05\nPrint Version: 3");
    // A refusal from the decision carries no detail text, unlike one built from an exception.
    EXPECT_TRUE(refused.message.detail.empty());

    try {
        // `requireUpdate` turns a verdict other than Update into an `UpdateError` with the
        // matching reason; when an update is due it returns normally.
        UpdateCore::requireUpdate(unsupported);
        FAIL() << "no refusal";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.reason(), UpdateError::Reason::NotSupported);
    }
    EXPECT_NO_THROW(UpdateCore::requireUpdate({0x0102, 0x0105, 3, "12345"}));
}

TEST(UpdateMessage, FillsEachMarkerOnceFromItsValue)
{
    const std::vector<std::string> values = {"a%2", "b"};
    // Filling is a single pass: "a%2" is put in for %1 and is not scanned again, so its own %2
    // stays.
    EXPECT_EQ(UpdateMessage::fill("%1-%2", values), "a%2-b") << "a value's own marker stays";
    EXPECT_EQ(UpdateMessage::fill("%2 %1 %2", values), "b a%2 b");
    EXPECT_EQ(UpdateMessage::fill("%3 and %", values), "%3 and %") << "markers without a value stay";
    // "%1" becomes "%", giving "100%"; the inserted percent sign is not read as the start of a
    // marker.
    EXPECT_EQ(UpdateMessage::fill("100%1", {"%"}), "100%");
}

TEST(UpdateMessage, DetailIsMessageAndLowerCaseHexCode)
{
    // The detail is the exception's text as it stands, markers unfilled, followed by the code in
    // lower-case hex in parentheses.
    EXPECT_EQ(UpdateMessage::detailOf(TabrixException(0x500100A, "m %1")), "m %1 (0x500100a)");
}

TEST(UpdateProgress, SectorPercentStaysWithinTheDownloadsShare)
{
    // Each case pairs a remaining-work estimate and its start value with the expected percent. The
    // values fit 15 + 75 × (start − remaining) / start, rounded down: 39350 of 43600 gives 15 + 7
    // = 22. Remaining work above the start is held at 15, remaining work below zero is held at 90,
    // and a start of zero or less gives 90.
    const std::pair<std::pair<long long, long long>, int> cases[] = {
        {{43600, 43600}, 15}, {{39350, 43600}, 22}, {{1100, 43600}, 88}, {{0, 43600}, 90},
        {{50000, 43600}, 15}, {{-5, 43600}, 90},    {{10, 0}, 90},       {{10, -1}, 90},
    };
    for (const auto& [estimate, percent] : cases)
        EXPECT_EQ(UpdateCore::sectorPercent(estimate.first, estimate.second), percent)
            << estimate.first << " of " << estimate.second;
}

TEST(ImageCheck, RefusesShortImagesBeforeReadingThem)
{
    // Each size up to 10000 bytes is refused as a bad image before any parsing, and the message
    // reports the size.
    for (std::size_t size : {0u, 45u, 10000u}) {
        try {
            UpdateCore::checkImage(std::string(size, ':'));
            FAIL() << size;
        } catch (const UpdateError& e) {
            EXPECT_EQ(e.reason(), UpdateError::Reason::BadImage);
            EXPECT_STREQ(e.message().caption, "");
            EXPECT_EQ(e.message().filledText(), "No valid firmware (" + std::to_string(size) + ")");
        }
    }
    // At 10001 bytes the size check passes; the ':' bytes are then read and fail with a
    // `TabrixException`, not an `UpdateError`.
    EXPECT_THROW(UpdateCore::checkImage(std::string(10001, ':')), TabrixException) << "long enough to be read";
}

TEST(ImageCheck, BuiltInImageFillsSectorsFourToThirteen)
{
    // The built-in image is 10 filled sectors, 4 to 13, and every byte of it counts toward
    // `textSize`.
    const auto image = UpdateCore::checkImage(BuiltInFirmware::image());
    EXPECT_EQ(image->textSize(), BuiltInFirmware::image().size());
    EXPECT_EQ(image->filledCount(), 10u);
    for (std::uint16_t n = 0; n < image->sectorCount(); ++n)
        EXPECT_EQ(image->fills(n), n >= 4 && n <= 13) << n;
}

// What an update told its observer, in order, as text.
class RecordingObserver : public UpdateCore::UpdateObserver {
public:
    // `proceed` answers with this flag, so passing false declines the update after the table is
    // read.
    explicit RecordingObserver(bool proceed = true) : mProceed(proceed) {}

    // Sector reports are kept apart in their own lists, so `events` holds only the non-sector
    // steps in their order.
    void progress(const UpdateCore::Progress& p) override
    {
        if (p.phase != Phase::Sector) {
            events.push_back("progress " + std::to_string(p.percent));
            return;
        }
        sectorPercents.push_back(p.percent);
        sectors.push_back(p.sector);
    }
    void tableRead(const TableVersions& versions) override
    {
        // For firmware 0x0105, `firmwareVersionText` gives "1.05", as the expected event list
        // shows.
        events.push_back("read " + versions.serialNumber + " " + versions.firmwareVersionText());
    }
    bool proceed(const TableVersions&) override
    {
        events.push_back("proceed");
        return mProceed;
    }
    UpdateCore::CheckedImage image() override
    {
        events.push_back("image");
        // Each request checks the built-in image again, so the run receives a freshly checked
        // image.
        return UpdateCore::checkImage(BuiltInFirmware::image());
    }
    std::uint16_t imageVersion() const override { return BuiltInFirmware::kVersion; }

    std::vector<std::string> events;
    std::vector<int> sectorPercents;
    std::vector<int> sectors;

private:
    bool mProceed;
};

class TableUpdate : public testing::Test {
protected:
    // Plugs a simulated table with the given firmware and serial under this test's name and
    // returns the path a connection opens.
    std::string plug(std::uint16_t firmware, const std::string& serial = "12345")
    {
        TableSettings settings;
        settings.speed = 0;
        settings.firmwareVersion = firmware;
        settings.serialNumber = serial;
        // The returned path is what `runUpdate` and `TableConnection` open; the name is what
        // `unplug` and `table` take.
        return SimBus::instance().plug(mName, settings);
    }
    void TearDown() override { SimBus::instance().unplug(mName); }

    // A fresh connection reads the versions again, showing what the table reports after the run
    // rather than what the outcome says.
    std::uint32_t firmwareNow(const std::string& path)
    {
        TableConnection connection(path);
        return UpdateCore::readVersions(connection).firmwareVersion;
    }

    Kalder::Utilities::VirtualClock mClock;
    // Members are built in the order they are declared, so `mClock` exists before `mScope` takes
    // it and stays in force for the whole test.
    Kalder::Utilities::ScopedClock mScope{mClock};
    // The running test's name gives each test its own table on the shared bus.
    const std::string mName = testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(TableUpdate, RunsReadDecideDownloadAndReadAgainInOrder)
{
    const std::string path = plug(0x0105);
    RecordingObserver observer;
    const UpdateCore::Outcome outcome = UpdateCore::runUpdate(path, observer);

    // The expected order is start at 5 %, read, 15 %, proceed, image, then the sector reports
    // (kept in their own lists) and 90 % at the end.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress 5", "read 12345 1.05", "progress 15", "proceed",
                                                         "image", "progress 90"}));
    // Sectors 0 to 3 are not in the image and sector 4 comes before any filled sector is done, so
    // the first five reports stay at 15. Each later report is roughly 7 higher, one filled sector
    // further on, ending at 88 before sector 14.
    EXPECT_EQ(observer.sectorPercents, (std::vector<int>{15, 15, 15, 15, 15, 22, 29, 36, 44, 51, 58, 66, 73, 80, 88}));
    EXPECT_EQ(observer.sectors, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.before.firmwareVersion, 0x0105u);
    // `firmwareAfter` is the image's version; the fresh read on the next line confirms that the
    // table runs it.
    EXPECT_EQ(outcome.firmwareAfter, 0x0107);
    EXPECT_EQ(firmwareNow(path), 0x0107u);
}

TEST_F(TableUpdate, DeclinedUpdateWritesNothing)
{
    const std::string path = plug(0x0105);
    RecordingObserver observer(false);
    const UpdateCore::Outcome outcome = UpdateCore::runUpdate(path, observer);
    EXPECT_FALSE(outcome.written);
    // A "no" from proceed ends the run at once: no image is requested and no sector is reported.
    EXPECT_EQ(observer.events.back(), "proceed") << "no image asked for, no download";
    EXPECT_TRUE(observer.sectors.empty());
    EXPECT_EQ(firmwareNow(path), 0x0105u);
}

TEST_F(TableUpdate, RefusedTableStopsAfterTheReadWithTheDecisionsReason)
{
    const std::pair<std::pair<std::uint16_t, const char*>, UpdateError::Reason> cases[] = {
        {{0x0107, "12345"}, UpdateError::Reason::UpToDate},
        {{0x0105, "A123"}, UpdateError::Reason::NotSupported},
    };
    // Each case is a table that the decision refuses before anything is written.
    for (const auto& [table, reason] : cases) {
        const std::string path = plug(table.first, table.second);
        RecordingObserver observer;
        try {
            UpdateCore::runUpdate(path, observer);
            ADD_FAILURE() << "no refusal for " << table.second;
        } catch (const UpdateError& e) {
            EXPECT_EQ(e.reason(), reason);
        }
        // The refusal comes after the 15 % report and before `proceed` is asked.
        EXPECT_EQ(observer.events.back(), "progress 15");
        // Unplugs inside the loop, so the next case can plug a table under the same name.
        SimBus::instance().unplug(mName);
    }
}

TEST_F(TableUpdate, UnreachableTablesAreReportedBeforeAnyProgressBeyondTheStart)
{
    const std::pair<const char*, UpdateError::Reason> cases[] = {
        {"", UpdateError::Reason::NoTable},
        {"sim#vid_7ab1&pid_f1a5#absent", UpdateError::Reason::Disconnected},
    };
    // An empty path means no table is given; a path the bus does not know means the table is gone.
    for (const auto& [path, reason] : cases) {
        RecordingObserver observer;
        try {
            UpdateCore::runUpdate(path, observer);
            ADD_FAILURE() << "no failure for '" << path << "'";
        } catch (const UpdateError& e) {
            EXPECT_EQ(e.reason(), reason) << path;
            if (reason == UpdateError::Reason::Disconnected) {
                // A disconnection carries the exception's detail, which holds its hex code in the
                // "(0x…)" form that `detailOf` builds.
                EXPECT_NE(e.message().detail.find("(0x"), std::string::npos) << e.message().detail;
            }
        }
        // Both failures happen while connecting, so the start report is the only event.
        EXPECT_EQ(observer.events, std::vector<std::string>{"progress 5"});
    }
}

} // namespace

// An observer stops an update by throwing: from image() the table is left as it was; from a sector's
// report the download ends before that sector's first command, the sectors before it written and
// the table left in its bootloader (no working firmware).
TEST_F(TableUpdate, ObserverStopsTheUpdateByThrowingAtABoundary)
{
    // A type of this test's own, so `EXPECT_THROW` can tell a stop from any error the core raises.
    struct Stop {};
    class StoppingObserver : public RecordingObserver {
    public:
        explicit StoppingObserver(int sector) : mSector(sector) {}
        void progress(const UpdateCore::Progress& p) override
        {
            if (p.phase == Phase::Sector && p.sector == mSector)
                throw Stop{};
            RecordingObserver::progress(p);
        }
        UpdateCore::CheckedImage image() override
        {
            if (mSector < 0)
                throw Stop{};
            return RecordingObserver::image();
        }

    private:
        int mSector;
    };
    // -1 throws from `image()`, so the table keeps firmware 0x0105. 6 throws at sector 6's report,
    // after which the read gives firmware 0, the table being left in its bootloader.
    const std::pair<int, std::uint32_t> cases[] = {{-1, 0x0105}, {6, 0}};
    for (const auto& [sector, firmwareAfter] : cases) {
        const std::string path = plug(0x0105);
        // A copy of the whole simulated flash before the run, to compare sector by sector
        // afterwards.
        const std::vector<std::uint8_t> before = SimBus::instance().table(mName)->flash();
        StoppingObserver observer(sector);
        EXPECT_THROW(UpdateCore::runUpdate(path, observer), Stop) << sector;
        // Sectors reported before the stop: none for -1, and sectors 0 to 5 for 6.
        EXPECT_EQ(observer.sectors.size(), static_cast<std::size_t>(std::max(sector, 0))) << sector;
        EXPECT_EQ(firmwareNow(path), firmwareAfter) << sector;
        const std::vector<std::uint8_t> after = SimBus::instance().table(mName)->flash();
        for (std::uint16_t n = 4; n <= 13; ++n) {
            // Each sector is 0x2000 bytes in the flash copy, starting at `n * 0x2000`.
            const auto offset = static_cast<std::ptrdiff_t>(n) * 0x2000;
            const bool changed =
                !std::equal(before.begin() + offset, before.begin() + offset + 0x2000, after.begin() + offset);
            // Only filled sectors before the stop may differ: for a stop at sector 6 those are 4
            // and 5, and for -1 none.
            EXPECT_EQ(changed, n < sector) << "sector " << n << " after a stop before sector " << sector;
        }
        SimBus::instance().unplug(mName);
    }
}

// Only a read after the download says what the table runs; a failed read says why.
TEST_F(TableUpdate, OutcomeTellsWhetherTheTableWasReadBack)
{
    for (const bool readable : {true, false}) {
        const std::string path = plug(0x0105);
        if (!readable)
            SimBus::instance().table(mName)->addFault(
                {Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BootStatus, "a1", 3, 0});
        RecordingObserver observer;
        const UpdateCore::Outcome outcome = UpdateCore::runUpdate(path, observer);
        EXPECT_TRUE(outcome.written);
        // `readBack` and an empty `readBackFailure` must agree; on failure the text gives the
        // reason.
        EXPECT_EQ(outcome.readBack, readable);
        EXPECT_EQ(outcome.readBackFailure.empty(), readable) << outcome.readBackFailure;
        EXPECT_EQ(outcome.firmwareAfter, 0x0107) << "the window still shows the image's version";
        SimBus::instance().unplug(mName);
    }
}
