// The window's flow over simulated tables: arrival and departure, the three confirmations and
// Cancel in each, whole updates to their outcome boxes, the custom firmware dialog, and the
// refusal to close while an update runs.
#include "GatedSimDevice.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The three confirmation captions in the order the window asks them; tests compare texts() against
// prefixes of this sequence.
const QString kCloseAppsText = "Close any Vela application";
const QString kConfirmText = "Do you want to update this Tabrix?";
const QString kKeepConnectedText =
    "Do not disconnect the instrument or power down your computer during the update procedure as failure to "
    "complete the procedure may render the instrument unusable";

// Reads the firmware image bundled as a Qt resource, so the custom-file tests have a file the
// window accepts. A failed open is recorded as a test failure, but an empty array is still
// returned instead of aborting.
QByteArray builtInImage()
{
    QFile file(":/Resources/FW_Tx.txf");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

class MainWindowUpdateTest : public WindowFixture {
protected:
    // The answerer hands out answers in order: the three confirmations take the first three Oks
    // and the box that ends the update takes the fourth. This is why callers then wait for four
    // boxes.
    void answerAllConfirmations()
    {
        for (int i = 0; i < 3; ++i)
            mAnswerer.answer(QMessageBox::Ok);
        mAnswerer.answer(QMessageBox::Ok); // the outcome box
    }

    // About and Exit are included because the window also disables them while busy, as the closing
    // test checks.
    bool tableReady() const
    {
        return updateButton()->isEnabled() && updateAction()->isEnabled() && aboutAction()->isEnabled()
               && exitAction()->isEnabled();
    }

    /// The frames the table received that start with these letters.
    std::size_t framesStartingWith(const std::string& name, const std::string& letters)
    {
        std::size_t count = 0;
        // rfind from position 0 can only match at the start, so this is a prefix test that never
        // scans the rest of the frame.
        for (const std::string& frame : SimBus::instance().table(name)->receivedFrames())
            count += frame.rfind(letters, 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(MainWindowUpdateTest, TableArrivesAndDeparts)
{
    // Version 0x0105 is expected to show as "1.05", so the label shows the version's two bytes as
    // major and minor numbers.
    openWindowWithTable(instantTable(0x0105, "4711"));
    EXPECT_EQ(label("snLabel"), "4711");
    EXPECT_EQ(label("fwLabel"), "1.05");
    EXPECT_TRUE(tableReady());

    unplug("table");
    // Arrival and departure reach the window asynchronously, so the label is polled with waitFor
    // instead of being read right after unplug.
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "-"; }));
    EXPECT_EQ(label("fwLabel"), "-");
    EXPECT_FALSE(updateButton()->isEnabled());
    EXPECT_FALSE(updateAction()->isEnabled());

    // A table in a different port is picked up after the first one has gone, so the window is not
    // tied to the port it first saw.
    plug("later", instantTable(0x0106, "815"));
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "815"; }));
    EXPECT_EQ(label("fwLabel"), "1.06");
    EXPECT_TRUE(updateButton()->isEnabled());
}

TEST_F(MainWindowUpdateTest, WholeUpdateOfASimulatedTable)
{
    openWindowWithTable();
    std::vector<int> progress;
    // Every value the bar takes is recorded through valueChanged, so the whole sequence can be
    // checked once the update is over.
    QObject::connect(progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));

    EXPECT_EQ(mAnswerer.texts(),
              (std::vector<QString>{kCloseAppsText, kConfirmText, kKeepConnectedText, "Update successful"}));
    const SeenBox& success = mAnswerer.seen().back();
    EXPECT_EQ(success.informativeText, "Successfully updated firmware.");
    EXPECT_EQ(success.icon.size(), QSize(64, 64));
    EXPECT_EQ(label("fwLabel"), "1.07");
    EXPECT_TRUE(updateButton()->isHidden());
    EXPECT_TRUE(quitButton()->isVisible());
    EXPECT_FALSE(updateAction()->isEnabled()) << "the same table is not updated twice";
    EXPECT_TRUE(exitAction()->isEnabled());
    // The empty entry is a blank log line that the window writes between the connection line and
    // the start of the update.
    EXPECT_EQ(logLines().mid(3), (QStringList{"Tabrix with serial number 12345 connected (firmware 1.05).", "",
                                              "Start update Tabrix with serial number 12345",
                                              "Successfully updated firmware. (Tabrix with serial number 12345)"}));

    // The expected sequence starts at 5, never falls, has 90 as its second-to-last value and ends
    // with a reset to 0. Example: 5, 40, 90, 0 passes. The sort check stops one short of the end
    // so that the final drop is left out.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(progress[progress.size() - 2], 90);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1)) << "progress never goes back";
    // The simulated table itself is asked for its running version, so the check covers the device
    // side and not only the label; 0x0107 is what the label shows as "1.07".
    EXPECT_EQ(SimBus::instance().table("table")->runningFirmwareVersion(Kalder::Utilities::Clock::now()), 0x0107);
}

