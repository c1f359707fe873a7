// Service > History...: the records of real simulated updates and of the store, the connected
// table's first, its filter, the limit on what is shown, the export that writes what
// tabrix-fwupdate history --csv writes, and the history that cannot be read.
#include "app/HistoryDialog.h"
#include "WindowFixture.h"
#include "history/HistoryCsv.h"
#include "history/HistoryFile.h"
#include "history/SampleRecord.h"
#include "updater/WindowHistory.h"
#include "utilities/Sha256.h"

#include <gmock/gmock.h>

#ifdef TABRIX_TEST_HISTORY
#include <sqlite3.h>
#endif

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <fstream>

using namespace Kalder::Tabrix;
using namespace Kalder::Tabrix::History;

namespace {

// Column indexes of the dialog's table, in the order the assertions read them.
enum Column { When, Serial, Before, Image, After, Result, Where };

// A sample record whose serial, start time and outcome the test sets; every other field comes from
// sampleRecord.
UpdateRecord storedRecord(const std::string& serial, const std::string& startedAt, Outcome outcome)
{
    UpdateRecord r = sampleRecord(serial);
    r.startedAt = startedAt;
    r.outcome = outcome;
    return r;
}

} // namespace

// Points the window's history at a file in a temporary folder for each test, then restores the
// environment's settings afterwards.
class HistoryDialogTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // Builds without history storage skip every test here.
        if (!HistoryFile::available())
            GTEST_SKIP() << "this build keeps no history";
        ASSERT_TRUE(mFolder.isValid());
        configure(path());
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        // Restores the history the environment selects, so a later test in the same process does
        // not keep using this test's deleted folder.
        WindowHistory::Configure(HistorySettings::fromEnvironment());
    }

    std::string path(const char* name = "history.sqlite") const { return mFolder.filePath(name).toStdString(); }
    static void configure(const std::string& file, bool enabled = true)
    {
        HistorySettings settings;
        settings.file = file;
        settings.enabled = enabled;
        WindowHistory::Configure(settings);
    }

    // Writes a record as the updater does: begin alone leaves it Unfinished, and complete stores
    // the final outcome.
    void store(const UpdateRecord& record)
    {
        HistoryFile file(path());
        UpdateRecord r = record;
        file.begin(r);
        if (r.outcome != Outcome::Unfinished)
            file.complete(r);
    }

    /// Opens the dialog from the Service menu.
    HistoryDialog* openHistory()
    {
        // Returns null instead of failing when the menu entry is missing, so callers assert with
        // their own message.
        QAction* action = menuAction("&History...");
        if (action == nullptr)
            return nullptr;
        action->trigger();
        auto* dialog = mWindow->findChild<HistoryDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    static QTableWidget* table(HistoryDialog* dialog) { return dialog->findChild<QTableWidget*>("HistoryTable"); }
    static QString status(HistoryDialog* dialog) { return dialog->findChild<QLabel*>("HistoryStatus")->text(); }
    // Reads one column from top to bottom; each item is dereferenced, so every cell of the column
    // must exist.
    static QStringList column(HistoryDialog* dialog, int which)
    {
        QStringList texts;
        for (int row = 0; row < table(dialog)->rowCount(); ++row)
            texts << table(dialog)->item(row, which)->text();
        return texts;
    }

    QTemporaryDir mFolder;
};

