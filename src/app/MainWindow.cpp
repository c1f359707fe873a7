/*
 * Main window of the firmware updater. It shows the connected table's serial number and firmware
 * version as reported by UpdaterController, and keeps a rich-text log of messages. It leads the
 * user through choosing an image (the built-in resource, or a checked file when the hidden Custom
 * FW box is ticked), three confirmations, and the start of the update. The update ends in either
 * slotShowError or slotSuccessfulUpdate; either one clears mAwaitingOutcome, sets mUpdateFinished
 * and swaps the Update button for Quit. mQuitWhenFinished makes that outcome close the window
 * instead of showing a box. Between progress events, a timer animates the bar.
 */
#include "app/MainWindow.h"

#include "app/AppIdentity.h"
#include "app/FocusFrameStyle.h"
#include "app/HistoryDialog.h"
#include "app/MessageBox.h"
#include "app/SessionRecording.h"
#include "firmware/FirmwareFile.h"
#include "ui_MainWindow.h"
#include "updater/MessageException.h"
#include "updater/UpdaterController.h"
#include "updater/core/FirmwareImageFile.h"
#include "updater/core/MessageCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <string>

using namespace Kalder::Tabrix::App;

namespace FirmwareImageFile = Kalder::Tabrix::FirmwareImageFile;

namespace {
// A Qt resource path (the ":/" prefix), opened with QFile in slotLaunchCustomFWUpdate when the
// custom option is off.
constexpr const char* kBuiltInFirmwarePath = ":/Resources/FW_Tx.txf";
// Only preselected in the file dialog; the user may pick any file that matches the filter.
constexpr const char* kSuggestedFirmwareFile = "FW_TX_107.txf";
// Also converts the estimated duration into timer ticks in slotUpdateProgressBar: 1000 / 250 gives
// 4 ticks per second.
constexpr int kProgressTimerIntervalMs = 250;
// The animation runs between these values and starts again at the lower one.
constexpr int kAnimationRestart = 20;
// Once the animated position passes this value it falls back to kAnimationRestart, so the bar
// never shows a finished update on its own.
constexpr int kAnimationEnd = 90;
// Percentage points the animation advances over one estimated update duration. For example, an
// estimate of 30 s is 120 ticks, so each tick adds 75 / 120 = 0.625.
constexpr double kAnimationSpan = 75.0;
} // namespace

// Starting folder of the custom firmware file dialog.
QString MainWindow::CustomFirmwareDirectory()
{
    return QDir::homePath();
}

