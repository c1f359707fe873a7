// Runs one firmware update away from the GUI thread: reads the table, applies the update
// decision, downloads, records the version found afterwards and reports progress and outcome as
// signals. Created, started once and deleted by the update controller; nothing escapes run().
#pragma once

#include <QString>
#include <QThread>

class TabrixFWUpdater;

class UpdaterThread : public QThread {
    Q_OBJECT

public:
    /// Progress reported at the start, after the table was read, and after the download.
    static constexpr int kProgressStarted = 5;
    static constexpr int kProgressPrepared = 15;
    static constexpr int kProgressDownloaded = 90;

    UpdaterThread(QObject* parent, TabrixFWUpdater* xUpdater, bool xCustomFW);

signals:
    void SuccessfulUpdate(bool xRequiresReconnect);
    void Error(QString xCaption, QString xText, QString xWhat);
    void ProgressEvent(int xValue);
    void ProgessAnimate(bool xStart);
    void SilentMessage(QString xMsg);

public slots:
    /// Turns the updater's remaining-time estimate into a value between 15 and 90.
    void slotProgressEvent(int xCurrentValue, int xTotalTime);

protected:
    void run() override;

private:
    void PrepareUpdate();
    void RecordVersionAfterUpdate(bool xCompleted);

    TabrixFWUpdater* mUpdater;
    bool mCustomFW;
};
