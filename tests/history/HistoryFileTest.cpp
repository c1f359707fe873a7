/*
 * Tests of the update history store. The text forms of outcomes, times and uids come first.
 * HistoryFile tests follow: each record goes in through begin and complete and is read back
 * through query with its filters. They also cover files that are refused and must stay
 * byte-identical, schema upgrade, pending revisions and markPushed, and paths outside ASCII. The
 * last tests cover HistoryLog, which collects failures in problems() instead of throwing, and
 * HistorySettings, which is read from two environment variables. The HistoryFolder fixture
 * provides the file paths.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "history/HostPlaces.h"
#include "support/ScopedEnvironment.h"
#include "utilities/WideText.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Kalder::Tabrix::History;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the database with sqlite3 itself, outside HistoryFile, to plant or alter files. A failed
// ASSERT ends only this helper, not the calling test.
void sql(const std::string& path, const std::string& statement)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace

// Every outcome's name must map back to the same outcome. The outcomes counted as failures are
// Unfinished, TableUnavailable, BadImage, DownloadFailed and Interrupted.
TEST(UpdateRecordText, OutcomeNamesReadBackAndFailuresAreThoseWithoutAnAnswer)
{
    struct Case {
        Outcome outcome;
        const char* name;
        bool failure;
    };
    const Case cases[] = {
        {Outcome::Unfinished, "unfinished", true},       {Outcome::Success, "success", false},
        {Outcome::Declined, "declined", false},          {Outcome::UpToDate, "up-to-date", false},
        {Outcome::NotSupported, "not-supported", false}, {Outcome::TableUnavailable, "unavailable", true},
        {Outcome::BadImage, "bad-image", true},          {Outcome::DownloadFailed, "download-failed", true},
        {Outcome::Interrupted, "interrupted", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcomeName(c.outcome), c.name);
        EXPECT_EQ(outcomeFromName(c.name), c.outcome) << c.name;
        EXPECT_EQ(isFailure(c.outcome), c.failure) << c.name;
    }
    // An unknown name gives an empty optional rather than a default outcome.
    EXPECT_FALSE(outcomeFromName("exploded"));
}

// Accepted forms are a date alone, or a date with minutes or seconds separated by T or a space. A
// trailing Z is dropped, and the result always uses T.
TEST(UpdateRecordText, SinceTakesDatesAndTimesInTheHistorysForm)
{
    const std::pair<const char*, const char*> accepted[] = {
        {"2026-12-01", "2026-12-01"},
        {"2026-12-01T08:30", "2026-12-01T08:30"},
        {"2026-12-01 08:30:15", "2026-12-01T08:30:15"},
        {"2026-12-01T08:30:15Z", "2026-12-01T08:30:15"},
    };
    for (const auto& [text, value] : accepted)
        EXPECT_EQ(sinceValue(text), std::optional<std::string>(value)) << text;
    // Refused: an empty text, words, month 13, day 32, a one-digit month, hour 25, an hour without
    // minutes, a separator other than T or space, and SQL text.
    for (const char* text : {"", "yesterday", "2026-13-01", "2026-12-32", "2026-1-01", "2026-12-01T25:00",
                             "2026-12-01T08", "2026-12-01x08:30", "'; DROP TABLE attempts; --"})
        EXPECT_FALSE(sinceValue(text)) << text;
}

TEST(UpdateRecordText, TimesAreUtcWithMillisecondsAndUidsAreRandom)
{
    const std::string now = utcNow();
    // The form YYYY-MM-DDTHH:MM:SS.mmmZ has 24 characters.
    ASSERT_EQ(now.size(), 24u) << now;
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
    // The first 19 characters, up to the seconds, are accepted by sinceValue, so a stored time can
    // serve as a filter value.
    EXPECT_TRUE(sinceValue(now.substr(0, 19)));
    const std::string a = newUid();
    EXPECT_EQ(a.size(), 32u);
    // A uid is 32 lowercase hex digits, and two calls give different values.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, newUid());
}

using HistoryFileTest = HistoryFolder;

// Each outcome is written through begin and then complete with its own error fields. The records
// in written are kept as they stood after both calls, so any field those calls filled in is
// compared as well.
TEST_F(HistoryFileTest, KeepsEveryFieldOfEveryOutcomeAsGiven)
{
    struct Case {
        Outcome outcome;
        std::int32_t code;
        const char* caption;
        const char* text;
        const char* detail;
        const char* after;
        int sectors;
        const char* outputFailure;
    };
    const Case cases[] = {
        {Outcome::Success, 0, "", "", "", "1.07", 10, ""},
        {Outcome::Success, 0, "", "", "", "1.07", 10, "standard output: No space left on device"},
        {Outcome::Declined, 0, "Update cancelled", "Nothing was written to the table.", "", "", 0, ""},
        {Outcome::UpToDate, 0, "No update required", "Firmware 1.07", "", "", 0, ""},
        {Outcome::NotSupported, 0, "Not supported", "Serial \x1b[2J", "", "", 0, ""},
        {Outcome::TableUnavailable, 0x5002004, "Can't get Firmware version", "", "Timeout (0x5002004)", "", 0, ""},
        {Outcome::BadImage, 0, "No valid firmware", "No valid firmware (12)", "", "", 0, ""},
        {Outcome::DownloadFailed, 0x5003085, "Firmware update failed", "The download failed",
         "Checksum error in sector 7. (0x5003085)", "", 3, ""},
        {Outcome::Interrupted, 0, "Update interrupted", "Nothing was written to the table.", "", "", 0, ""},
    };
    HistoryFile history(file());
    std::vector<UpdateRecord> written;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Untrusted text is kept byte for byte: escapes, broken UTF-8, quotes.
        UpdateRecord record = sampleRecord("1000" + std::to_string(i) + "\x1b]0;x\a\xff'");
        // Odd rows store an empty file name with a version and even rows the reverse, so both the
        // empty and the filled form of each field must come back unchanged.
        record.imageFile = i % 2 ? "" : "fw \"new\" \xc3\xa4.txf";
        record.imageVersion = i % 2 ? "1.07" : "";
        history.begin(record);
        record.outcome = c.outcome;
        record.errorCode = c.code;
        record.errorCaption = c.caption;
        record.errorText = c.text;
        record.errorDetail = c.detail;
        record.firmwareAfter = c.after;
        record.sectorsWritten = c.sectors;
        record.outputFailure = c.outputFailure;
        record.durationMs = 1000 + static_cast<std::int64_t>(i);
        record.endedAt = utcNow();
        history.complete(record);
        written.push_back(record);
    }
    // An empty query has no filter and returns all rows, newest first, which is why the loop pairs
    // them in reverse.
    const auto read = history.query({});
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const UpdateRecord& w = written[written.size() - 1 - i]; // newest first
        const UpdateRecord& r = read[i];
        EXPECT_EQ(r.id, w.id);
        EXPECT_EQ(r.uid, w.uid);
        EXPECT_EQ(r.startedAt, w.startedAt);
        EXPECT_EQ(r.endedAt, w.endedAt);
        EXPECT_EQ(r.computer, w.computer);
        EXPECT_EQ(r.user, w.user);
        EXPECT_EQ(r.program, w.program);
        EXPECT_EQ(r.programVersion, w.programVersion);
        EXPECT_EQ(r.serial, w.serial);
        EXPECT_EQ(r.devicePath, w.devicePath);
        EXPECT_EQ(r.firmwareBefore, w.firmwareBefore);
        EXPECT_EQ(r.firmwareAfter, w.firmwareAfter);
        EXPECT_EQ(r.imageVersion, w.imageVersion);
        EXPECT_EQ(r.imageFile, w.imageFile);
        EXPECT_EQ(r.imageSize, w.imageSize);
        EXPECT_EQ(r.imageSha256, w.imageSha256);
        EXPECT_EQ(r.outcome, w.outcome) << outcomeName(w.outcome);
        EXPECT_EQ(r.errorCode, w.errorCode);
        EXPECT_EQ(r.errorCaption, w.errorCaption);
        EXPECT_EQ(r.errorText, w.errorText);
        EXPECT_EQ(r.errorDetail, w.errorDetail);
        EXPECT_EQ(r.outputFailure, w.outputFailure);
        EXPECT_EQ(r.sectorsWritten, w.sectorsWritten);
        EXPECT_EQ(r.durationMs, w.durationMs);
    }
}

// The brace fields of HistoryQuery used here are serial, since, failures only and limit.
TEST_F(HistoryFileTest, QueriesBySerialSinceAndFailureNewestFirst)
{
    HistoryFile history(file());
    const struct {
        const char* serial;
        const char* started;
        Outcome outcome;
    } rows[] = {
        {"12345", "2026-11-30T10:00:00.000Z", Outcome::DownloadFailed},
        {"12345", "2026-12-01T09:00:00.000Z", Outcome::Success},
        {"777", "2026-12-02T09:00:00.000Z", Outcome::UpToDate},
        {"12345", "2026-12-03T09:00:00.000Z", Outcome::Unfinished},
        {"123456", "2026-12-04T09:00:00.000Z", Outcome::Interrupted},
    };
    for (const auto& row : rows) {
        UpdateRecord record = sampleRecord(row.serial);
        record.startedAt = row.started;
        history.begin(record);
        // The row left at Unfinished only goes through begin. It still has to show up in queries
        // and count as a failure.
        if (row.outcome != Outcome::Unfinished) {
            record.outcome = row.outcome;
            history.complete(record);
        }
    }
    const auto starts = [&](const HistoryQuery& query) {
        std::vector<std::string> found;
        for (const UpdateRecord& r : history.query(query))
            found.push_back(r.serial + "@" + r.startedAt.substr(5, 5));
        return found;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(starts({}), (List{"123456@12-04", "12345@12-03", "777@12-02", "12345@12-01", "12345@11-30"}));
    // The serial must match exactly, so 123456 is not included when asking for 12345.
    EXPECT_EQ(starts({"12345", "", false, 0}), (List{"12345@12-03", "12345@12-01", "12345@11-30"}));
    // A date-only since value includes records that start on that day.
    EXPECT_EQ(starts({"", "2026-12-02", false, 0}), (List{"123456@12-04", "12345@12-03", "777@12-02"}));
    // Only the DownloadFailed, never-completed and Interrupted rows remain; Success and UpToDate
    // are left out.
    EXPECT_EQ(starts({"", "", true, 0}), (List{"123456@12-04", "12345@12-03", "12345@11-30"}));
    // Filters combine, so only rows that pass all three remain.
    EXPECT_EQ(starts({"12345", "2026-12-01", true, 0}), (List{"12345@12-03"}));
    // The limit keeps the newest two rows.
    EXPECT_EQ(starts({"", "", false, 2}), (List{"123456@12-04", "12345@12-03"}));
    // The text is used as a value and matches nothing, and the final count shows the table still
    // holds all five rows.
    EXPECT_EQ(starts({"'; DELETE FROM attempts; --", "", false, 0}), List{});
    EXPECT_EQ(history.query({}).size(), 5u);
}

TEST_F(HistoryFileTest, FileFromANewerProgramIsRefusedAndLeftAsItIs)
{
    {
        HistoryFile history(file());
    }
    // Switching to rollback-journal mode puts all the content in the one file that contentOf
    // compares.
    sql(file(), "UPDATE history_schema SET version = 7; PRAGMA journal_mode=DELETE;");
    const std::string before = contentOf(file());
    try {
        HistoryFile history(file());
        FAIL() << "a newer file was opened";
    } catch (const HistoryError& e) {
        // The message names the schema found and the highest one this build reads, which is 1.
        EXPECT_THAT(e.what(), testing::HasSubstr("newer version of the updater (schema 7; this one reads up to 1)"));
    }
    // Byte equality shows that the refusal wrote nothing to the file.
    EXPECT_EQ(contentOf(file()), before);
}

TEST_F(HistoryFileTest, FileThatIsNoHistoryIsRefusedAndLeftAsItIs)
{
    {
        std::ofstream text(file("notes.txt"));
        text << "serial 12345 updated on Monday\n";
    }
    // A plain text file and a SQLite database without history_schema must both be refused and left
    // unchanged.
    sql(file("other.sqlite"), "CREATE TABLE things (x); INSERT INTO things VALUES (1);");
    for (const char* name : {"notes.txt", "other.sqlite"}) {
        const std::string before = contentOf(file(name));
        EXPECT_THROW(HistoryFile history(file(name)), HistoryError) << name;
        EXPECT_EQ(contentOf(file(name)), before) << name;
    }
}

TEST_F(HistoryFileTest, OlderSchemaIsBroughtForwardAndItsRecordsKept)
{
    // A file of schema 0: the version table only, as a first start killed before the first step.
    sql(file(), "CREATE TABLE history_schema (version INTEGER NOT NULL); INSERT INTO history_schema VALUES (0);");
    // Opening the file must finish the upgrade, since begin needs the upgraded tables to store a
    // record.
    HistoryFile history(file());
    UpdateRecord record = sampleRecord("42");
    history.begin(record);
    EXPECT_EQ(history.query({}).size(), 1u);
}

// pending lists records together with a revision. markPushed clears a record only when it names
// that record's latest revision.
TEST_F(HistoryFileTest, PendingRecordsStayPendingUntilTheirLatestRevisionIsTaken)
{
    HistoryFile history(file());
    UpdateRecord record = sampleRecord("1");
    history.begin(record);
    auto pending = history.pending(10);
    ASSERT_EQ(pending.size(), 1u);
    const std::int64_t first = pending[0].revision;
    // Written again before the push is marked: the newer revision stays pending.
    record.outcome = Outcome::Success;
    history.complete(record);
    // The mark names the revision taken before complete rewrote the record, so the newer revision
    // stays pending.
    history.markPushed(record.id, first);
    pending = history.pending(10);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_GT(pending[0].revision, first);
    EXPECT_EQ(pending[0].record.outcome, Outcome::Success);
    history.markPushed(record.id, pending[0].revision);
    EXPECT_TRUE(history.pending(10).empty());
    EXPECT_EQ(history.pendingCount(), 0u);
    // An old mark arriving late does not make it pending again, nor take a newer one.
    history.markPushed(record.id, first);
    EXPECT_EQ(history.pendingCount(), 0u);
}

TEST_F(HistoryFileTest, APathOutsideAsciiReachesTheFileItNames)
{
    // "Jürgen история/履歴 ä.sqlite": a folder made on the way and the file, named in UTF-8 as the
    // program's paths are.
    const std::string path = file("J\xc3\xbcrgen \xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f/"
                                  "\xe5\xb1\xa5\xe6\xad\xb4 \xc3\xa4.sqlite");
    {
        HistoryFile history(path);
        UpdateRecord record = sampleRecord("77");
        history.begin(record);
    }
    // The UTF-8 path is converted through pathFromUtf8 so the check looks for the very name that
    // was given.
    EXPECT_TRUE(std::filesystem::is_regular_file(Kalder::Utilities::pathFromUtf8(path))) << path;
    std::vector<std::string> names;
    // The folder must hold exactly one entry, the intermediate folder with its name intact, so no
    // copy of the path under another encoding was created.
    for (const auto& entry : std::filesystem::directory_iterator(mFolder))
        names.push_back(utf8Name(entry.path().filename()));
    EXPECT_EQ(names,
              std::vector<std::string>{"J\xc3\xbcrgen \xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f"});
    // Opening the same path again must find the one stored record.
    HistoryFile again(path);
    ASSERT_EQ(again.query({}).size(), 1u);
    EXPECT_EQ(again.query({})[0].serial, "77");
}

using HistoryLogTest = HistoryFolder;

TEST_F(HistoryLogTest, WritesTheAttemptAndNotesACutOutputInItsRecords)
{
    HistorySettings settings;
    settings.file = file("nested/folder/history.sqlite");
    HistoryLog log(settings);
    UpdateRecord record = sampleRecord("9");
    // A nonzero result means the attempt was stored. The nested folders of settings.file are
    // created on the way.
    ASSERT_NE(log.begin(record).get(), 0);
    record.serial = "9";
    log.noteTable(record);
    record.outcome = Outcome::Success;
    log.complete(record);
    // This note arrives after complete and must still end up in the stored record.
    log.noteOutputFailure("--record file: File too large");
    EXPECT_TRUE(log.problems().empty());
    HistoryFile history(settings.file);
    const auto records = history.query({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, Outcome::Success);
    EXPECT_EQ(records[0].outputFailure, "--record file: File too large");
    EXPECT_FALSE(records[0].endedAt.empty());
}

// Neither a path that runs through a file nor a schema newer than this build's may throw from
// HistoryLog.
TEST_F(HistoryLogTest, PlacesThatCannotBeWrittenAreReportedAndNeverThrow)
{
    {
        std::ofstream blocker(file("blocker"));
        blocker << "a file where a folder should be\n";
    }
    {
        HistoryFile newer(file("newer.sqlite"));
    }
    // Version 2 is above the 1 this build reads.
    sql(file("newer.sqlite"), "UPDATE history_schema SET version = 2");
    struct Case {
        const char* name;
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {"folder is a file", file("blocker") + "/history.sqlite", "cannot be opened"},
        {"newer file", file("newer.sqlite"), "newer version"},
    };
    for (const Case& c : cases) {
        HistorySettings settings;
        settings.file = c.path;
        HistoryLog log(settings);
        UpdateRecord record = sampleRecord("1");
        // When the place cannot be written, begin returns zero and the following calls carry on
        // without throwing.
        EXPECT_EQ(log.begin(record).get(), 0) << c.name;
        log.noteTable(record);
        record.outcome = Outcome::Success;
        log.complete(record);
        // begin, noteTable and complete all run, yet exactly one problem is recorded per log.
        ASSERT_EQ(log.problems().size(), 1u) << c.name;
        EXPECT_THAT(log.problems()[0], testing::HasSubstr(c.problem)) << c.name;
    }
}

TEST_F(HistoryLogTest, SettingsComeFromTheEnvironmentAndTheOption)
{
    // Empty environment values leave the defaults: history on, the default file, and no server.
    TabrixTest::ScopedEnvironment history("TABRIX_HISTORY", "");
    TabrixTest::ScopedEnvironment server("TABRIX_HISTORY_SERVER", "");
    HistorySettings settings = HistorySettings::fromEnvironment();
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.filePath(), defaultHistoryFile());
    EXPECT_FALSE(settings.filePath().empty());
    EXPECT_TRUE(settings.server.empty());
    // choose sends a database address to the server setting and a plain path to the file setting.
    settings.choose("postgresql://tabrix@records.example/service");
    EXPECT_EQ(settings.server, "postgresql://tabrix@records.example/service");
    settings.choose("/srv/bench.sqlite");
    EXPECT_EQ(settings.filePath(), "/srv/bench.sqlite");

    // Values set in the environment replace the defaults on the next fromEnvironment.
    history.set("/var/tmp/h.sqlite");
    server.set("postgres://records/service");
    settings = HistorySettings::fromEnvironment();
    EXPECT_EQ(settings.filePath(), "/var/tmp/h.sqlite");
    EXPECT_EQ(settings.server, "postgres://records/service");
}