// The controller and the timer take the window as their Qt parent. The menus must exist before
// UpdateControls, which enables their actions. Notification starts last, after every signal is
// connected.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), mController(new UpdaterController(this)),
      mProgressTimer(new QTimer(this))
{
    ui->setupUi(this);
    // The title names the built-in firmware version, not the version of the connected table.
    setWindowTitle(QString("%1 %2").arg(QString::fromLatin1(AppIdentity::kProductName), BuiltInFirmwareVersion()));
    CreateMenus();

    connect(mController, &UpdaterController::DeviceArrival, this, &MainWindow::slotDeviceArrival);
    connect(mController, &UpdaterController::DeviceDeparture, this, &MainWindow::slotDeviceDeparture);
    connect(mController, &UpdaterController::TableRead, this, &MainWindow::slotTableRead);
    connect(mController, &UpdaterController::SilentMessage, this, &MainWindow::slotSilentMessage);
    connect(mController, &UpdaterController::ShowError, this, &MainWindow::slotShowError);
    connect(mController, &UpdaterController::SuccessfulUpdate, this, &MainWindow::slotSuccessfulUpdate);
    // Progress events set the bar directly; slotUpdateProgressBar notices such a value and
    // continues the animation from it.
    connect(mController, &UpdaterController::ProgressEvent, ui->mProgressBar, &QProgressBar::setValue);
    connect(mController, &UpdaterController::ProgessAnimate, this, &MainWindow::slotProgessAnimate);
    connect(mController, &UpdaterController::RecoveryNeeded, this, &MainWindow::slotRecoveryNeeded);
    connect(mController, &UpdaterController::NoTableConnected, this, &MainWindow::slotNoTableConnected);
    connect(ui->mPushButtonUpdate, &QPushButton::clicked, this, &MainWindow::slotExecuteFirmwareDownload);
    connect(ui->mPushButtonQuit, &QPushButton::clicked, this, &MainWindow::slotExit);

    // Quit appears only once an update has finished (ShowFinishedControls).
    ui->mPushButtonQuit->hide();
    // The serial number and version come from the table: shown as they are, never as markup.
    ui->snLabel->setTextFormat(Qt::PlainText);
    ui->fwLabel->setTextFormat(Qt::PlainText);
    // The serial number and version can be selected and copied, e.g. into a support request.
    ui->snLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->fwLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lets eventFilter catch a Shift+Alt click on the image, which shows or hides the custom
    // firmware option.
    ui->mImageLabel->installEventFilter(this);
    ui->customFWcheckBox->hide();
    // The keyboard's place must be plain to see: a focused button gets a clear frame.
    for (QPushButton* button : {ui->mPushButtonUpdate, ui->mPushButtonQuit})
        FocusFrameStyle::Apply(button);

    ui->mMessageEdit->setHtml(tr("This utility will update the firmware of your Tabrix instrument.<br><br><b>Please "
                                 "follow on screen instructions very carefully as a failure in the update process may "
                                 "render your instrument unusable.</b>"));
    adjustSize();
    // Update is enabled only if the controller says an update is possible.
    UpdateControls(false);
    mController->StartNotification();
}

MainWindow::~MainWindow()
{
    // Deleting a QObject child removes it from its parent's children, so the QObject destructor
    // does not delete the controller a second time.
    delete mController;
    delete ui;
}

// The actions are kept as members because UpdateControls enables and disables them.
void MainWindow::CreateMenus()
{
    mExitAction = new QAction(tr("E&xit"), this);
    connect(mExitAction, &QAction::triggered, this, &MainWindow::slotExit);
    mUpdateAction = new QAction(tr("&Update Tabrix firmware", "Menu entry"), this);
    connect(mUpdateAction, &QAction::triggered, this, &MainWindow::slotExecuteFirmwareDownload);
    mRecordAction = new QAction(tr("&Record USB session...", "Menu entry"), this);
    mRecordAction->setCheckable(true);
    // The check mark shows whether a recording is already active when the menu is built.
    mRecordAction->setChecked(SessionRecording::IsActive());
    connect(mRecordAction, &QAction::triggered, this, &MainWindow::slotRecordSession);
    mHistoryAction = new QAction(tr("&History...", "Menu entry"), this);
    connect(mHistoryAction, &QAction::triggered, this, &MainWindow::slotShowHistory);
    mAboutAction = new QAction(tr("&About"), this);
    connect(mAboutAction, &QAction::triggered, this, &MainWindow::slotAbout);

    mFileMenu = new QMenu(tr("&File"), this);
    mFileMenu->addAction(mExitAction);
    mServiceMenu = new QMenu(tr("&Service"), this);
    mServiceMenu->addAction(mUpdateAction);
    mServiceMenu->addAction(mRecordAction);
    mServiceMenu->addAction(mHistoryAction);
    mHelpMenu = new QMenu(tr("&Help"), this);
    mHelpMenu->addAction(mAboutAction);

    menuBar()->addMenu(mFileMenu);
    menuBar()->addMenu(mServiceMenu);
    menuBar()->addMenu(mHelpMenu);
}

