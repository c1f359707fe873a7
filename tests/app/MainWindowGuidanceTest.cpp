// What the window tells a technician beyond the outcome itself: why a failure happened (the detail,
// copyable in the box) and what restores a table left in its bootloader; a chosen file refused
// at once with the same reason as tabrix-fwupdate check; arrivals and departures in the log, the
// outcome naming its table; how to connect a table when none is there; where the keyboard is.
#include "WindowFixture.h"
#include "updater/core/FirmwareImageFile.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>

using Kalder::DeviceDriver::Tabrix::Sim::Fault;
using Kalder::DeviceDriver::Tabrix::Sim::FaultKind;

namespace {

const QString kRestoreFromMenu = "update it again from the Service menu: Service > Update Tabrix firmware.";
const QString kThenBuiltIn = "If that fails again, update it with the built-in firmware";

QByteArray builtInImage()
{
    QFile file(":/Resources/FW_Tx.txf");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

class MainWindowGuidanceTest : public WindowFixture {
protected:
    void answerAll(int boxes)
    {
        for (int i = 0; i < boxes; ++i)
            mAnswerer.answer(QMessageBox::Ok);
    }

    std::size_t framesReceived(const std::string& name)
    {
        return SimBus::instance().table(name)->receivedFrames().size();
    }

    /// Writes a chosen firmware file into the test's folder.
    QString chosenFile(const QString& name, const QByteArray& content)
    {
        const QString path = mFolder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QTemporaryDir mFolder;
};

// A failed download: the box keeps its caption and text and carries the detail among its details;
// when the table may be left in its bootloader, box and log say what restores it.
struct FailureCase {
    const char* name;
    std::uint16_t firmware;
    Fault fault;
    bool customFile;
    const char* caption;
    const char* detailPart; ///< part of the box's details; empty: none
    bool restore;           ///< the restoring advice is given
};

Fault faultOf(FaultKind kind, const char* letters, unsigned after = 0)
{
    Fault fault;
    fault.kind = kind;
    fault.letters = letters;
    fault.after = after;
    return fault;
}

class FailureGuidanceTest : public MainWindowGuidanceTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureGuidanceTest, BoxGivesTheDetailAndWhatRestoresTheTable)
{
    const FailureCase& c = GetParam();
    MainWindow& window = openWindowWithTable(instantTable(c.firmware, "1001"));
    SimBus::instance().table("table")->addFault(c.fault);
    answerAll(4);
    if (c.customFile)
        window.slotLaunchCustomFWUpdate(chosenFile("FW.txf", builtInImage()));
    else
        pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    const SeenBox& box = mAnswerer.seen().back();
    EXPECT_EQ(box.text, c.caption);
    if (*c.detailPart == '\0') {
        EXPECT_TRUE(box.detailedText.isEmpty()) << box.detailedText.toStdString();
    } else {
        EXPECT_TRUE(box.detailedText.contains(c.detailPart)) << box.detailedText.toStdString();
        EXPECT_TRUE(logLines().contains("[" + box.detailedText + "]")) << "the log keeps the detail as well";
    }
    EXPECT_EQ(box.informativeText.contains(kRestoreFromMenu), c.restore) << box.informativeText.toStdString();
    EXPECT_EQ(box.informativeText.contains(kThenBuiltIn), c.restore && c.customFile);
    EXPECT_EQ(log()->toPlainText().contains(kRestoreFromMenu), c.restore);
    if (c.restore) {
        EXPECT_TRUE(updateAction()->isEnabled() || label("snLabel") == "-")
            << "the menu entry the advice names is there to be used";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureGuidanceTest,
    testing::Values(FailureCase{"BlankCheckLeavesTheBootloader", 0x0105, faultOf(FaultKind::BlankCheckFail, "u3"),
                                false, "Firmware update failed", "Blankcheck failed in sector 4.", true},
                    FailureCase{"ChosenFileFailing", 0x0105, faultOf(FaultKind::BlankCheckFail, "u3"), true,
                                "Firmware update failed", "Blankcheck failed in sector 4.", true},
                    FailureCase{"UpToDateNeedsNothing", 0x0107, faultOf(FaultKind::NoAnswer, "zz"), false,
                                "No update required", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The pulled table's failure names the driver's reason in the details, whatever its words.
TEST_F(MainWindowGuidanceTest, PulledTableFailureCarriesTheDriversReason)
{
    openWindowWithTable(instantTable(0x0105, "1001"));
    SimBus::instance().table("table")->addFault(faultOf(FaultKind::Unplug, "u3", 3));
    answerAll(4);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    const SeenBox& box = mAnswerer.seen().back();
    EXPECT_EQ(box.text, "Firmware update failed");
    EXPECT_FALSE(box.detailedText.isEmpty()) << "the reason is in the box, not only the log";
    EXPECT_TRUE(logLines().contains("[" + box.detailedText + "]"));
    EXPECT_TRUE(box.informativeText.contains(kRestoreFromMenu)) << box.informativeText.toStdString();
}

// A chosen file is read and checked as soon as it is chosen: a file that tabrix-fwupdate check
// refuses is refused here with the same reason, before any question, and the table is not touched.
struct RefusedFileCase {
    const char* name;
    std::function<QByteArray()> content; ///< null: the file does not exist
    const char* textPart;                ///< part of the box's informative text
};

class RefusedFileTest : public MainWindowGuidanceTest, public testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedFileTest, RefusedAtOnceWithTheCheckReasonAndNothingAsked)
{
    const RefusedFileCase& c = GetParam();
    const QString path = c.content ? chosenFile("chosen.txf", c.content()) : mFolder.filePath("missing.txf");
    MainWindow& window = openWindowWithTable();
    const std::size_t framesBefore = framesReceived("table");
    updateButton()->setFocus();
    answerAll(1);
    window.slotLaunchCustomFWUpdate(path);

    ASSERT_EQ(mAnswerer.seen().size(), 1u) << "no confirmation was asked";
    const SeenBox& box = mAnswerer.seen().front();
    EXPECT_EQ(box.text, "Firmware update failed");
    EXPECT_TRUE(box.informativeText.contains(c.textPart)) << box.informativeText.toStdString();
    // The same reason as the command line's check, from the one reading and checking of a file.
    if (c.content) {
        try {
            namespace FirmwareImageFile = Kalder::Tabrix::FirmwareImageFile;
            FirmwareImageFile::check(FirmwareImageFile::read(path.toStdString()));
            ADD_FAILURE() << "the check accepts the file";
        } catch (const Kalder::Tabrix::FirmwareImageFile::Refused& refused) {
            if (refused.fault().kind == Kalder::Tabrix::FirmwareImageFile::Fault::Kind::Invalid) {
                EXPECT_TRUE(box.informativeText.contains(QString::fromStdString(refused.fault().reason)))
                    << box.informativeText.toStdString();
            }
            if (!refused.fault().place.empty()) {
                EXPECT_TRUE(box.detailedText.contains(QString::fromStdString(refused.fault().place)))
                    << box.detailedText.toStdString();
            }
        }
    }
    EXPECT_TRUE(box.detailedText.contains(QDir::toNativeSeparators(path))) << "the details name the file";
    EXPECT_EQ(framesReceived("table"), framesBefore) << "the table is not touched";
    EXPECT_TRUE(updateButton()->isVisible() && updateButton()->isEnabled());
    EXPECT_TRUE(updateAction()->isEnabled());
    EXPECT_EQ(mWindow->focusWidget(), updateButton()) << "the focus is where it was";
}

QByteArray cutImage()
{
    const QByteArray image = builtInImage();
    return image.left(image.size() / 2);
}

QByteArray garbage()
{
    return QByteArray(20000, 'x');
}

QByteArray overlapping()
{
    // Other bytes for the image's first address, before the image.
    return QByteArray(":048000000102030472\n") + builtInImage();
}

QByteArray outsideTheMap()
{
    // A data record at 0x1E000, past the last sector, before the image.
    return ":020000040001F9\n:04E000000102030412\n" + builtInImage();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    testing::Values(RefusedFileCase{"Missing", nullptr, "Firmware file not found."},
                    RefusedFileCase{"Garbage", garbage, "not a firmware the Tabrix can take"},
                    RefusedFileCase{"Cut", cutImage, "not a firmware the Tabrix can take"},
                    RefusedFileCase{"Overlapping", overlapping, "not a firmware the Tabrix can take"},
                    RefusedFileCase{"OutsideTheMap", outsideTheMap, "not a firmware the Tabrix can take"},
                    RefusedFileCase{"TooShort", [] { return QByteArray(":00000001FF\n"); }, "No valid firmware (12)"},
                    RefusedFileCase{"TooLarge", [] { return QByteArray(2 * 1024 * 1024, ' '); },
                                    "too large to be a Tabrix firmware"}),
    [](const auto& info) { return std::string(info.param.name); });

// The log tells which table came and went, and whose outcome it shows; an outcome box about one
// table goes when another is shown.
TEST_F(MainWindowGuidanceTest, LogNamesTablesAndTheirOutcome)
{
    openWindowWithTable(instantTable(0x0105, "1001"));
    EXPECT_TRUE(logLines().contains("Tabrix with serial number 1001 connected (firmware 1.05)."))
        << log()->toPlainText().toStdString();

    answerAll(3);
    mAnswerer.leaveOpen(); // the success box stays on screen while the tables change
    bool closedByTheWindow = false;
    mAnswerer.onBox = [&](QMessageBox& box) {
        if (box.text() != "Update successful")
            return;
        const QPointer<QMessageBox> watched(&box);
        unplug("table");
        plug("next", instantTable(0x0105, "1002"));
        // A window that never closed it would hold the test here: the box goes after a bound.
        QTimer::singleShot(kPatienceMs, [watched] {
            if (watched != nullptr)
                watched->done(QMessageBox::Ok);
        });
        QObject::connect(&box, &QDialog::finished,
                         [&closedByTheWindow, this] { closedByTheWindow = label("snLabel") == "1002"; });
    };
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Update successful");
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "1002"; }));
    EXPECT_TRUE(closedByTheWindow) << "the success box for table 1001 went when table 1002 was shown";
    const QStringList lines = logLines();
    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    EXPECT_GE(at("Successfully updated firmware. (Tabrix with serial number 1001)"), 0)
        << log()->toPlainText().toStdString();
    EXPECT_GT(at("Tabrix with serial number 1001 disconnected."),
              at("Successfully updated firmware. (Tabrix with serial number 1001)"));
    EXPECT_GT(at("Tabrix with serial number 1002 connected (firmware 1.05)."),
              at("Tabrix with serial number 1001 disconnected."));
}

TEST_F(MainWindowGuidanceTest, FailureLineNamesTheTable)
{
    openWindowWithTable(instantTable(0x0105, "1001"));
    SimBus::instance().table("table")->addFault(faultOf(FaultKind::BlankCheckFail, "u3"));
    answerAll(4);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_TRUE(logLines().contains("Firmware update failed (Tabrix with serial number 1001):"))
        << log()->toPlainText().toStdString();
}

// With no table the log says how to connect one; once a table is shown it says no more of it.
TEST_F(MainWindowGuidanceTest, WithoutATableTheLogSaysHowToConnectOne)
{
    openWindow();
    EXPECT_EQ(logLines().mid(logLines().size() - 2), connectHintLines());
    plug("table", instantTable(0x0105, "4711"));
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "4711"; }));
    unplug("table");
    ASSERT_TRUE(waitFor([&] { return label("snLabel") == "-"; }));
    EXPECT_EQ(log()->toPlainText().count(connectHintLines().front()), 1) << "said once";
}

