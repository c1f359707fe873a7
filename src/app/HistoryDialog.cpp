/*
 * Shows the update history in a table and exports it to CSV. Reload reads the history file named
 * by WindowHistory's settings and lists the connected table's newest records in bold, ahead of the
 * other tables' records. It also sets a status line, and any reason the file cannot be read leaves
 * the table empty with that reason shown. The export reads the records again through a default
 * query, renders them as CSV and writes them with QSaveFile after a non-modal file dialog.
 */
#include "app/HistoryDialog.h"

#include "app/MessageBox.h"
#include "history/HistoryCsv.h"
#include "history/HistoryError.h"
#include "history/HistoryFile.h"
#include "updater/WindowHistory.h"
#include "utilities/VisibleText.h"
#include "utilities/WideText.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

using Kalder::Tabrix::App::ShowWarning;
using Kalder::Tabrix::History::HistoryError;
using Kalder::Tabrix::History::HistoryFile;
using Kalder::Tabrix::History::HistoryQuery;
using Kalder::Tabrix::History::HistorySettings;
using Kalder::Tabrix::History::Outcome;
using Kalder::Tabrix::History::UpdateRecord;
namespace History = Kalder::Tabrix::History;

namespace {

// The order must match the header labels set in the constructor, and ColumnCount is the number of
// columns.
enum Column { When, Serial, Before, Image, After, Result, Where, ColumnCount };

// Text from a table, a file or another program, as the window shows it.
QString visible(const std::string& text)
{
    return QString::fromStdString(Kalder::Utilities::visibleText(text));
}

// A record's UTC start in the computer's own time.
QString shownTime(const std::string& utc)
{
    // A start time that does not parse is shown as its raw text rather than left blank.
    const QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : visible(utc);
}

QTableWidgetItem* item(const QString& text, const QString& toolTip = QString())
{
    auto* cell = new QTableWidgetItem(text);
    // Cells are enabled and selectable but not editable, in addition to the table's
    // NoEditTriggers.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (!toolTip.isEmpty())
        cell->setToolTip(toolTip);
    return cell;
}

} // namespace

HistoryDialog::HistoryDialog(QWidget* parent, const QString& xConnectedSerial)
    : QDialog(parent), mConnectedSerial(xConnectedSerial.toLocal8Bit().toStdString())
{
    setWindowTitle(tr("Update history"));
    setObjectName(QStringLiteral("HistoryDialog"));
    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("HistoryStatus"));
    mStatus->setWordWrap(true);
    mStatus->setTextFormat(Qt::PlainText);
    mStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mOnlyConnected = new QCheckBox(tr("Only the connected table (%1)").arg(visible(mConnectedSerial)), this);
    mOnlyConnected->setObjectName(QStringLiteral("OnlyConnectedTable"));
    // The checkbox is created even without a connected table but stays hidden then; toggling it
    // reloads the table.
    mOnlyConnected->setVisible(!mConnectedSerial.empty());
    connect(mOnlyConnected, &QCheckBox::toggled, this, &HistoryDialog::Reload);

    mTable = new QTableWidget(0, ColumnCount, this);
    mTable->setObjectName(QStringLiteral("HistoryTable"));
    mTable->setHorizontalHeaderLabels({tr("When"), tr("Serial number"), tr("Firmware before"), tr("Image written"),
                                       tr("Firmware after"), tr("Outcome"), tr("Computer / user")});
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->verticalHeader()->setVisible(false);
    mTable->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    mExportButton = buttons->addButton(tr("Export to CSV..."), QDialogButtonBox::ActionRole);
    mExportButton->setObjectName(QStringLiteral("ExportCsvButton"));
    connect(mExportButton, &QPushButton::clicked, this, &HistoryDialog::slotExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mStatus);
    layout->addWidget(mOnlyConnected);
    layout->addWidget(mTable);
    layout->addWidget(buttons);
    resize(900, 480);
    Reload();
}