// xOn is the action's new check state; unchecking stops the recording and logs where it was
// written.
void MainWindow::slotRecordSession(bool xOn)
{
    if (!xOn) {
        SessionRecording::Stop();
        slotSilentMessage(tr("USB session recorded in %1").arg(SessionRecording::FileName().toHtmlEscaped()));
        return;
    }
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("Record USB session"), QDir::homePath() + "/tabrix-session.jsonl",
                                     tr("USB session recordings (*.jsonl)"));
    // Start gives an empty text on success and a reason otherwise; a cancelled dialog skips it.
    const QString failure = fileName.isEmpty() ? QString() : SessionRecording::Start(fileName);
    if (fileName.isEmpty() || !failure.isEmpty()) {
        // Triggering already checked the action, so a cancel or a failed start must uncheck it, or
        // the menu would show a recording that is not running.
        mRecordAction->setChecked(false);
        if (!failure.isEmpty())
            slotShowError(tr("Record USB session"), failure, QString());
        return;
    }
    slotSilentMessage(tr("Recording the USB session in %1").arg(fileName.toHtmlEscaped()));
}

void MainWindow::slotShowHistory()
{
    // The connected table's updates come first; the dialog goes when it is closed.
    auto* dialog = new HistoryDialog(this, mShownSerial);
    // open() shows the dialog window-modal and returns at once; WA_DeleteOnClose frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Closes at once when no update runs. Otherwise it asks the controller to stop and sets
// mQuitWhenFinished, so the next outcome closes the window. A repeated request only repeats
// RequestStop; the message is logged once.
void MainWindow::slotQuitRequested()
{
    if (!mController->IsUpdateRunning()) {
        close();
        return;
    }
    mController->RequestStop();
    if (mQuitWhenFinished)
        return;
    mQuitWhenFinished = true;
    slotSilentMessage("<b>"
                      + tr("The program was asked to end. It ends as soon as that leaves the Tabrix with working "
                           "firmware: before the download begins, or when it is complete.")
                      + "</b>");
}

// Returns true when it has handled the outcome, and the caller then shows no box.
bool MainWindow::QuitAfterOutcome(const QString& xCaption, const QString& xText)
{
    if (!mQuitWhenFinished)
        return false;
    // Whoever asked the program to end may see no window any more: the outcome goes to the
    // error output as well.
    std::fprintf(stderr, "tabrix-updater: %s: %s\n", qPrintable(xCaption), qPrintable(xText));
    // Deferred so that the outcome slot finishes, and its UpdateControls runs, before the close is
    // handled.
    QTimer::singleShot(0, this, &MainWindow::close);
    return true;
}

// busy is true while questions or the file dialog are pending. About and Exit also stay off while
// an update runs. Update additionally needs the controller's IsUpdatePossible.
void MainWindow::UpdateControls(bool busy)
{
    const bool idle = !busy && !mController->IsUpdateRunning();
    const bool possible = !busy && mController->IsUpdatePossible();
    mAboutAction->setEnabled(idle);
    mExitAction->setEnabled(idle);
    mUpdateAction->setEnabled(possible);
    ui->mPushButtonUpdate->setEnabled(possible);
}

bool MainWindow::ConfirmCloseApplications()
{
    // The first of three questions chained in slotLaunchCustomFWUpdate; only Ok lets the chain go
    // on.
    return ShowMessageBox(this, tr("Close any Vela application", "MsgBox1 title"),
                          tr("Please close all applications that use the Tabrix instrument.", "MsgBox1 text"),
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QString())
           == QMessageBox::Ok;
}

bool MainWindow::ConfirmUpdate()
{
    return ShowMessageBox(this, tr("Do you want to update this Tabrix?", "MsgBox1 title"),
                          tr("Follow the on screen instructions carefully.", "MsgBox1 text"),
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QString())
           == QMessageBox::Ok;
}

bool MainWindow::ConfirmKeepConnected()
{
    // Carries the warning icon because this is the last question before the update starts.
    return ShowMessageBox(this,
                          tr("Do not disconnect the instrument or power down your computer during the update "
                             "procedure as failure to complete the procedure may render the instrument unusable",
                             "MsgBox2 title"),
                          tr("The update procedure will take a few moments and you will be notified when it is "
                             "complete.",
                             "MsgBox2 text"),
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                          QString::fromLatin1(MessageIcons::kWarning))
           == QMessageBox::Ok;
}

void MainWindow::slotDeviceArrival(QString xSerialNumber, QString xFirmwareVersion)
{
    // Remembered for the history dialog and copied into mUpdatingSerial when an update starts.
    mShownSerial = xSerialNumber;
    ui->snLabel->setText(xSerialNumber);
    ui->fwLabel->setText(xFirmwareVersion);
    slotSilentMessage(tr("Tabrix with serial number %1 connected (firmware %2).")
                          .arg(xSerialNumber.toHtmlEscaped(), xFirmwareVersion.toHtmlEscaped()));
    // A success box about another table no longer speaks of the table shown.
    if (mSuccessBox != nullptr && xSerialNumber != mUpdatingSerial)
        mSuccessBox->done(QMessageBox::Ok);
    // An error that ended no update (a table that could not be read) does not finish the
    // session: the next table that is read gets the Update button back.
    if (!mUpdateFinished)
        ShowReadyControls();
    // Recomputed because a newly arrived table may make an update possible.
    UpdateControls(false);
}

// Only refreshes the labels: it adds no log line and leaves mShownSerial and the buttons
// unchanged.
void MainWindow::slotTableRead(QString xSerialNumber, QString xFirmwareVersion)
{
    ui->snLabel->setText(xSerialNumber);
    ui->fwLabel->setText(xFirmwareVersion);
}

void MainWindow::slotDeviceDeparture()
{
    // A departure without a shown table logs nothing.
    if (!mShownSerial.isEmpty())
        slotSilentMessage(tr("Tabrix with serial number %1 disconnected.").arg(mShownSerial.toHtmlEscaped()));
    mShownSerial.clear();
    ui->snLabel->setText(QStringLiteral("-"));
    ui->fwLabel->setText(QStringLiteral("-"));
    // With no table shown, the controller is asked again whether an update is possible.
    UpdateControls(false);
}

void MainWindow::slotExecuteFirmwareDownload()
{
    // Taken before the controls are disabled, which moves the focus away from the Update button.
    mQuestionOrigin = focusWidget();
    // Update stays disabled for the whole time the questions are being asked.
    UpdateControls(true);
    // The file dialog is asynchronous: this method returns, and the flow goes on in the
    // one-argument slotLaunchCustomFWUpdate or in RestoreControls.
    if (ui->customFWcheckBox->isChecked()) {
        auto* dialog = new QFileDialog(this, Qt::Sheet);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(tr("Tabrix Firmware (*.txf)"));
        dialog->setDirectory(CustomFirmwareDirectory());
        dialog->selectFile(QString::fromLatin1(kSuggestedFirmwareFile));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::ReadOnly);
        // A cancelled dialog chooses no file; give the controls back rather than leaving the
        // window without an enabled Update button.
        connect(dialog, &QDialog::rejected, this, [this] { RestoreControls(); });
        // Queued: the confirmations come once the dialog has closed, not behind it with the
        // keyboard still held by it.
        connect(dialog, &QFileDialog::fileSelected, this, qOverload<QString>(&MainWindow::slotLaunchCustomFWUpdate),
                Qt::QueuedConnection);
        dialog->open();
        return;
    }
    // The built-in image is read as it is, without LoadChosenFirmware's checks.
    slotLaunchCustomFWUpdate(QString::fromLatin1(kBuiltInFirmwarePath), false);
}

