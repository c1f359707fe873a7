// The window under a German system locale: the catalogue that start-up loads translates the
// window, its menus, the boxes of the update flow with Qt's own buttons, and the messages of the
// update; what the device layers say stays English.
#include "WindowFixture.h"
#include "app/HistoryDialog.h"
#include "app/StartUp.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace Kalder::Tabrix;

using namespace Kalder::Tabrix::App;

namespace {

// Installs the application's German catalogue on top of WindowFixture, so every text the window
// looks up during a test goes through it.
class GermanWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // Asserting here stops the test before any window opens when the de_DE catalogue cannot be
        // loaded, instead of failing later on each English text.
        ASSERT_TRUE(StartUp::LoadTranslator(mTranslator, "de_DE"));
        QCoreApplication::installTranslator(&mTranslator);
    }
    void TearDown() override
    {
        // The fixture's teardown runs first, while the catalogue is still installed; removing it
        // afterwards, before the member is destroyed, leaves the application holding no pointer to
        // a dead translator.
        WindowFixture::TearDown();
        QCoreApplication::removeTranslator(&mTranslator);
    }

    // Owned by the fixture while QCoreApplication keeps only a pointer to it, which is why
    // TearDown removes it before the fixture dies.
    QTranslator mTranslator;
};

} // namespace

// A successful update of the simulated table, in which the four boxes of the flow, their buttons,
// the menus, the labels and the log line all appear in German.
TEST_F(GermanWindowTest, UpdateFlowInGerman)
{
    openWindowWithTable();
    EXPECT_EQ(updateButton()->text(), "Aktualisieren");
    EXPECT_EQ(label("TabrixSerialNumberLabel"), "Tabrix-Seriennummer:");
    EXPECT_EQ(label("TabrixFirmwareVersionLabel"), "Aktuelle Tabrix-Firmware-Version:");
    EXPECT_NE(menuAction(QString::fromUtf8("Tabrix-Firmware &aktualisieren")), nullptr);
    EXPECT_NE(menuAction(QString::fromUtf8("&Über")), nullptr);

    QStringList buttons;
    // Collects every button text of every box shown, so a button that Qt supplies, such as the
    // cancel one, can be checked for its German.
    mAnswerer.onBox = [&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            buttons << button->text();
    };
    // One Ok is queued for each of the four boxes awaited below.
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    // The boxes come while the update runs, so the test waits until all four have been shown.
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.texts(),
              (std::vector<QString>{
                  QString::fromUtf8("Alle Vela-Anwendungen schließen"),
                  QString::fromUtf8("Möchten Sie diesen Tabrix aktualisieren?"),
                  QString::fromUtf8("Trennen Sie das Instrument während der Aktualisierung nicht und schalten Sie den "
                                    "Computer nicht aus, denn eine nicht abgeschlossene Aktualisierung kann das "
                                    "Instrument unbrauchbar machen"),
                  "Aktualisierung erfolgreich"}));
    // The last box is the result, and its informative text is translated separately from its
    // title.
    EXPECT_EQ(mAnswerer.seen().back().informativeText, "Die Firmware wurde erfolgreich aktualisiert.");
    EXPECT_TRUE(buttons.contains("Abbrechen")) << buttons.join(", ").toStdString();
    EXPECT_TRUE(logLines().contains("Aktualisierung des Tabrix mit der Seriennummer 12345 beginnt"));
}

// A failing update: the window's own words are translated, while the device layer's detail, quoted
// in brackets in the log, stays English.
TEST_F(GermanWindowTest, TheDeviceLayersMessageStaysEnglish)
{
    openWindowWithTable();
    // The fault is handed to the simulated table as given; the test then looks for the blank-check
    // text that the failure produces.
    Kalder::DeviceDriver::Tabrix::Sim::Fault fault;
    fault.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BlankCheckFail;
    fault.letters = "u3";
    SimBus::instance().table("table")->addFault(fault);
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Firmware-Aktualisierung fehlgeschlagen");
    EXPECT_TRUE(logLines().contains("[Blankcheck failed in sector 4.]"));
    // After the failed blank check the firmware label reads the German word for none.
    EXPECT_EQ(label("fwLabel"), "keine") << "the table holds no working firmware";
}

TEST_F(GermanWindowTest, TheHistoryDialogInGerman)
{
    openWindowWithTable();
    // The menu entry is found by its German text, which also checks that entry's translation.
    QAction* history = menuAction("&Verlauf...");
    ASSERT_NE(history, nullptr);
    history->trigger();
    auto* dialog = mWindow->findChild<HistoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Aktualisierungsverlauf");
    auto* table = dialog->findChild<QTableWidget*>("HistoryTable");
    ASSERT_NE(table, nullptr);
    // Column 1 holds the serial number, the same column order the history dialog test relies on.
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Seriennummer");
    EXPECT_EQ(dialog->findChild<QPushButton*>("ExportCsvButton")->text(), "Als CSV exportieren...");
    dialog->reject();
}

// Qt's own catalogue is carried beside the application's: the standard dialogs the window opens
// (the recording's save dialog, its questions) speak German too.
class GermanWithQtTest : public GermanWindowTest {
protected:
    // Qt's catalogue is installed before the application's; Qt consults translators newest first,
    // so for a text both carry, the application's German wins.
    void SetUp() override
    {
        ASSERT_TRUE(StartUp::LoadQtTranslator(mQtTranslator, "de_DE"));
        QCoreApplication::installTranslator(&mQtTranslator);
        GermanWindowTest::SetUp();
    }
    void TearDown() override
    {
        // Removal runs in the reverse order of installation.
        GermanWindowTest::TearDown();
        QCoreApplication::removeTranslator(&mQtTranslator);
    }

