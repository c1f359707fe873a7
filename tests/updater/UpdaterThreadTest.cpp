// The update worker against simulated tables: progress values in order, the outcome, the version
// recorded afterwards and the three kinds of error report.
#include "UpdaterTestSupport.h"

#include "history/HistoryFile.h"
#include "updater/TabrixConnection.h"
#include "updater/TabrixFWUpdater.h"
#include "updater/UpdaterThread.h"
#include "updater/core/BuiltInFirmware.h"
#include "usb/USBDeviceFactory.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace Kalder::Tabrix;

namespace {

using namespace TabrixTest;
using Kalder::DeviceDriver::Tabrix::USB::USBDeviceFactory;

// Builds one expected line the way SignalLog records a one-argument ProgressEvent, e.g.
// progress(15) gives ProgressEvent(15).
QString progress(int value)
{
    return QStringLiteral("ProgressEvent(%1)").arg(value);
}

// Runs UpdaterThread over simulated tables; mUpdater is a member so a test can read
// FirmwareVersionAfterUpdate once runUpdate has returned.
class UpdateThread : public SimulatedBus {
protected:
    /// Runs one update of the table at path to its end and returns what the GUI thread received.
    QStringList runUpdate(const std::string& path, const QByteArray& image, bool customFW = false)
    {
        mUpdater.SetDevicePath(QString::fromStdString(path));
        mUpdater.SetFirmwareImage(image);
        // The thread has no parent and borrows mUpdater, which outlives it; customFW is passed
        // through as its third argument.
        UpdaterThread thread(nullptr, &mUpdater, customFW);
        // The log is created on the test thread, so the worker's signals reach it queued and show
        // up only when posted events are delivered.
        SignalLog log;
        log.record(&thread, &UpdaterThread::ProgressEvent, QStringLiteral("ProgressEvent"));
        log.record(&thread, &UpdaterThread::SilentMessage, QStringLiteral("SilentMessage"));
        log.record(&thread, &UpdaterThread::Error, QStringLiteral("Error"));
        log.record(&thread, &UpdaterThread::SuccessfulUpdate, QStringLiteral("SuccessfulUpdate"));
        thread.start(QThread::InheritPriority);
        // Waits up to a minute for the worker to end, so a hang fails the expectation instead of
        // blocking the whole run.
        EXPECT_TRUE(thread.wait(QDeadlineTimer(60000)));
        // Without this, the finished worker's signals would still sit in the event queue and
        // lines() would miss them.
        log.drain();
        return log.lines();
    }

    static QString startMessage(const QString& serial)
    {
        // The serial is inserted exactly as passed, so callers pass the escaped form where
        // escaping applies.
        return "SilentMessage(\"<br>Start update Tabrix with serial number " + serial + "\")";
    }

    // The values a full download of the built-in image yields, five at 15 and then ten rising
    // steps up to 88; a failed download yields a prefix of this list.
    static QStringList builtInDownloadValues()
    {
        QStringList values;
        for (int value : {15, 15, 15, 15, 15, 22, 29, 36, 44, 51, 58, 66, 73, 80, 88})
            values << progress(value);
        return values;
    }

    TabrixFWUpdater mUpdater;
};

TEST_F(UpdateThread, BuiltInImageUpdatesTheTableWithProgressInOrder)
{
    const std::string path = plug("-T", instantTable(0x0105, "4711"));
    const QStringList lines = runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image()));
    // A successful run in order: 5, the start line once the table was read, 15, the download
    // values, 90, then SuccessfulUpdate(false).
    QStringList expected{progress(5), startMessage("4711"), progress(15)};
    expected << builtInDownloadValues() << progress(90) << QStringLiteral("SuccessfulUpdate(false)");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(mUpdater.FirmwareVersionAfterUpdate(), 0x0107);
    // Read on the virtual clock's current time, so the table itself runs the new firmware, not
    // only the updater's record of it.
    EXPECT_EQ(table("-T")->runningFirmwareVersion(Kalder::Utilities::Clock::now()), 0x0107);
}

