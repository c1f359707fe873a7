// Service > History...: the window's past updates, newest first, the connected table's own first
// (or only its own), read from the window's history file, with their export to a CSV file that
// is the same as tabrix-fwupdate history --csv writes. Owned by the main window (its Qt parent).
#pragma once

#include "history/UpdateRecord.h"

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace Kalder::Tabrix::History {
struct HistorySettings;
}

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    /// Records shown at most, of the connected table and of all; the export writes every one.
    static constexpr int kShownRecords = 1000;

    /// xConnectedSerial: the connected table's serial number as the table gave it; empty for none.
    HistoryDialog(QWidget* parent, const QString& xConnectedSerial);

    /// Reads the history again and fills the table.
    void Reload();
    /// Writes the whole history to the file as CSV; an empty text, or why it could not.
    static QString ExportCsv(const QString& xFileName);

private slots:
    void slotExport();
    void slotExportTo(QString xFileName);

private:
    static QString OutcomeText(Kalder::Tabrix::History::Outcome xOutcome);
    /// Why the history of these settings cannot be read, or an empty text: no history kept, no
    /// place for it, or no file yet (reading a missing file would make one).
    static QString UnreadableReason(const Kalder::Tabrix::History::HistorySettings& xSettings);
    void Show(const std::vector<Kalder::Tabrix::History::UpdateRecord>& xRecords, std::size_t xConnectedCount);

    std::string mConnectedSerial;
    QLabel* mStatus;
    QCheckBox* mOnlyConnected;
    QTableWidget* mTable;
    QPushButton* mExportButton;
};