    QTranslator mQtTranslator;
};

TEST_F(GermanWithQtTest, MenusAndStandardDialogsSpeakGerman)
{
    openWindowWithTable();
    QStringList menuTitles;
    for (QAction* menu : mWindow->menuBar()->actions())
        menuTitles << menu->text();
    // All three top-level menus must come translated, mnemonics included.
    EXPECT_EQ(menuTitles, (QStringList{"&Datei", "&Service", "&Hilfe"}));

    // The save dialog of a recording, as the Service menu opens it.
    QFileDialog dialog(mWindow.get());
    // Built directly instead of through the Service menu, so no recording is needed; AcceptSave
    // gives it the save button whose text is checked.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* button : buttons->buttons())
        texts << button->text().remove('&');
    EXPECT_TRUE(texts.contains("Speichern")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains("Abbrechen")) << texts.join(", ").toStdString();
    dialog.reject();
    // Its questions: a file that exists, a name that leads nowhere.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
              "%1 already exists.\nDo you want to replace it?");
    EXPECT_NE(QCoreApplication::translate("QFileDialog",
                                          "%1\nFile not found.\nPlease verify the correct file name was given."),
              "%1\nFile not found.\nPlease verify the correct file name was given.");
}

// A file too large to be firmware is refused with a single German box; a failed update's advice is
// then checked in German as well.
TEST_F(GermanWithQtTest, RefusedFileAndFailureAdviceInGerman)
{
    QTemporaryDir folder;
    const QString huge = folder.filePath("huge.txf");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize gives the file its 2 MiB without writing any bytes; its size is what the window
        // must refuse.
        ASSERT_TRUE(file.resize(2 * 1024 * 1024));
    }
    MainWindow& window = openWindowWithTable();
    mAnswerer.answer(QMessageBox::Ok);
    window.slotLaunchCustomFWUpdate(huge);
    // Exactly one box appears: the refusal comes before any box of the update flow.
    ASSERT_EQ(mAnswerer.seen().size(), 1u);
    EXPECT_EQ(mAnswerer.seen()[0].text, "Firmware-Aktualisierung fehlgeschlagen");
    EXPECT_TRUE(mAnswerer.seen()[0].informativeText.startsWith(QString::fromUtf8("Die Datei ist zu groß")))
        << mAnswerer.seen()[0].informativeText.toStdString();

    Kalder::DeviceDriver::Tabrix::Sim::Fault fault;
    fault.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BlankCheckFail;
    fault.letters = "u3";
    SimBus::instance().table("table")->addFault(fault);
    // Cleared so the four boxes of the second attempt are counted from zero.
    mAnswerer.clear();
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_TRUE(mAnswerer.seen().back().informativeText.contains(
        QString::fromUtf8("aktualisieren Sie ihn erneut über das Menü „Service“")))
        << mAnswerer.seen().back().informativeText.toStdString();
}

#ifdef TABRIX_LUPDATE
// Every text of the window and the update in the program's sources has its German in the catalogue
// the window loads: lupdate lists them, and each is asked of the loaded translator.
TEST_F(GermanWindowTest, EveryTextOfTheProgramHasItsGerman)
{
    QTemporaryDir folder;
    const QString listed = folder.filePath("listed.ts");
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // The alias makes lupdate collect TABRIX_TEXT the way it collects QT_TRANSLATE_NOOP, and
    // -locations none keeps source positions out of the listing, which this test never reads.
    lupdate.start(QStringLiteral(TABRIX_LUPDATE), {"-tr-function-alias", "QT_TRANSLATE_NOOP+=TABRIX_TEXT", "-locations",
                                                   "none", QStringLiteral(TABRIX_SOURCE_DIR "/src/app"),
                                                   QStringLiteral(TABRIX_SOURCE_DIR "/src/updater"), "-ts", listed});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    // When lupdate fails, its merged output is printed along with the exit code.
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    QFile file(listed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString context, source, comment;
    QStringList missing;
    int count = 0;
    // Walks the .ts XML: a context's name is remembered until the next one, each message start
    // clears the previous source and comment, and each message end asks the translator.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("message"))
            source.clear(), comment.clear();
        else if (xml.isStartElement() && xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("comment"))
            comment = xml.readElementText();
        else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            ++count;
            // The byte arrays are held in locals because translate takes raw pointers, which must
            // stay valid for the call.
            const QByteArray c = context.toUtf8(), s = source.toUtf8(), d = comment.toUtf8();
            // An empty result means the catalogue has no entry for that context, source and
            // disambiguation; a missing comment is passed as null instead of an empty string.
            if (mTranslator.translate(c.constData(), s.constData(), comment.isEmpty() ? nullptr : d.constData())
                    .isEmpty())
                missing << context + ": " + source;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // This guards against a vacuous pass: if lupdate listed nothing, missing would be empty as
    // well.
    EXPECT_GT(count, 50) << "lupdate found the program's texts";
    EXPECT_TRUE(missing.isEmpty()) << "without German:\n" << missing.join('\n').toStdString();
}
#endif
