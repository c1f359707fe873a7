// Runs one firmware update away from the GUI thread: the update core's whole update (read, decide,
// download, read again), its progress and outcome turned into signals and its messages translated.
// Created, started once and deleted by the update controller; nothing escapes run().
#pragma once

#include "updater/UpdateCore.h"

#include <QString>
#include <QThread>

class TabrixFWUpdater;

class UpdaterThread : public QThread {
    Q_OBJECT

public:
    /// Progress reported at the start, after the table was read, and after the download.
    static constexpr int kProgressStarted = UpdateCore::Progress::kStarted;
    static constexpr int kProgressPrepared = UpdateCore::Progress::kPrepared;
    static constexpr int kProgressDownloaded = UpdateCore::Progress::kDownloaded;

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
    class Observer;

    TabrixFWUpdater* mUpdater;
    bool mCustomFW;
};