// The one-argument form matches the fileSelected signal and marks the image as chosen by the user.
void MainWindow::slotLaunchCustomFWUpdate(QString xCustomFWPath)
{
    slotLaunchCustomFWUpdate(xCustomFWPath, true);
}

void MainWindow::slotLaunchCustomFWUpdate(QString xCustomFWPath, bool xCustomFW)
{
    // An empty path chooses nothing, so the controls come back.
    if (xCustomFWPath.isEmpty()) {
        RestoreControls();
        return;
    }
    QByteArray image;
    if (xCustomFW) {
        // A chosen file is read and checked at once, before any question is asked.
        if (!LoadChosenFirmware(xCustomFWPath, image)) {
            RestoreControls();
            return;
        }
    } else {
        QFile file(xCustomFWPath);
        if (!file.open(QIODevice::ReadOnly)) {
            // An empty detail, so the error box gets no detailed text.
            slotShowError(QString(), tr("Firmware file not found."), QString(""));
            RestoreControls();
            return;
        }
        image = file.readAll();
    }
    // A chosen file is named in the update's record as the user chose it.
    mController->SetFirmwareImage(image, xCustomFW ? QDir::toNativeSeparators(xCustomFWPath) : QString());

    // Short-circuit: the first Cancel stops the remaining questions and the controls come back.
    if (ConfirmCloseApplications() && ConfirmUpdate() && ConfirmKeepConnected()) {
        // From here, the next slotShowError counts as the update's outcome. The serial is frozen
        // so that a different table arriving later can be told apart, and advice left from an
        // earlier update is dropped.
        mAwaitingOutcome = true;
        mUpdatingSerial = mShownSerial;
        mRecoveryAdvice.clear();
        mController->StartUpdate(xCustomFW);
        return;
    }
    RestoreControls();
}