TEST_F(MainWindowUpdateTest, UpdateMenuEntryRunsTheSameFlow)
{
    openWindowWithTable();
    answerAllConfirmations();
    // Triggering the QAction directly bypasses the button and shows that the menu path reaches the
    // same confirmations and outcome.
    updateAction()->trigger();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
}

// The parameter is the number of Oks given before the Cancel: 0 cancels the first box and 2
// cancels the third.
class CancelledConfirmationTest : public MainWindowUpdateTest, public testing::WithParamInterface<int> {};

TEST_P(CancelledConfirmationTest, CancelStartsNothingAndGivesTheControlsBack)
{
    const int cancelled = GetParam();
    openWindowWithTable();
    // With cancelled = 1 the script is Ok, Cancel: the first box is accepted and the second is
    // cancelled, so no third box and no outcome box may follow.
    for (int i = 0; i < cancelled; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    mAnswerer.answer(QMessageBox::Cancel);
    pressUpdate();

    const std::vector<QString> all = {kCloseAppsText, kConfirmText, kKeepConnectedText};
    // The expected list holds cancelled + 1 captions, the boxes accepted plus the one cancelled.
    EXPECT_EQ(mAnswerer.texts(), std::vector<QString>(all.begin(), all.begin() + cancelled + 1));
    for (const SeenBox& box : mAnswerer.seen()) {
        EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(box.modality, Qt::WindowModal);
        // An unscripted box would be answered automatically with scripted set to false, so this
        // check proves that no box appeared beyond the script.
        EXPECT_TRUE(box.scripted);
    }
    EXPECT_TRUE(tableReady());
    EXPECT_TRUE(updateButton()->isVisible());
    EXPECT_EQ(progressBar()->value(), 0);
    // Counting frames on the simulated bus shows that the cancelled flow never reached the device.
    EXPECT_EQ(framesStartingWith("table", "r"), 0u) << "the table was not reset";
}

// The instances are named CancelAtBox1 to CancelAtBox3 from parameters 0 to 2, so the names count
// boxes from one.
INSTANTIATE_TEST_SUITE_P(EachBox, CancelledConfirmationTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "CancelAtBox" + std::to_string(info.param + 1);
                         });

TEST_F(MainWindowUpdateTest, ConfirmationTextsAndWarningIcon)
{
    openWindowWithTable();
    mAnswerer.answer(QMessageBox::Ok);
    mAnswerer.answer(QMessageBox::Ok);
    // Cancelling at the third box keeps the run to exactly the three confirmations, so only they
    // are inspected.
    mAnswerer.answer(QMessageBox::Cancel);
    pressUpdate();
    ASSERT_EQ(mAnswerer.seen().size(), 3u);
    EXPECT_EQ(mAnswerer.seen()[0].informativeText, "Please close all applications that use the Tabrix instrument.");
    EXPECT_EQ(mAnswerer.seen()[1].informativeText, "Follow the on screen instructions carefully.");
    EXPECT_EQ(mAnswerer.seen()[2].informativeText,
              "The update procedure will take a few moments and you will be notified when it is complete.");
    // The icons are compared at one pixel: the first two boxes must agree there and the third must
    // differ.
    const QImage plain = mAnswerer.seen()[0].icon.toImage();
    const QImage warning = mAnswerer.seen()[2].icon.toImage();
    EXPECT_EQ(plain.pixel(13, 51), mAnswerer.seen()[1].icon.toImage().pixel(13, 51));
    EXPECT_NE(plain.pixel(13, 51), warning.pixel(13, 51)) << "the third box carries the warning overlay";
}