// Records stored directly and one written by a real update through the window must appear in the
// dialog, ordered and escaped, and its CSV export must match what the command line writes.
TEST_F(HistoryDialogTest, ShowsTheUpdatesTheConnectedTablesFirstAndExportsThemAsTheCommandLine)
{
    store(storedRecord("777", "2026-11-01T08:00:00.000Z", Outcome::Success));
    store(storedRecord("12345", "2026-11-02T08:00:00.000Z", Outcome::DownloadFailed));
    // The serial and the file name carry terminal escape sequences, and the expected columns below
    // spell out their control bytes as visible escapes.
    UpdateRecord hostile = storedRecord("9\x1b[2J9", "2026-11-03T08:00:00.000Z", Outcome::Unfinished);
    hostile.imageVersion.clear();
    hostile.imageFile = "evil\x1b]0;x\a.txf";
    store(hostile);

    // A real update of the connected table through the window, with a chosen firmware file.
    QFile builtIn(":/Resources/FW_Tx.txf");
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const QByteArray image = builtIn.readAll();
    // A copy of the built-in image under its own file name, so the record names a chosen file and
    // not the built-in one.
    const QString firmware = mFolder.filePath("FW_TX_107.txf");
    {
        QFile file(firmware);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    openWindowWithTable();
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    mWindow->slotLaunchCustomFWUpdate(firmware);
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    ASSERT_NE(WindowHistory::Log(), nullptr);
    // Polled because the finished record reaches the file only after the update ends.
    ASSERT_TRUE(waitFor([&] {
        const auto records = HistoryFile(path()).query({"12345", "", false, 1});
        return !records.empty() && records[0].outcome == Outcome::Success;
    }));
    const UpdateRecord written = HistoryFile(path()).query({"12345", "", false, 1}).at(0);
    EXPECT_EQ(written.program, "tabrix-updater");
    // The file name is stored with native separators, so on Windows the backslash form is
    // expected.
    EXPECT_EQ(written.imageFile, QDir::toNativeSeparators(firmware).toStdString()) << "the chosen file is named";
    // A chosen file carries no version of its own, while its size and SHA-256 come from the bytes
    // written.
    EXPECT_TRUE(written.imageVersion.empty());
    EXPECT_EQ(written.imageSize, image.size());
    EXPECT_EQ(written.imageSha256, Kalder::Utilities::sha256Hex(image.toStdString()));
    EXPECT_EQ(written.firmwareAfter, "1.07");

    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    // Rows of the connected table 12345 come first, newest first, followed by the rest; the
    // hostile serial shows its ESC byte as \x1b.
    EXPECT_EQ(column(dialog, Serial), (QStringList{"12345", "12345", "9\\x1b[2J9", "777"}))
        << "the connected table's first, newest first; then the others";
    EXPECT_EQ(column(dialog, Result), (QStringList{"Success", "Download failed", "Unfinished", "Success"}));
    EXPECT_EQ(column(dialog, Before), (QStringList{"1.05", "1.05", "1.05", "1.05"}));
    EXPECT_EQ(column(dialog, After), (QStringList{"1.07", "", "", ""}));
    // Sample records show as the built-in image with its version, and the hostile file name's BEL
    // shows as \x07.
    EXPECT_EQ(column(dialog, Image), (QStringList{QDir::toNativeSeparators(firmware), "built-in 1.07",
                                                  "evil\\x1b]0;x\\x07.txf", "built-in 1.07"}));
    EXPECT_THAT(table(dialog)->item(0, Image)->toolTip().toStdString(),
                testing::HasSubstr(Kalder::Utilities::sha256Hex(image.toStdString())));
    EXPECT_EQ(column(dialog, Where).last(), "bench-3 / tech");
    EXPECT_TRUE(table(dialog)->item(0, Serial)->font().bold());
    // Bold marks the connected table's rows: row 0 is one of them, row 3 is not.
    EXPECT_FALSE(table(dialog)->item(3, Serial)->font().bold());

    auto* only = dialog->findChild<QCheckBox*>("OnlyConnectedTable");
    ASSERT_NE(only, nullptr);
    // With the filter on, only the two rows of 12345 remain; turning it off brings all four back.
    only->setChecked(true);
    EXPECT_EQ(column(dialog, Serial), (QStringList{"12345", "12345"}));
    only->setChecked(false);
    EXPECT_EQ(table(dialog)->rowCount(), 4);

    // Export to CSV...: the save dialog, then the file.
    const QString exported = mFolder.filePath("export.csv");
    auto* exportButton = dialog->findChild<QPushButton*>("ExportCsvButton");
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->isEnabled());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    auto* save = dialog->findChild<QFileDialog*>();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    save->selectFile(exported);
    // QFileDialog makes accept protected; called through a QDialog pointer, the public call still
    // reaches the file dialog's override, as if Save had been pressed.
    static_cast<QDialog*>(save)->accept();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(exported); }));
    QFile csv(exported);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    const QList<QByteArray> lines = text.split('\n');
    // The file ends with a newline, so splitting it gives an empty sixth piece after the header
    // and the four records.
    ASSERT_EQ(lines.size(), 6) << text.toStdString(); // header, four records, the last line's end
    EXPECT_EQ(lines[0].toStdString(), csvHeader());
    // The export orders by time alone, without putting the connected table first as the dialog
    // does.
    EXPECT_THAT(lines[2].toStdString(), testing::HasSubstr("9\\x1b[2J9")) << "newest first, whatever the table";
#ifdef TABRIX_FWUPDATE_PROGRAM
    QProcess history;
    history.start(QStringLiteral(TABRIX_FWUPDATE_PROGRAM),
                  {"history", "--csv", "--history", QString::fromStdString(path())});
    ASSERT_TRUE(history.waitForFinished(60000));
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    // The two outputs must be equal byte for byte, line endings included, for the same history
    // file.
    EXPECT_EQ(text, history.readAllStandardOutput()) << "the window writes what history --csv writes";
#endif
}