// Reads and checks the chosen file. On a Refused fault it builds a short text and a detail for
// each fault kind, reports them through slotShowError, and returns false. Because no outcome is
// awaited at this point, the controls stay as they are. Exceptions of any other type are not
// caught here.
bool MainWindow::LoadChosenFirmware(const QString& xPath, QByteArray& xImage)
{
    using Fault = FirmwareImageFile::Fault;
    const QString name = QDir::toNativeSeparators(xPath);
    try {
        const std::string text = FirmwareImageFile::read(xPath.toStdString());
        FirmwareImageFile::check(text);
        xImage = QByteArray::fromStdString(text);
        return true;
    } catch (const FirmwareImageFile::Refused& refused) {
        const Fault& fault = refused.fault();
        const QString reason = QString::fromStdString(fault.reason);
        const QString place = QString::fromStdString(fault.place);
        // Hex without padding: code 2 gives "0x2".
        const QString code = QStringLiteral("0x%1").arg(static_cast<quint32>(fault.code), 0, 16);
        QString text;
        QString detail;
        switch (fault.kind) {
        case Fault::Kind::NotFound:
            text = tr("Firmware file not found.");
            detail = name + ": " + reason;
            break;
        case Fault::Kind::TooLarge:
            // The limit is FirmwareFile::kMaxSize, the same constant the firmware layer uses.
            text = tr("The file is too large to be a Tabrix firmware: a firmware file holds at most %1 bytes.")
                       .arg(static_cast<qulonglong>(Kalder::DeviceDriver::Tabrix::Firmware::FirmwareFile::kMaxSize));
            detail = name + ": " + reason + " (" + code + ")";
            break;
        case Fault::Kind::Unreadable:
            text = tr("The firmware file could not be read.");
            detail = name + ": " + reason + " (" + code + ")";
            break;
        case Fault::Kind::TooShort:
            // Uses the catalogue's kBadImage message with the size as its one argument.
            text = MessageException(Kalder::Tabrix::UpdateMessage::from(Kalder::Tabrix::MessageCatalogue::kBadImage,
                                                                        {std::to_string(fault.size)}))
                       .text();
            detail = tr("%1: %2 bytes, too few for a firmware").arg(name).arg(fault.size);
            break;
        case Fault::Kind::Invalid:
            // The reader's own reason, as tabrix-fwupdate check gives it, with where it lies.
            text = tr("This file is not a firmware the Tabrix can take: %1").arg(reason);
            if (!place.isEmpty())
                text += " (" + place + ")";
            // The detail names the file, then the place if any, then the code. For example: name,
            // place (0x1f).
            detail = name + (place.isEmpty() ? QString() : ", " + place) + " (" + code + ")";
            break;
        }
        slotShowError(QString(), text, detail);
        return false;
    }
}