void HistoryDialog::Reload()
{
    // The table is emptied and export disabled first, so any early return or read error leaves no
    // stale rows and no export.
    mTable->setRowCount(0);
    mExportButton->setEnabled(false);
    const History::HistorySettings settings = WindowHistory::Settings();
    if (const QString reason = UnreadableReason(settings); !reason.isEmpty()) {
        mStatus->setText(reason);
        return;
    }
    // The connected table's newest first, then everyone else's: each query is limited, and the
    // file's index on serial number and start answers either at once among 100,000 records.
    try {
        const HistoryFile file(settings.filePath());
        std::vector<UpdateRecord> records;
        if (!mConnectedSerial.empty())
            records = file.query({mConnectedSerial, "", false, kShownRecords});
        const std::size_t connected = records.size();
        bool more = false;
        // With no connected table, or with the box unchecked, the other tables' records fill
        // whatever room is left.
        if (mConnectedSerial.empty() || !mOnlyConnected->isChecked()) {
            // One more record than is shown is requested, so a limit of N that returns N+1 records
            // sets more. The connected table's records in this list are skipped because they are
            // already in the list.
            const std::vector<UpdateRecord> all = file.query({"", "", false, std::size_t{kShownRecords} + 1});
            more = all.size() > static_cast<std::size_t>(kShownRecords);
            for (const UpdateRecord& record : all)
                if (records.size() < static_cast<std::size_t>(kShownRecords) && record.serial != mConnectedSerial)
                    records.push_back(record);
        }
        Show(records, connected);
        // Export is offered whenever the file could be read, even when it holds no records.
        mExportButton->setEnabled(true);
        if (records.empty())
            mStatus->setText(tr("No update is on record in %1.").arg(visible(file.path())));
        else if (more)
            mStatus->setText(tr("The newest %1 updates in %2; the export writes every one.")
                                 .arg(kShownRecords)
                                 .arg(visible(file.path())));
        else
            mStatus->setText(tr("Updates on record in %1.").arg(visible(file.path())));
    } catch (const HistoryError& e) {
        // Only HistoryError is handled here, leaving the table empty and export disabled.
        mStatus->setText(tr("The history cannot be read: %1").arg(visible(e.what())));
    }
}

void HistoryDialog::Show(const std::vector<UpdateRecord>& xRecords, std::size_t xConnectedCount)
{
    mTable->setRowCount(static_cast<int>(xRecords.size()));
    for (std::size_t i = 0; i < xRecords.size(); ++i) {
        const UpdateRecord& r = xRecords[i];
        const int row = static_cast<int>(i);
        const QString image =
            r.imageFile.empty() ? tr("built-in %1").arg(visible(r.imageVersion)) : visible(r.imageFile);
        const QString imageDetail = tr("%1 bytes, SHA-256 %2").arg(r.imageSize).arg(visible(r.imageSha256));
        QStringList failure;
        // The failure tooltip joins whichever of the four error texts are present, one per line;
        // when none are present, item sets no tooltip.
        for (const std::string* part : {&r.errorCaption, &r.errorText, &r.errorDetail, &r.outputFailure})
            if (!part->empty())
                failure << visible(*part);
        mTable->setItem(row, When, item(shownTime(r.startedAt), visible(r.startedAt)));
        mTable->setItem(row, Serial, item(visible(r.serial)));
        mTable->setItem(row, Before, item(visible(r.firmwareBefore)));
        mTable->setItem(row, Image, item(image, imageDetail));
        mTable->setItem(row, After, item(visible(r.firmwareAfter)));
        mTable->setItem(row, Result, item(OutcomeText(r.outcome), failure.join('\n')));
        mTable->setItem(row, Where, item(visible(r.computer) + " / " + visible(r.user)));
        // Rows before xConnectedCount come from the connected table's query and are made bold in
        // every column.
        if (i < xConnectedCount)
            for (int column = 0; column < ColumnCount; ++column) {
                QFont font = mTable->item(row, column)->font();
                font.setBold(true);
                mTable->item(row, column)->setFont(font);
            }
    }
    mTable->resizeColumnsToContents();
}