// The window's updates are on record as the command line's are: the program, the table, the image
// and how each ended.
TEST_F(UpdateThread, EachUpdateIsOnRecordInTheHistory)
{
    using namespace Kalder::Tabrix::History;
    if (!HistoryFile::available())
        GTEST_SKIP() << "this build keeps no history";
    const std::string path = plug("-T", instantTable(0x0105, "4712"));
    // Two updates of the same table: the first goes from 1.05 to 1.07, the second finds 1.07
    // already there and ends as up to date.
    for (int update = 0; update < 2; ++update)
        runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image()));
    const char* file = std::getenv("TABRIX_HISTORY");
    ASSERT_NE(file, nullptr);
    // The query names the serial 4712; records come back newest first, so the up-to-date run is
    // records[0] and the successful one records[1].
    const std::vector<UpdateRecord> records = HistoryFile(file).query({"4712", "", false, 0});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].outcome, Outcome::UpToDate);
    EXPECT_EQ(records[0].firmwareBefore, "1.07");
    EXPECT_EQ(records[1].outcome, Outcome::Success);
    EXPECT_EQ(records[1].program, "tabrix-updater");
    EXPECT_EQ(records[1].devicePath, path);
    EXPECT_EQ(records[1].firmwareBefore, "1.05");
    EXPECT_EQ(records[1].firmwareAfter, "1.07");
    EXPECT_EQ(records[1].imageVersion, "1.07");
    // Ten sectors written, as many as the rising values after the five 15s in
    // builtInDownloadValues.
    EXPECT_EQ(records[1].sectorsWritten, 10);
}

TEST_F(UpdateThread, TableUpToDateIsRefusedAfterItWasRead)
{
    const std::string path = plug("-T", instantTable(0x0107));
    EXPECT_EQ(runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image())),
              QStringList({progress(5), startMessage("12345"), progress(15),
                           "Error(\"No update required\", \"This Tabrix is already up to date.\", null)"}));
    // Nothing was downloaded, so the updater reports version 0.
    EXPECT_EQ(mUpdater.FirmwareVersionAfterUpdate(), 0);
}

// The start line is rich text in the window's log: a serial number is text, never markup.
TEST_F(UpdateThread, SerialNumberInTheStartLineIsEscapedForRichText)
{
    // The serial holds markup characters; the start line must carry them as entities, as the
    // expected text shows.
    const std::string path = plug("-T", instantTable(0x0107, "<img src=x>&1"));
    const QStringList lines = runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image()));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], startMessage("&lt;img src=x&gt;&amp;1"));
}

TEST_F(UpdateThread, NoTableIsRefusedBeforeAnyMessage)
{
    // An empty path fails before any table is read, so the error follows 5 directly with no start
    // line.
    EXPECT_EQ(runUpdate("", QByteArray::fromStdString(BuiltInFirmware::image())),
              QStringList({progress(5), "Error(\"No Tabrix connected\", \"Connect an Tabrix instrument.\", null)"}));
}

TEST_F(UpdateThread, UnsupportedSerialNumberIsRefusedWithTheTableValues)
{
    const std::string path = plug("-T", instantTable(0x0105, "A123"));
    const QStringList lines = runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image()));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 3), QStringList({progress(5), startMessage("A123"), progress(15)}));
    EXPECT_TRUE(lines[3].startsWith("Error(\"Tabrix not supported\", \"The updater does not support this Tabrix."))
        << lines[3].toStdString();
    // The error lists the table's own values as one block with newline separators, and the block
    // is matched as a whole.
    EXPECT_TRUE(
        lines[3].contains("Serialnumber: A123\nBootloader Version: 1.00\nFirmware Version: 1.05\nPrint Version: 3"))
        << lines[3].toStdString();
}