TEST_F(MainWindowUpdateTest, TableAlreadyUpToDateIsRefusedWithItsReason)
{
    // The table already runs 0x0107, the version the full update reaches in the tests above.
    openWindowWithTable(instantTable(0x0107));
    EXPECT_EQ(label("fwLabel"), "1.07");
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "No update required");
    // All three confirmations are still asked and the update's start is logged, so the refusal
    // comes only as the fourth box, after the table has been examined.
    EXPECT_EQ(logLines().mid(4).first(2), (QStringList{"", "Start update Tabrix with serial number 12345"}));
    EXPECT_EQ(logLines().last(), "This Tabrix is already up to date.");
    EXPECT_EQ(framesStartingWith("table", "u"), 0u) << "nothing written";
    EXPECT_TRUE(updateAction()->isEnabled()) << "a further try is allowed from the menu";
}

TEST_F(MainWindowUpdateTest, DownloadFailureShowsTheDeviceMessageInTheLog)
{
    openWindowWithTable();
    // The fault is keyed to frames that start with "u3". It is added before the update, so the
    // failure happens mid-download.
    Kalder::DeviceDriver::Tabrix::Sim::Fault fault;
    fault.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BlankCheckFail;
    fault.letters = "u3";
    SimBus::instance().table("table")->addFault(fault);
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Firmware update failed");
    // The log ends with three lines: a heading, the device's message in brackets and a warning.
    // The offset size - 3 with length 2 picks the first two of them.
    EXPECT_EQ(
        logLines().mid(logLines().size() - 3, 2),
        (QStringList{"Firmware update failed (Tabrix with serial number 12345):", "[Blankcheck failed in sector 4.]"}));
    EXPECT_TRUE(logLines().last().startsWith("The Tabrix may be left without working firmware."));
    EXPECT_EQ(label("fwLabel"), "none") << "the table was read again: it holds no working firmware";
    // After a failure Quit becomes the default button, unlike after a refused or cancelled flow.
    EXPECT_TRUE(quitButton()->isDefault());
}