TEST_F(HistoryDialogTest, ShowsTheNewestWhenThereAreMany)
{
#ifdef TABRIX_TEST_HISTORY
    {
        // Opening the file once creates its schema, so the raw INSERT below finds the attempts
        // table.
        HistoryFile create(path());
    }
    // 1,500 attempts of 5 tables a minute apart, in one transaction.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // 1,500 rows a minute apart, with serials 0 to 4 taken from i % 5; a single statement keeps
    // them in one transaction.
    const char* fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) INSERT INTO attempts (uid,"
        " started_at, ended_at, computer, user_name, program, program_version, serial, device_path, firmware_before,"
        " firmware_after, image_version, image_file, image_size, image_sha256, outcome, error_code, error_caption,"
        " error_text, error_detail, output_failure, sectors_written, duration_ms, revision) SELECT printf('%032x', i),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || i || ' minutes'), '', 'pc', 'me', 'tabrix-fwupdate',"
        " '1.0', CAST(i % 5 AS TEXT), 'sim', '1.05', '1.07', '1.07', '', 40000, '', 'success', 0, '', '', '', '', 10,"
        " 52000, 1 FROM n";
    ASSERT_EQ(sqlite3_exec(db, fill, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    openWindow();
    HistoryDialog* dialog = openHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(table(dialog)->rowCount(), HistoryDialog::kShownRecords);
    EXPECT_THAT(status(dialog).toStdString(), testing::HasSubstr("The newest 1000 updates"));
    const QString newest = table(dialog)->item(0, When)->toolTip();
    // The newest is row 1500, which is 1,500 minutes (25 hours) after the base time, so it falls
    // on the next day at 01:00.
    EXPECT_EQ(newest, "2020-01-02T01:00:00.000Z") << "the 1,500th minute";

    const QString exported = mFolder.filePath("all.csv");
    EXPECT_EQ(HistoryDialog::ExportCsv(exported), QString());
    QFile csv(exported);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // One newline per line: the header plus all 1,500 records, not only the 1000 shown.
    EXPECT_EQ(csv.readAll().count('\n'), 1501) << "the export writes every record";
#else
    GTEST_SKIP() << "no SQLite to fill the file with";
#endif
}

// Each absent, unreadable or disabled history shows its reason in the status, along with an empty
// table and a disabled export, and ExportCsv returns the same reason.
TEST_F(HistoryDialogTest, AHistoryThatCannotBeReadSaysWhy)
{
    {
        // Creates a valid file whose schema version is then raised.
        HistoryFile newer(path("newer.sqlite"));
    }
#ifdef TABRIX_TEST_HISTORY
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("newer.sqlite").c_str(), &db), SQLITE_OK);
    // A version above the program's own makes the file look as though a newer updater wrote it.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE history_schema SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
#endif
    {
        std::ofstream text(path("notes.txt"));
        text << "not a database, just a technician's notes\n";
    }
    struct Case {
        const char* name;
        std::string file;
        bool enabled;
        const char* says;
    };
    // The disabled case keeps a valid path, so only the enabled flag decides its message.
    const Case cases[] = {
        {"missing", path("nothing-here.sqlite"), true, "No update is on record yet"},
#ifdef TABRIX_TEST_HISTORY
        {"newer program's", path("newer.sqlite"), true, "newer version of the updater"},
#endif
        {"not a database", path("notes.txt"), true, "The history cannot be read"},
        {"off", path(), false, "--no-history"},
    };
    openWindow();
    for (const Case& c : cases) {
        // Reconfigured between openings of the same window, and each dialog reads the settings
        // current at that moment.
        configure(c.file, c.enabled);
        HistoryDialog* dialog = openHistory();
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_THAT(status(dialog).toStdString(), testing::HasSubstr(c.says)) << c.name;
        EXPECT_EQ(table(dialog)->rowCount(), 0) << c.name;
        EXPECT_FALSE(dialog->findChild<QPushButton*>("ExportCsvButton")->isEnabled()) << c.name;
        EXPECT_THAT(HistoryDialog::ExportCsv(mFolder.filePath("out.csv")).toStdString(), testing::HasSubstr(c.says))
            << c.name;
        // Watched through a QPointer so the loop waits until the rejected dialog is destroyed; the
        // next openHistory then cannot find the old one.
        QPointer<HistoryDialog> watched(dialog);
        dialog->reject();
        ASSERT_TRUE(waitFor([&] { return watched.isNull(); })) << c.name;
    }
    // Reading a missing history must not create it, and no refused export may leave a file behind.
    EXPECT_FALSE(QFile::exists(mFolder.filePath("nothing-here.sqlite"))) << "reading makes no file";
    EXPECT_FALSE(QFile::exists(mFolder.filePath("out.csv")));
}