// Gives focus back to the widget that had it when the questions began, or else to Update. The
// pointer is cleared so a later restore cannot use a widget from an earlier question.
void MainWindow::RestoreControls()
{
    UpdateControls(false);
    if (mQuestionOrigin != nullptr && mQuestionOrigin->isEnabled() && mQuestionOrigin->isVisible())
        mQuestionOrigin->setFocus(Qt::OtherFocusReason);
    else if (ui->mPushButtonUpdate->isEnabled() && ui->mPushButtonUpdate->isVisible())
        ui->mPushButtonUpdate->setFocus(Qt::OtherFocusReason);
    mQuestionOrigin = nullptr;
}

QString MainWindow::UpdatedTableName() const
{
    // Empty when no table was shown as the update started.
    return mUpdatingSerial.isEmpty() ? QString()
                                     : tr("(Tabrix with serial number %1)").arg(mUpdatingSerial.toHtmlEscaped());
}

// Only stores the advice. The next slotShowError that is an update outcome shows it, and every
// outcome clears it. The custom firmware variant also suggests falling back to the built-in image.
void MainWindow::slotRecoveryNeeded(bool xCustomFW)
{
    mRecoveryAdvice =
        xCustomFW
            ? tr("The Tabrix may be left without working firmware. To restore it, keep it connected (plug it in "
                 "again if it was pulled out) and update it again from the Service menu: Service > Update Tabrix "
                 "firmware. If that fails again, update it with the built-in firmware: clear \"Custom FW\" first.")
            : tr("The Tabrix may be left without working firmware. To restore it, keep it connected (plug it in "
                 "again if it was pulled out) and update it again from the Service menu: Service > Update Tabrix "
                 "firmware.");
}

void MainWindow::slotNoTableConnected()
{
    // The hint is given once per run, and never while a table is shown.
    if (mConnectHintShown || !mShownSerial.isEmpty())
        return;
    mConnectHintShown = true;
#ifdef Q_OS_WIN
    const QString where = tr("If it does not appear, check the USB cable and that the Tabrix USB driver is installed "
                             "(the Device Manager lists the table with its driver); tabrix-fwupdate doctor checks "
                             "the driver.");
#else
    const QString where = tr("If it does not appear, check the USB cable and that you may use the device (the "
                             "udev rule for the Tabrix); run tabrix-fwupdate doctor, which names what is missing.");
#endif
    // Both texts are plain, so they are escaped. The line feed goes in after escaping, and
    // slotSilentMessage turns it into a line break.
    slotSilentMessage(tr("No Tabrix is connected. Connect the table with its USB cable and switch it on; it is "
                         "shown here within a few seconds.")
                          .toHtmlEscaped()
                      + "\n" + where.toHtmlEscaped());
}