TEST_F(MainWindowUpdateTest, CustomFirmwareDialogCancelledGivesTheControlsBack)
{
    openWindowWithTable();
    // Every custom-firmware test here does this Shift+Alt click on the image label before it ticks
    // the custom check box.
    QTest::mouseClick(widget("mImageLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    customCheckBox()->setChecked(true);
    pressUpdate();

    // With the box ticked, Update opens a QFileDialog as a child of the window instead of the
    // confirmations. pressUpdate returns while the dialog is open, so it can be inspected live.
    auto* dialog = mWindow->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Tabrix Firmware (*.txf)"});
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(MainWindow::CustomFirmwareDirectory()).absolutePath());
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(updateButton()->isEnabled()) << "busy while the dialog is open";
    EXPECT_FALSE(aboutAction()->isEnabled());

    // The dialog has WA_DeleteOnClose, so it deletes itself after reject; the QPointer turning
    // null shows that it has really gone.
    QPointer<QFileDialog> watched(dialog);
    dialog->reject();
    ASSERT_TRUE(waitFor([&] { return watched.isNull(); }));
    EXPECT_TRUE(tableReady());
    // No box at all is seen, because cancelling the file choice ends the flow before the first
    // confirmation.
    EXPECT_TRUE(mAnswerer.seen().empty());
}

TEST_F(MainWindowUpdateTest, CustomFirmwareFileIsWritten)
{
    // The file lives in a temporary folder that is removed when the test ends.
    QTemporaryDir folder;
    const QString path = folder.filePath("FW_TX_107.txf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(builtInImage());
    }
    openWindowWithTable();
    QTest::mouseClick(widget("mImageLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    customCheckBox()->setChecked(true);
    answerAllConfirmations();
    pressUpdate();
    auto* dialog = mWindow->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder.path());
    dialog->selectFile(path);
    // Accepting hands the chosen path to the window, which then asks the three confirmations and
    // writes the file to the table.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    EXPECT_EQ(label("fwLabel"), "1.07") << "read back from the table";
}

TEST_F(MainWindowUpdateTest, MissingOrEmptyFirmwarePath)
{
    MainWindow& window = openWindowWithTable();
    mAnswerer.answer(QMessageBox::Ok);
    // The slot is called directly, skipping the file dialog. A path that does not exist yields a
    // single failure box and no confirmation, so one Ok is enough.
    window.slotLaunchCustomFWUpdate("/no/such/folder/FW_TX_107.txf");
    ASSERT_EQ(mAnswerer.seen().size(), 1u);
    EXPECT_EQ(mAnswerer.seen()[0].text, "Firmware update failed");
    EXPECT_EQ(mAnswerer.seen()[0].informativeText, "Firmware file not found.");
    EXPECT_TRUE(updateAction()->isEnabled());

    window.slotLaunchCustomFWUpdate(QString());
    EXPECT_EQ(mAnswerer.seen().size(), 1u) << "an empty path asks nothing";
    EXPECT_TRUE(updateAction()->isEnabled());
}

TEST_F(MainWindowUpdateTest, ClosingIsRefusedWhileAnUpdateRuns)
{
    // While the gate is closed, a worker that reaches the simulated device waits, which keeps the
    // update in progress for as long as the test needs.
    ScopedSimGate gated;
    openWindowWithTable();
    gated.gate().close();
    // Only the three confirmations are scripted at first, because the next box to appear is the
    // refusal that close() raises.
    for (int i = 0; i < 3; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitFor([&] { return gated.gate().someoneWaiting(); })) << "the worker opens the table";

    EXPECT_FALSE(updateButton()->isEnabled());
    EXPECT_FALSE(updateAction()->isEnabled());
    EXPECT_FALSE(aboutAction()->isEnabled());
    EXPECT_FALSE(exitAction()->isEnabled());

    // This Ok is for the refusal box, so the outcome box later needs an answer of its own.
    mAnswerer.answer(QMessageBox::Ok);
    // close() returns false because the window refuses the close event while the held worker is
    // still updating.
    EXPECT_FALSE(mWindow->close());
    ASSERT_EQ(mAnswerer.seen().size(), 4u);
    const SeenBox& refusal = mAnswerer.seen().back();
    EXPECT_EQ(refusal.text, "Update in progress");
    EXPECT_EQ(refusal.informativeText, "Wait until download has been completed.");
    EXPECT_EQ(refusal.buttons, QMessageBox::Ok);
    // The refusal offers only Ok and has no default button, unlike the confirmations, which
    // default to Cancel.
    EXPECT_EQ(refusal.defaultButton, QMessageBox::NoButton);
    EXPECT_TRUE(mWindow->isVisible());

    // The last Ok is for the outcome box, the fifth box in all, which can only appear once the
    // gate opens and the worker finishes.
    mAnswerer.answer(QMessageBox::Ok);
    gated.gate().open();
    ASSERT_TRUE(waitForBoxes(5));
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    // Once the update has ended, the same close() succeeds and the window hides.
    EXPECT_TRUE(mWindow->close());
    EXPECT_FALSE(mWindow->isVisible());
}

// A file far larger than any firmware is refused before it is read (it once was read whole on the
// GUI thread), with the reason, and no confirmation is asked.
TEST_F(MainWindowUpdateTest, CustomFirmwareFileOverTheCapIsRefusedUnread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("huge.txf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing a new file to 300,000,000 bytes gives it that size without writing data, so the
        // test stays quick.
        ASSERT_TRUE(file.resize(300 * 1000 * 1000)); // sparse
    }
    MainWindow& window = openWindowWithTable();
    mAnswerer.answer(QMessageBox::Ok);
    // The one box seen is the failure, so the size alone led to the refusal before any
    // confirmation was asked.
    window.slotLaunchCustomFWUpdate(path);
    ASSERT_EQ(mAnswerer.seen().size(), 1u);
    EXPECT_EQ(mAnswerer.seen()[0].text, "Firmware update failed");
    EXPECT_EQ(mAnswerer.seen()[0].informativeText,
              "The file is too large to be a Tabrix firmware: a firmware file holds at most 1048576 bytes.");
    // detailedText carries the technical message with the exact byte count and the cap. The
    // streamed text prints it whole if the check fails.
    EXPECT_TRUE(mAnswerer.seen()[0].detailedText.contains(
        "Table firmware file too large: 300000000 bytes, a firmware file holds at most 1048576"))
        << mAnswerer.seen()[0].detailedText.toStdString();
    EXPECT_TRUE(updateAction()->isEnabled());
}

namespace {

/// Opens the gate after a while from a thread of its own, so that a test whose window waits on a
/// held table ends with a measurable delay instead of hanging.
class OpenGateLater {
public:
    // The thread waits up to delay, or less once the destructor sets mCancel, and then opens the
    // gate in either case, so a held table is always released before the thread ends.
    OpenGateLater(Gate& gate, std::chrono::milliseconds delay)
        : mThread([&gate, delay, this] {
              std::unique_lock lock(mMutex);
              // The predicate is checked under the lock before blocking and after each wake-up, so
              // a cancel set early or a spurious wake-up is handled.
              mCancelled.wait_for(lock, delay, [this] { return mCancel; });
              gate.open();
          })
    {
    }
    ~OpenGateLater()
    {
        {
            std::lock_guard lock(mMutex);
            // Setting the flag under the mutex means the waiting thread cannot miss it between
            // checking the predicate and going to sleep.
            mCancel = true;
        }
        mCancelled.notify_all();
        // The join must come before the members are destroyed, because the thread uses mMutex,
        // mCancelled and mCancel.
        mThread.join();
    }
    // Copying is deleted because the thread has captured this and the gate reference.
    OpenGateLater(const OpenGateLater&) = delete;
    OpenGateLater& operator=(const OpenGateLater&) = delete;

private:
    std::mutex mMutex;
    std::condition_variable mCancelled;
    bool mCancel = false;
    // mThread is declared last, so the mutex, the condition variable and the flag are constructed
    // before the thread starts using them.
    std::thread mThread;
};

} // namespace

TEST_F(MainWindowUpdateTest, WindowDoesNotWaitForATableBeingRead)
{
    ScopedSimGate gated;
    openWindow();
    // The gate is closed before plugging, so reading the arriving table blocks and a read is left
    // in flight.
    gated.gate().close();
    plug("slow");
    ASSERT_TRUE(waitFor([&] { return gated.gate().someoneWaiting(); })) << "the arriving table is being read";

    QElapsedTimer clock;
    bool closed = false;
    {
        // The gate opens by itself after 3000 ms. If close() waited on the read, the test would
        // end after about three seconds instead of hanging, and the check below would fail. At the
        // end of the block the destructor cancels the delay and releases the worker.
        OpenGateLater open(gated.gate(), std::chrono::milliseconds(3000));
        clock.start();
        // Closing asks whether an update runs.
        closed = mWindow->close();
    }
    EXPECT_LT(clock.elapsed(), 1000) << "the window waited for the table";
    EXPECT_TRUE(closed);
}

TEST_F(MainWindowUpdateTest, TablePulledOutDuringTheUpdateGivesWayToTheTableInAnotherPort)
{
    ScopedSimGate gated;
    openWindowWithTable();
    gated.gate().close();
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitFor([&] { return gated.gate().someoneWaiting(); })) << "the worker opens the table";

    // While the worker is held, its table is pulled and another one appears in port2. Only then is
    // the gate opened, so the worker finds its table gone.
    unplug("table");
    plug("port2", instantTable(0x0106, "4242"));
    gated.gate().open();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Tabrix disconnected");
    // After the disconnection box the window shows the table in the other port, serial 4242 at
    // version 1.06.
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "4242"; }))
        << "still shows " << label("snLabel").toStdString();
    EXPECT_EQ(label("fwLabel"), "1.06");
    EXPECT_TRUE(updateAction()->isEnabled()) << "the new table may be updated from the menu";

    // Pulling that table too leaves none, so the menu entry is disabled again.
    unplug("port2");
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "-"; }));
    EXPECT_FALSE(updateAction()->isEnabled());
}

