// The application's only window: the connected table's serial number and firmware version, a
// message log, a progress bar and the Update button; three confirmations before an update, a
// hidden option to write a firmware file instead of the built-in image, and the outcome boxes.
// Owns the update controller; lives and runs in the GUI thread.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QAction;
class QCloseEvent;
class QEvent;
class QMenu;
class QTimer;
class UpdaterController;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// Default directory of the custom firmware file dialog.
    static QString CustomFirmwareDirectory();

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

public slots:
    void slotAbout();
    void slotExit();
    void slotDeviceArrival(QString xSerialNumber, QString xFirmwareVersion);
    void slotDeviceDeparture();
    /// The update has read the shown table: the labels show what it holds now.
    void slotTableRead(QString xSerialNumber, QString xFirmwareVersion);
    void slotExecuteFirmwareDownload();
    void slotProgessAnimate(bool xStart);
    void slotUpdateProgressBar();
    void slotSilentMessage(QString xMsg);
    void slotShowError(QString xCaption, QString xText, QString xWhat);
    void slotSuccessfulUpdate(bool xRequiresReconnect);
    void slotLaunchCustomFWUpdate(QString xCustomFWPath);
    void slotLaunchCustomFWUpdate(QString xCustomFWPath, bool xCustomFW);
    void slotRecordSession(bool xOn);
    /// Service > History...: the update history, the shown table's updates first.
    void slotShowHistory();
    /// The program is asked to end (a signal such as SIGTERM): the window closes at once when no
    /// update runs; during an update it closes once the update has stopped or ended where that
    /// leaves the table with working firmware.
    void slotQuitRequested();
    /// The failed update may have left the table in its bootloader: the failure says what restores it.
    void slotRecoveryNeeded(bool xCustomFW);
    /// No table is connected: the log says how to connect one and where to look when it does not appear.
    void slotNoTableConnected();

protected slots:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void UpdateControls(bool busy);
    void CreateMenus();
    bool ConfirmCloseApplications();
    bool ConfirmUpdate();
    bool ConfirmKeepConnected();
    void ShowFinishedControls();
    void ShowReadyControls();
    void StopProgressAnimation();
    /// Closes the "Update in progress" box, if it is open: the update it speaks of has ended.
    void CloseInProgressBox();
    /// At an update's outcome after a request to end: says it on the error output and closes.
    /// True when the window is closing, so that no box waits for an answer.
    bool QuitAfterOutcome(const QString& xCaption, const QString& xText);
    /// Shows an outcome or error box with the technical detail among its details, copyable. A
    /// success box goes when another table is shown; a failure box stays, as it says what restores
    /// its table.
    void ShowOutcomeBox(const QString& xCaption, const QString& xText, const QString& xDetail, const QString& xOverlay,
                        bool xSuccess);
    /// Reads and checks a chosen firmware file as tabrix-fwupdate's check does. On a refusal
    /// shows why and returns false; the table is not touched.
    bool LoadChosenFirmware(const QString& xPath, QByteArray& xImage);
    /// The controls are given back after a question was cancelled or a file refused: the focus
    /// returns to the control that asked.
    void RestoreControls();
    /// "(Tabrix with serial number N)" for the table shown when the update started.
    QString UpdatedTableName() const;

    Ui::MainWindow* ui;
    UpdaterController* mController;
    QTimer* mProgressTimer;
    QMenu* mHelpMenu = nullptr;
    QMenu* mServiceMenu = nullptr;
    QMenu* mFileMenu = nullptr;
    QAction* mUpdateAction = nullptr;
    QAction* mAboutAction = nullptr;
    QAction* mExitAction = nullptr;
    QAction* mRecordAction = nullptr;
    QAction* mHistoryAction = nullptr;
    /// The animated bar's position with its fraction, which the integer bar cannot hold.
    double mAnimatedProgress = 0.0;
    /// An update has been started and its outcome has not been shown yet.
    bool mAwaitingOutcome = false;
    /// An update's outcome has been shown: the Update button stays hidden from then on.
    bool mUpdateFinished = false;
    /// The program was asked to end during an update: the window closes at its outcome.
    bool mQuitWhenFinished = false;
    /// The box refusing to close during an update, while it is open.
    QPointer<QMessageBox> mInProgressBox;
    /// The box showing an update's success, while it is open.
    QPointer<QMessageBox> mSuccessBox;
    /// The control that had the focus when an update was asked for.
    QPointer<QWidget> mQuestionOrigin;
    /// The serial number of the table shown, and of the table shown when the update started.
    QString mShownSerial;
    QString mUpdatingSerial;
    /// What restores the table after the coming failure; empty when it needs nothing.
    QString mRecoveryAdvice;
    /// The log has said how to connect a table.
    bool mConnectHintShown = false;
};