TEST_F(UpdateThread, ImageTooShortIsRefusedBeforeTheTableIsWritten)
{
    const std::string path = plug("-T");
    // 10000 colon bytes are no valid image, and the error quotes that length.
    const QStringList lines = runUpdate(path, QByteArray(10000, ':'));
    EXPECT_EQ(lines, QStringList({progress(5), startMessage("12345"), progress(15),
                                  "Error(null, \"No valid firmware (10000)\", null)"}));
    // No frame starting with u may reach the table, so the image is refused before any bootloader
    // command is sent.
    for (const std::string& frame : table("-T")->receivedFrames())
        EXPECT_NE(frame.rfind("u", 0), 0u) << "bootloader command " << frame;
}

TEST_F(UpdateThread, DownloadFailureReportsOneValuePerSectorReachedAndTheMessage)
{
    const std::string path = plug("-T");
    Fault fault;
    fault.kind = FaultKind::WrongChecksum;
    fault.letters = "u7";
    fault.after = 2;
    // A wrong checksum answer to u7 frames, armed with after set to 2, breaks the download
    // partway.
    table("-T")->addFault(fault);
    QStringList expected{progress(5), startMessage("12345"), progress(15)};
    // The report keeps the seven values sent before the failure, the five 15s then 22 and 29, and
    // the error carries only a detail.
    expected << builtInDownloadValues().mid(0, 7)
             << QStringLiteral("Error(null, \"\", \"Checksum error in sector 6.\")");
    EXPECT_EQ(runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image())), expected);
    EXPECT_EQ(mUpdater.FirmwareVersionAfterUpdate(), 0);
}

struct UnreadableCase {
    const char* name;
    bool customFW;
    std::uint16_t expectedVersion;
};

class UnreadableAfterUpdate : public UpdateThread, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableAfterUpdate, StillSucceedsAndRecordsOnlyTheBuiltInVersion)
{
    // Count the a1 commands of a whole update and of one version read on a reference table, so
    // that the table under test can be pulled out exactly when it is read after its download.
    const std::string reference = plug("-Ref");
    // A clean update of a reference table comes first, so that its received frames can be counted.
    ASSERT_EQ(runUpdate(reference, QByteArray::fromStdString(BuiltInFirmware::image())).last(),
              QStringLiteral("SuccessfulUpdate(false)"));
    const auto versionReads = [&] {
        return std::ranges::count_if(table("-Ref")->receivedFrames(),
                                     [](const std::string& f) { return f.rfind("a1", 0) == 0; });
    };
    // The a1 frames of the whole update, its final version read included.
    const auto inUpdate = versionReads();
    {
        TabrixConnection connection(QString::fromStdString(reference));
        TabrixFWUpdater::ReadVersionInfo(connection);
    }
    // The a1 frames added by one more ReadVersionInfo, that is, the frames of a single version
    // read.
    const auto inOneRead = versionReads() - inUpdate;
    ASSERT_GT(inOneRead, 0);

    const std::string path = plug("-T");
    Fault fault;
    fault.kind = FaultKind::Unplug;
    fault.letters = "a1";
    // The update's a1 count less one read's count is the number of a1 frames before the final
    // read, e.g. 5 in the update and 1 per read give 4.
    fault.after = static_cast<unsigned>(inUpdate - inOneRead);
    table("-T")->addFault(fault);
    const QStringList lines = runUpdate(path, QByteArray::fromStdString(BuiltInFirmware::image()), GetParam().customFW);
    ASSERT_GE(lines.size(), 2);
    // The update still ends with 90 and success, although the table disappeared while it was being
    // read.
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({progress(90), QStringLiteral("SuccessfulUpdate(false)")}));
    EXPECT_EQ(table("-T"), nullptr) << "pulled out when read after its download";
    // Only the built-in image has a known version, 0x0107; with customFW the updater records 0,
    // because the table could not be read.
    EXPECT_EQ(mUpdater.FirmwareVersionAfterUpdate(), GetParam().expectedVersion);
}