QString HistoryDialog::OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Unfinished:
        return tr("Unfinished");
    case Outcome::Success:
        return tr("Success");
    case Outcome::Declined:
        return tr("Declined");
    case Outcome::UpToDate:
        return tr("Up to date");
    case Outcome::NotSupported:
        return tr("Not supported");
    case Outcome::TableUnavailable:
        return tr("Table unavailable");
    case Outcome::BadImage:
        return tr("Bad image");
    case Outcome::DownloadFailed:
        return tr("Download failed");
    case Outcome::Interrupted:
        return tr("Interrupted");
    }
    // This is reached only for a value outside the enumerators.
    return tr("Unfinished");
}

QString HistoryDialog::UnreadableReason(const History::HistorySettings& settings)
{
    // Returns an empty string when the file can be read, and otherwise the reason to show. The
    // checks run in order: history disabled, then no path, then no file.
    if (!settings.enabled)
        return HistoryFile::available() ? tr("No history is kept: the program was started with --no-history.")
                                        : tr("This build of the updater keeps no history.");
    const std::string path = settings.filePath();
    if (path.empty())
        return tr("There is no place for the history file: neither XDG_DATA_HOME nor HOME is set.");
    std::error_code error;
    // The error_code overload does not throw, so an error while checking counts as the file not
    // existing.
    if (!std::filesystem::exists(Kalder::Utilities::pathFromUtf8(path), error))
        return tr("No update is on record yet: the history file %1 does not exist.").arg(visible(path));
    return QString();
}

void HistoryDialog::slotExport()
{
    // The dialog is non-modal and deleted when closed. The chosen name arrives through a queued
    // connection, so the export and any warning run after the file dialog has finished emitting
    // its signal.
    auto* dialog = new QFileDialog(this, tr("Export the update history"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("Comma-separated values (*.csv)"));
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(QStringLiteral("tabrix-history.csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &HistoryDialog::slotExportTo, Qt::QueuedConnection);
    dialog->open();
}

void HistoryDialog::slotExportTo(QString xFileName)
{
    // An empty name means nothing was chosen, so nothing is written.
    if (xFileName.isEmpty())
        return;
    if (const QString failure = ExportCsv(xFileName); !failure.isEmpty())
        ShowWarning(this, tr("Export to CSV"), failure);
    else
        mStatus->setText(tr("The history was written to %1.").arg(QDir::toNativeSeparators(xFileName)));
}

QString HistoryDialog::ExportCsv(const QString& xFileName)
{
    const History::HistorySettings settings = WindowHistory::Settings();
    // Readability is checked again here because the file may have changed since the dialog was
    // last loaded.
    if (const QString reason = UnreadableReason(settings); !reason.isEmpty())
        return reason;
    // The whole CSV is built in memory before anything is written, so a read error leaves the
    // target file untouched.
    std::string text = History::csvHeader() + "\n";
    try {
        // A default HistoryQuery is used here, unlike the limited queries in Reload.
        for (const UpdateRecord& record : HistoryFile(settings.filePath()).query(HistoryQuery{}))
            text += History::csvLine(record) + "\n";
    } catch (const HistoryError& e) {
        return tr("The history cannot be read: %1").arg(visible(e.what()));
    }
    // Written whole or not at all: a failed export leaves an earlier file as it was.
    QSaveFile file(xFileName);
    // QSaveFile writes to a temporary file and only commit replaces the target; a failure at any
    // step returns the file's error string.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0
        || !file.commit())
        return tr("%1 cannot be written: %2").arg(QDir::toNativeSeparators(xFileName), file.errorString());
    // An empty string tells slotExportTo that the export succeeded.
    return QString();
}