TEST_F(MainWindowUpdateTest, UpdateButtonComesBackForAGoodTableAfterAFailedRead)
{
    // The table is plugged before the window opens, so it is already present when the window first
    // looks.
    plug("mute");
    Kalder::DeviceDriver::Tabrix::Sim::Fault mute;
    mute.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::NoAnswer;
    mute.letters = "a1";
    mute.after = 1; // opening reads the versions; the second read goes unanswered
    mute.times = 0;
    SimBus::instance().table("mute")->addFault(mute);
    // One Ok is queued before openWindow for the version error box that the failed read raises.
    mAnswerer.answer(QMessageBox::Ok);
    openWindow();
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(mAnswerer.seen().back().text, "Can't get Firmware version");
    EXPECT_EQ(label("snLabel"), "-");

    // A good table afterwards restores the whole ready state even though the previous read failed.
    unplug("mute");
    plug("good", instantTable(0x0105, "815"));
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "815"; }));
    EXPECT_TRUE(updateButton()->isVisible());
    EXPECT_TRUE(updateButton()->isEnabled());
    EXPECT_TRUE(updateButton()->isDefault());
    EXPECT_TRUE(quitButton()->isHidden());
    EXPECT_TRUE(progressBar()->isEnabled());
}

// A table's serial number and version, and the texts of the boxes that quote them, are shown as
// the table sent them: markup in them is text, not formatting.
TEST_F(MainWindowUpdateTest, DeviceTextIsShownAsPlainText)
{
    // The serial is an HTML fragment. text() would return it unchanged even if a label rendered it
    // as rich text, so textFormat is checked as well.
    const std::string markup = "<h1 style=\"color:red\">99</h1>";
    openWindowWithTable(instantTable(0x0105, markup));
    EXPECT_EQ(label("snLabel"), QString::fromStdString(markup));
    EXPECT_EQ(widget<QLabel>("snLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(widget<QLabel>("fwLabel")->textFormat(), Qt::PlainText);

    std::vector<std::pair<Qt::TextFormat, Qt::TextFormat>> formats;
    // onBox runs while each box is still open, so the label formats are read from the live box by
    // Qt's internal object names for its main and informative labels.
    mAnswerer.onBox = [&](QMessageBox& box) {
        auto* text = box.findChild<QLabel*>("qt_msgbox_label");
        auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(informative, nullptr);
        formats.emplace_back(text->textFormat(), informative->textFormat());
    };
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    // With this serial the update ends in "Tabrix not supported", whose informative text quotes
    // it; the format check covers all four boxes, confirmations included.
    EXPECT_EQ(mAnswerer.seen().back().text, "Tabrix not supported");
    EXPECT_TRUE(mAnswerer.seen().back().informativeText.contains(QString::fromStdString(markup)));
    ASSERT_EQ(formats.size(), 4u);
    for (const auto& [text, informative] : formats) {
        EXPECT_EQ(text, Qt::PlainText);
        EXPECT_EQ(informative, Qt::PlainText);
    }
}

// An error that is no update's outcome shows its box and leaves the window ready: the Update
// button stays, the Quit button stays hidden and the progress bar enabled.
struct NoOutcomeCase {
    const char* name;
    // Called with the window and the test's temporary folder; it must raise exactly one box.
    std::function<void(MainWindow&, const QString& folder)> provoke;
    // The expected text of that single box.
    const char* caption;
};

class ErrorWithoutUpdateTest : public MainWindowUpdateTest, public testing::WithParamInterface<NoOutcomeCase> {};

TEST_P(ErrorWithoutUpdateTest, LeavesTheUpdateControlsAsTheyWere)
{
    QTemporaryDir folder;
    MainWindow& window = openWindowWithTable();
    // One Ok is enough because each case raises a single box.
    mAnswerer.answer(QMessageBox::Ok);
    GetParam().provoke(window, folder.path());
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(mAnswerer.seen()[0].text, GetParam().caption);
    EXPECT_TRUE(updateButton()->isVisible());
    EXPECT_TRUE(updateButton()->isEnabled());
    EXPECT_TRUE(updateButton()->isDefault());
    EXPECT_TRUE(quitButton()->isHidden());
    EXPECT_TRUE(progressBar()->isEnabled());
    EXPECT_TRUE(updateAction()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorWithoutUpdateTest,
                         testing::Values(NoOutcomeCase{"MissingFirmwareFile",
                                                       [](MainWindow& window, const QString& folder) {
                                                           // The temporary folder is empty, so this file cannot
                                                           // exist.
                                                           window.slotLaunchCustomFWUpdate(folder + "/missing.txf");
                                                       },
                                                       "Firmware update failed"},
                                         NoOutcomeCase{"OversizedFirmwareFile",
                                                       [](MainWindow& window, const QString& folder) {
                                                           QFile file(folder + "/huge.txf");
                                                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                                           // Two MiB is more than the 1048576-byte cap, so this
                                                           // case is refused for its size.
                                                           ASSERT_TRUE(file.resize(2 * 1024 * 1024));
                                                           file.close();
                                                           window.slotLaunchCustomFWUpdate(file.fileName());
                                                       },
                                                       "Firmware update failed"},
                                         NoOutcomeCase{"UnwritableRecording",
                                                       [](MainWindow& window, const QString& folder) {
                                                           // The save dialog is answered with a file in a "folder" that
                                                           // is a file.
                                                           QFile blocker(folder + "/blocker");
                                                           ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
                                                           blocker.close();
                                                           // The timer fires from the event loop that runs
                                                           // while the save dialog is open, so the dialog is
                                                           // found as the active modal widget and answered from
                                                           // inside it.
                                                           QTimer::singleShot(0, [folder] {
                                                               auto* dialog = qobject_cast<QFileDialog*>(
                                                                   QApplication::activeModalWidget());
                                                               ASSERT_NE(dialog, nullptr);
                                                               // "blocker" is a plain file, so the recording cannot
                                                               // be created beneath it and the window reports this
                                                               // in its "Record USB session" box.
                                                               dialog->selectFile(folder + "/blocker/session.jsonl");
                                                               static_cast<QDialog*>(dialog)->accept();
                                                           });
                                                           window.slotRecordSession(true);
                                                       },
                                                       "Record USB session"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The box that refuses to close during an update speaks of that update: when it ends, the box
// goes, and the outcome box is the only one on screen.
TEST_F(MainWindowUpdateTest, InProgressBoxClosesWhenTheUpdateEnds)
{
    ScopedSimGate gated;
    openWindowWithTable();
    gated.gate().close();
    for (int i = 0; i < 3; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitFor([&] { return gated.gate().someoneWaiting(); })) << "the worker opens the table";

    mAnswerer.leaveOpen();             // "Update in progress", left on screen
    mAnswerer.answer(QMessageBox::Ok); // the outcome
    QStringList otherBoxesAtOutcome;
    // onBox opens the gate only when the refusal box appears, so the update ends while that box is
    // on screen. For the outcome box it records and closes any other visible message box.
    mAnswerer.onBox = [&](QMessageBox& box) {
        if (box.text() == "Update in progress") {
            gated.gate().open();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<QMessageBox*>(widget); other && other != &box && other->isVisible()) {
                otherBoxesAtOutcome << other->text();
                other->done(QMessageBox::Ok); // so that a failing test ends
            }
    };
    // close() is posted to the event loop so that the refusal box, which runs its own loop, does
    // not stop the test body before waitForBoxes.
    QTimer::singleShot(0, mWindow.get(), [this] { mWindow->close(); });
    ASSERT_TRUE(waitForBoxes(5));
    // Index 3 is the first box after the three confirmations.
    EXPECT_EQ(mAnswerer.seen()[3].text, "Update in progress");
    EXPECT_EQ(mAnswerer.seen()[4].text, "Update successful");
    EXPECT_TRUE(otherBoxesAtOutcome.isEmpty()) << otherBoxesAtOutcome.join(", ").toStdString();
    EXPECT_TRUE(mWindow->isVisible()) << "closing was refused";
}

// Once a download has ended, whatever its outcome, the window shows what the table holds: after a
// failed one, no working firmware.
TEST_F(MainWindowUpdateTest, AfterAFailedDownloadTheTableIsReadAgain)
{
    openWindowWithTable();
    Kalder::DeviceDriver::Tabrix::Sim::Fault fault;
    fault.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BlankCheckFail;
    fault.letters = "u3";
    SimBus::instance().table("table")->addFault(fault);
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Firmware update failed");
    // After the failure the version label reads "none" while the serial stays 12345, so the table
    // is still shown and was not forgotten.
    EXPECT_EQ(label("fwLabel"), "none");
    EXPECT_EQ(label("snLabel"), "12345");
}

// A window that shows an old reading (another window has updated the table meanwhile) shows the
// version the update found, beside its refusal.
TEST_F(MainWindowUpdateTest, AnUpdateShowsTheVersionItFound)
{
    openWindowWithTable();
    {
        // A second window on the same simulated bus. Its boxes are answered by the same mAnswerer,
        // which watches every top-level widget.
        auto other = std::make_unique<MainWindow>();
        other->show();
        auto* otherSerial = other->findChild<QLabel*>("snLabel");
        ASSERT_TRUE(waitFor([&] { return otherSerial->text() == "12345"; }));
        answerAllConfirmations();
        QTest::mouseClick(other->findChild<QPushButton*>("mPushButtonUpdate"), Qt::LeftButton);
        ASSERT_TRUE(waitForBoxes(4));
        EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    }
    // This window's label still holds the version it read before the other window updated the
    // table.
    EXPECT_EQ(label("fwLabel"), "1.05") << "this window read the table before";

    // clear() only empties the list of boxes seen; the four answers queued before were all used by
    // the other window's update.
    mAnswerer.clear();
    answerAllConfirmations();
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "No update required");
    // The refusal brings the version that the update found, 1.07, into this window's label.
    EXPECT_EQ(label("fwLabel"), "1.07");
}

// After a firmware file is chosen, the file dialog has gone before the first box, the refusal of a
// file too large among them. (That the boxes then take the keyboard shows only in a real X server:
// the walkthrough presses Return and Escape in them.)
TEST_F(MainWindowUpdateTest, ChosenFileDialogClosesBeforeTheBoxes)
{
    QTemporaryDir folder;
    const QString good = folder.filePath("FW_TX_107.txf");
    const QString huge = folder.filePath("huge.txf");
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(builtInImage());
        QFile big(huge);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Two MiB is over the cap, so this file leads to the size refusal.
        ASSERT_TRUE(big.resize(2 * 1024 * 1024));
    }
    openWindowWithTable();
    QTest::mouseClick(widget("mImageLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    customCheckBox()->setChecked(true);

    QStringList dialogOnScreen;
    // Records the caption of any box that appears while a file dialog is still visible.
    mAnswerer.onBox = [&](QMessageBox& box) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(widget) != nullptr && widget->isVisible())
                dialogOnScreen << box.text();
    };
    // The oversized file comes first and the good one second, in the same window; each round
    // scripts its own answers: one Ok for the refusal and four for the full update.
    for (const QString& path : {huge, good}) {
        mAnswerer.clear();
        if (path == good)
            answerAllConfirmations();
        else
            mAnswerer.answer(QMessageBox::Ok);
        // The previous round's dialog deletes itself on close. Waiting until it has gone ensures
        // that findChild returns the new dialog.
        ASSERT_TRUE(waitFor([&] { return mWindow->findChild<QFileDialog*>() == nullptr; }));
        pressUpdate();
        auto* dialog = mWindow->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder.path());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        // The oversized file yields one box and the good file four: three confirmations plus the
        // outcome.
        ASSERT_TRUE(waitForBoxes(path == good ? 4 : 1));
    }
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    EXPECT_TRUE(dialogOnScreen.isEmpty()) << dialogOnScreen.join(", ").toStdString();
}