// A focused button must stand out: a frame in the highlight colour all around it, which the
// unfocused button does not have.
TEST_F(MainWindowGuidanceTest, FocusedUpdateButtonIsPlainToSee)
{
    openWindowWithTable();
    QPushButton* button = updateButton();
    ASSERT_TRUE(button->isEnabled());
    const QColor highlight = button->palette().color(QPalette::Active, QPalette::Highlight);
    // The share of the ring one pixel inside the button's edge drawn in the highlight colour.
    const auto framed = [&](const QImage& image) {
        int ring = 0, lit = 0;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x) {
                if (x != 1 && y != 1 && x != image.width() - 2 && y != image.height() - 2)
                    continue;
                const QColor c = image.pixelColor(x, y);
                ++ring;
                lit += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green())
                                   + std::abs(c.blue() - highlight.blue())
                               < 60
                           ? 1
                           : 0;
            }
        return static_cast<double>(lit) / ring;
    };
    quitButton()->show();
    quitButton()->setFocus();
    QApplication::processEvents();
    const double unfocused = framed(button->grab().toImage());
    button->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(mWindow->focusWidget(), button);
    const double focused = framed(button->grab().toImage());
    EXPECT_GT(focused, 0.95) << "a closed frame when focused";
    EXPECT_LT(unfocused, 0.5) << "none without the focus";
}

// A cancelled question gives the focus back to the control that asked, so that Space presses Update
// again rather than nothing.
TEST_F(MainWindowGuidanceTest, CancelledQuestionGivesTheFocusBack)
{
    for (int cancelled = 0; cancelled < 3; ++cancelled) {
        SCOPED_TRACE(cancelled);
        if (mWindow == nullptr)
            openWindowWithTable();
        mAnswerer.clear();
        for (int i = 0; i < cancelled; ++i)
            mAnswerer.answer(QMessageBox::Ok);
        mAnswerer.answer(QMessageBox::Cancel);
        updateButton()->setFocus();
        QTest::keyClick(updateButton(), Qt::Key_Space);
        ASSERT_TRUE(waitForBoxes(static_cast<std::size_t>(cancelled) + 1));
        ASSERT_TRUE(waitFor([&] { return updateButton()->isEnabled(); }));
        EXPECT_EQ(mWindow->focusWidget(), updateButton());
    }
}