INSTANTIATE_TEST_SUITE_P(Images, UnreadableAfterUpdate,
                         testing::Values(UnreadableCase{"BuiltIn", false, 0x0107}, UnreadableCase{"Custom", true, 0}),
                         [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// Devices of a private scheme whose creation throws, for the failures that are no KalderException.
class ThrowingScheme {
public:
    // Registers a factory for the throwing scheme that runs thrower instead of opening a device,
    // so any path with that scheme reaches it.
    template <class F>
    explicit ThrowingScheme(F thrower)
    {
        USBDeviceFactory::registerScheme(
            "throwing", [thrower](const std::string&) -> std::shared_ptr<Kalder::DeviceDriver::Tabrix::USB::USBDevice> {
                thrower();
                return nullptr;
            });
    }
    // Registering an empty function removes the scheme again at scope end; copying is deleted so
    // that this happens only once.
    ~ThrowingScheme() { USBDeviceFactory::registerScheme("throwing", {}); }
    ThrowingScheme(const ThrowingScheme&) = delete;
    ThrowingScheme& operator=(const ThrowingScheme&) = delete;
};

TEST_F(UpdateThread, OtherStandardExceptionIsReportedWithItsMessageOnly)
{
    ThrowingScheme scheme([] { throw std::runtime_error("out of handles"); });
    // A std::runtime_error becomes an error with a null caption, empty text and its what() text as
    // detail; no start line follows, since no table was read.
    EXPECT_EQ(runUpdate("throwing#vid_1&pid_2#t", QByteArray::fromStdString(BuiltInFirmware::image())),
              QStringList({progress(5), "Error(null, \"\", \"out of handles\")"}));
}

TEST_F(UpdateThread, UnknownExceptionIsReportedWithEmptyTexts)
{
    ThrowingScheme scheme([] { throw 42; });
    // A thrown int carries no message: the caption stays null and the text and detail are empty.
    EXPECT_EQ(runUpdate("throwing#vid_1&pid_2#t", QByteArray::fromStdString(BuiltInFirmware::image())),
              QStringList({progress(5), "Error(null, \"\", \"\")"}));
}

struct ProgressCase {
    int current;
    int total;
    int expected;
};

class ProgressValue : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressValue, MapsTheRemainingTimeOntoFifteenToNinety)
{
    TabrixFWUpdater updater;
    // The thread is never started; slotProgressEvent runs on the test thread, so the signal
    // reaches the log directly and no drain is needed.
    UpdaterThread thread(nullptr, &updater, false);
    SignalLog log;
    log.record(&thread, &UpdaterThread::ProgressEvent, QStringLiteral("ProgressEvent"));
    thread.slotProgressEvent(GetParam().current, GetParam().total);
    EXPECT_EQ(log.lines(), QStringList{progress(GetParam().expected)});
}

// Valid cases fit 15 plus 75 times the fraction done, rounded down: 39350 of 43600 leaves 4250
// done, 7.3 more than 15, so 22. Broken cases are clamped: a zero total or negative remainder
// gives 90, a remainder above the total gives 15.
INSTANTIATE_TEST_SUITE_P(Estimates, ProgressValue,
                         testing::Values(ProgressCase{43600, 43600, 15}, ProgressCase{39350, 43600, 22},
                                         ProgressCase{1100, 43600, 88}, ProgressCase{0, 43600, 90},
                                         // Broken estimates stay inside the download's share.
                                         ProgressCase{500, 0, 90}, ProgressCase{-5, 100, 90},
                                         ProgressCase{200, 100, 15}),
                         [](const testing::TestParamInfo<ProgressCase>& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // negative number is spelled with Minus, e.g. -5 of 100 gives
                             // RemainingMinus5Of100.
                             const auto number = [](int n) {
                                 return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
                             };
                             return "Remaining" + number(info.param.current) + "Of" + number(info.param.total);
                         });

} // namespace