void MainWindow::slotSilentMessage(QString xMsg)
{
    // Messages are rich text whose line feeds mean line breaks; in HTML a bare line feed is only
    // a blank, so they become <br>. Each message goes into a paragraph of its own with plain
    // formatting, so that an earlier message's bold or colour cannot run on into it.
    QTextEdit* log = ui->mMessageEdit;
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    // With an empty log, the first message fills the existing block instead of following an empty
    // paragraph.
    if (!log->toPlainText().isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertHtml(xMsg.replace('\n', QStringLiteral("<br>")));
    // Keeps the newest message in view.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void MainWindow::StopProgressAnimation()
{
    mProgressTimer->stop();
    // Drops every connection of the timer's signals; slotProgessAnimate connects timeout again
    // when the next animation starts.
    mProgressTimer->disconnect();
}

void MainWindow::CloseInProgressBox()
{
    // done() ends the exec loop in closeEvent, which then clears mInProgressBox.
    if (mInProgressBox != nullptr)
        mInProgressBox->done(QMessageBox::Ok);
}

// After an outcome, Quit replaces Update, and the bar is reset and disabled.
void MainWindow::ShowFinishedControls()
{
    ui->mPushButtonUpdate->hide();
    ui->mPushButtonQuit->show();
    ui->mPushButtonQuit->setDefault(true);
    ui->mProgressBar->setValue(0);
    ui->mProgressBar->setEnabled(false);
}

// The reverse of ShowFinishedControls. slotDeviceArrival uses it while no update has finished.
void MainWindow::ShowReadyControls()
{
    ui->mPushButtonQuit->hide();
    ui->mPushButtonQuit->setDefault(false);
    ui->mPushButtonUpdate->show();
    ui->mPushButtonUpdate->setDefault(true);
    ui->mProgressBar->setEnabled(true);
}

// An empty caption becomes "Firmware update failed". The error goes to the log with the caption,
// the serial, the text, the bracketed detail and any advice. A box then shows it, unless a quit
// request makes QuitAfterOutcome close the window instead.
void MainWindow::slotShowError(QString xCaption, QString xText, QString xWhat)
{
    StopProgressAnimation();
    // Only an update's outcome finishes the session; any other error (a file that cannot be
    // used, a recording that cannot be made, a table that cannot be read) leaves the controls.
    const bool outcome = mAwaitingOutcome;
    if (mAwaitingOutcome) {
        CloseInProgressBox();
        mAwaitingOutcome = false;
        mUpdateFinished = true;
        ShowFinishedControls();
    }

    QString caption = xCaption;
    if (caption.isEmpty())
        caption = tr("Firmware update failed", "MsgBox title");
    // What restores the table belongs to this outcome only.
    const QString advice = outcome ? mRecoveryAdvice : QString();
    mRecoveryAdvice.clear();

    // The three strings are plain text (device messages may hold '<'), so they are escaped for
    // the rich-text log.
    QString line = "<font color=red><b>" + caption.toHtmlEscaped() + "</b></font>";
    if (outcome && !mUpdatingSerial.isEmpty())
        line += " " + UpdatedTableName();
    line += ":";
    if (!xText.isEmpty())
        line += "\n" + xText.toHtmlEscaped();
    if (!xWhat.isEmpty())
        line += "\n[" + xWhat.toHtmlEscaped() + "]";
    if (!advice.isEmpty())
        line += "\n<b>" + advice.toHtmlEscaped() + "</b>";
    slotSilentMessage(line);

    QString text = xText;
    if (!advice.isEmpty())
        text += (text.isEmpty() ? "" : "\n\n") + advice;
    if (!QuitAfterOutcome(caption, text))
        ShowOutcomeBox(caption, text, xWhat, QString::fromLatin1(MessageIcons::kFail), false);
    // Recomputed after the finished controls are shown.
    UpdateControls(false);
}

void MainWindow::ShowOutcomeBox(const QString& xCaption, const QString& xText, const QString& xDetail,
                                const QString& xOverlay, bool xSuccess)
{
    // A modal box on the stack. mSuccessBox points at it only during exec, which lets
    // slotDeviceArrival close a success box when a different table arrives.
    QMessageBox box(this);
    PrepareMessageBox(box, xCaption, xText, QMessageBox::Ok, QMessageBox::Ok, xOverlay);
    // The technical detail can be read and copied, for example into a support request.
    if (!xDetail.isEmpty())
        box.setDetailedText(xDetail);
    if (xSuccess)
        mSuccessBox = &box;
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    mSuccessBox = nullptr;
}

// Finishes the session like an error outcome, but without advice. The version label takes the
// controller's updated version rather than waiting for the table to be read again.
void MainWindow::slotSuccessfulUpdate(bool xRequiresReconnect)
{
    CloseInProgressBox();
    mAwaitingOutcome = false;
    mUpdateFinished = true;
    mRecoveryAdvice.clear();
    ShowFinishedControls();
    const QString text =
        xRequiresReconnect
            ? tr("Successfully updated firmware.\nPlease unplug and replug your Tabrix now.", "MsgBox text")
            : tr("Successfully updated firmware.", "MsgBox text");
    ui->fwLabel->setText(mController->UpdatedFirmwareVersion());
    // The log line is green, followed by the serial of the table that was updated.
    QString line = "<font color=green><b>" + text + "</b></font>";
    if (!mUpdatingSerial.isEmpty())
        line += " " + UpdatedTableName();
    slotSilentMessage(line);
    const QString caption = tr("Update successful", "MsgBox title");
    if (!QuitAfterOutcome(caption, text))
        ShowOutcomeBox(caption, text, QString(), QString::fromLatin1(MessageIcons::kPass), true);
    UpdateControls(false);
}

void MainWindow::slotAbout()
{
    const QString name = QString::fromLatin1(AppIdentity::kProductName);
    // The about text is rich text with the product name, application and built-in firmware
    // versions, and the year range.
    QMessageBox::about(
        this, tr("About %1", "Window title. %1=application name").arg(name),
        tr("<h3>%1</h3><p>Version %2</p><p>Built-in Tabrix firmware %3</p><p>Copyright &copy; %4-%5 Kalder</p>",
           "Text in about window. %1=AppName. %2=AppVersion. %3=FirmwareVersion. %4=LaunchYear. %5=CurentYear")
            .arg(name, ApplicationVersion(), BuiltInFirmwareVersion())
            .arg(AppIdentity::kLaunchYear)
            .arg(AppIdentity::kCurrentYear));
}

void MainWindow::slotExit()
{
    close();
}

// While an update runs, the close is ignored and a modal box asks the user to wait. A second close
// while the box is open only ignores again. The box is closed by CloseInProgressBox when the
// outcome arrives.
void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!mController->IsUpdateRunning()) {
        e->accept();
        return;
    }
    e->ignore();
    if (mInProgressBox != nullptr)
        return; // already asked: the box is still open
    QMessageBox box(this);
    PrepareMessageBox(box, tr("Update in progress", "MsgBox title"), tr("Wait until download has been completed."),
                      QMessageBox::Ok, QMessageBox::NoButton, QString());
    // The box is about the update: it goes when the update has ended.
    mInProgressBox = &box;
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    mInProgressBox = nullptr;
}

bool MainWindow::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == ui->mImageLabel && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only exactly Shift+Alt counts; a press with any other modifier held as well falls
        // through.
        if (mouse->modifiers() == (Qt::ShiftModifier | Qt::AltModifier)) {
            const bool show = ui->customFWcheckBox->isHidden();
            // A hidden option must not stay in force unseen.
            if (!show)
                ui->customFWcheckBox->setChecked(false);
            ui->customFWcheckBox->setVisible(show);
            // Returning true consumes the press so the label does not get it.
            return true;
        }
    }
    return QMainWindow::eventFilter(obj, event);
}

void MainWindow::slotProgessAnimate(bool xStart)
{
    if (!xStart) {
        StopProgressAnimation();
        return;
    }
    // The animation starts from the bar's current value, so it goes on from the last progress
    // event.
    mAnimatedProgress = ui->mProgressBar->value();
    connect(mProgressTimer, &QTimer::timeout, this, &MainWindow::slotUpdateProgressBar, Qt::UniqueConnection);
    mProgressTimer->start(kProgressTimerIntervalMs);
}

// With an estimate of 20 s there are 80 ticks, and each tick adds 75 / 80 = 0.9375. From 89.5 the
// position reaches 90.4375, which is above 90, so it starts again at 20. If a progress event set
// the bar to 40 while the position was 35.7, the animation continues from 40.
void MainWindow::slotUpdateProgressBar()
{
    // A quarter-second step of the estimated duration is a fraction of a percent, so the
    // position is kept with its fraction; a value set from outside starts it anew.
    if (static_cast<int>(mAnimatedProgress) != ui->mProgressBar->value())
        mAnimatedProgress = ui->mProgressBar->value();
    const double ticksPerUpdate = mController->EstimatedUpdateSeconds() * (1000.0 / kProgressTimerIntervalMs);
    mAnimatedProgress += kAnimationSpan / ticksPerUpdate;
    if (mAnimatedProgress > kAnimationEnd)
        mAnimatedProgress = kAnimationRestart;
    ui->mProgressBar->setValue(static_cast<int>(mAnimatedProgress));
}
