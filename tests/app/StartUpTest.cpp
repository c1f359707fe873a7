// Start-up: the application's identity, the embedded resources, the translator, the guard
// around the window, and a whole run of the event loop ended by closing the window.
#include "app/StartUp.h"
#include "MessageBoxAnswerer.h"
#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "updater/core/MessageCatalogue.h"
#include "updater/core/ProgramVersion.h"
#include "updater/core/VersionLine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>

#include <stdexcept>

using namespace Kalder::Tabrix;

using namespace Kalder::Tabrix::App;

TEST(AppIdentity, VersionsAndNames)
{
    EXPECT_EQ(ApplicationVersion(), "1.0.70 Build (4590)");
    EXPECT_EQ(BuiltInFirmwareVersion(), "1.07");
    AppIdentity::SetUp(*QCoreApplication::instance());
    EXPECT_EQ(QCoreApplication::organizationName(), "Kalder");
    EXPECT_EQ(QCoreApplication::applicationName(), "Pyxo2FWUpdater");
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
}

// One version everywhere: the about box's "1.0.70 Build (4590)" is the version that --version, the
// recordings and the package carry, in its dotted form.
TEST(AppIdentity, TheAboutBoxShowsTheProgramsOneVersion)
{
    EXPECT_STREQ(ProgramVersion::kText, "1.0.70.4590");
    EXPECT_EQ(VersionLine("tabrix-updater"), "tabrix-updater 1.0.70.4590 (built-in firmware 1.07)");
    AppIdentity::SetUp(*QCoreApplication::instance());
    EXPECT_EQ(QCoreApplication::applicationVersion(), ApplicationVersion());
}

TEST(Resources, PicturesHaveTheirSizesAndTransparency)
{
    struct Case {
        const char* path;
        int side;
    };
    for (const Case& c : {Case{":/Resources/TabrixFWUpdater.png", 256}, Case{":/Resources/FWIconPass.png", 26},
                          Case{":/Resources/FWIconFail.png", 26}, Case{":/Resources/FWIconWarning.png", 26}}) {
        SCOPED_TRACE(c.path);
        const QImage image(c.path);
        EXPECT_EQ(image.size(), QSize(c.side, c.side));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent corner";
    }
}

TEST(Resources, BuiltInFirmwareIsIntelHexText)
{
    QFile file(":/Resources/FW_Tx.txf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_GT(text.size(), 200000);
    EXPECT_TRUE(text.startsWith(':'));
}

// The catalogue for the system locale is found, and the German one holds the application's own
// texts beside the library's: the window, its menus, the boxes of the update flow and the
// messages of the controller and the update; the device layers' messages stay English.
TEST(Translator, TheSystemLocaleFindsItsCatalogue)
{
    struct Case {
        const char* locale;
        bool found;
        const char* update; ///< the Update button's text through the catalogue
    };
    for (const Case& c :
         {Case{"de_DE", true, "Aktualisieren"}, Case{"de_AT", true, "Aktualisieren"}, Case{"de", true, "Aktualisieren"},
          Case{"en_US", true, ""}, Case{"fr_FR", false, ""}, Case{"C", false, ""}}) {
        QTranslator translator;
        EXPECT_EQ(StartUp::LoadTranslator(translator, QString::fromLatin1(c.locale)), c.found) << c.locale;
        EXPECT_EQ(translator.translate("MainWindow", "Update"), QString::fromUtf8(c.update)) << c.locale;
    }
}

TEST(Translator, CataloguesInTheResources)
{
    QTranslator german;
    ASSERT_TRUE(german.load("TabrixFWUpdater_de", StartUp::kTranslationDirectory));
    EXPECT_EQ(german.language(), "de_DE");
    EXPECT_EQ(german.translate("QPlatformTheme", "Cancel"), "Abbrechen");
    EXPECT_EQ(german.translate("MainWindow", "Do you want to update this Tabrix?", "MsgBox1 title"),
              QString::fromUtf8("Möchten Sie diesen Tabrix aktualisieren?"));
    EXPECT_EQ(german.translate("UpdaterController", "Update in progress"), QString::fromUtf8("Aktualisierung läuft"));
    EXPECT_EQ(german.translate("UpdaterThread", "<br>Start update Tabrix with serial number %1", "%1 is Serial number"),
              "<br>Aktualisierung des Tabrix mit der Seriennummer %1 beginnt");
    EXPECT_EQ(german.translate("TabrixFWUpdater", "No update required"), "Keine Aktualisierung erforderlich");
    EXPECT_EQ(german.translate("QObject", "Tabrix disconnected"), "Tabrix getrennt");

    QTranslator english;
    ASSERT_TRUE(english.load("TabrixFWUpdater_en", StartUp::kTranslationDirectory));
    EXPECT_TRUE(english.isEmpty());
}

// Every message of the update core has its German in its own context, with the same markers: a
// text missing there shows in English in a German window, and a lost marker drops its value.
TEST(Translator, EveryCoreMessageHasItsGerman)
{
    QTranslator german;
    ASSERT_TRUE(german.load("TabrixFWUpdater_de", StartUp::kTranslationDirectory));
    const auto markers = [](const QString& text) {
        QStringList found;
        for (const QRegularExpressionMatch& match : QRegularExpression("%[1-9]").globalMatch(text))
            found << match.captured();
        found.sort();
        return found.join(' ').toStdString();
    };
    ASSERT_EQ(MessageCatalogue::all().size(), 7U);
    for (const MessageText* entry : MessageCatalogue::all()) {
        EXPECT_NE(*entry->text, '\0') << entry->caption;
        for (const char* source : {entry->caption, entry->text}) {
            if (*source == '\0')
                continue;
            const QString translated = german.translate(entry->context, source);
            EXPECT_FALSE(translated.isEmpty()) << entry->context << ": " << source;
            EXPECT_EQ(markers(translated), markers(QString::fromUtf8(source))) << entry->context << ": " << source;
        }
    }
}

// Every text of the German catalogue is translated (lupdate adds a new text unfinished): a text
// added to the program without its German would show in English in the middle of a German window.
TEST(Translator, GermanCatalogueHasNoUnfinishedText)
{
    // The tests run in their source folder.
    QFile file(QStringLiteral("../../src/resources/translations/TabrixFWUpdater_de.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains("type=\"unfinished\"")) << "an unfinished translation";
    EXPECT_FALSE(text.contains("<translation></translation>")) << "an empty translation";
    EXPECT_FALSE(text.contains("type=\"vanished\"") || text.contains("type=\"obsolete\"")) << "a text the program lost";
}

struct GuardCase {
    const char* name;
    std::function<int()> body;
    int exitCode;
    const char* informativeText; ///< nullptr: no box
};

class GuardedStartTest : public testing::TestWithParam<GuardCase> {};

TEST_P(GuardedStartTest, EscapingExceptionsEndInAWarningAndExitCodeOne)
{
    MessageBoxAnswerer answerer({QMessageBox::Ok});
    EXPECT_EQ(StartUp::RunGuarded(GetParam().body), GetParam().exitCode);
    if (GetParam().informativeText == nullptr) {
        EXPECT_TRUE(answerer.seen().empty());
        return;
    }
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, "Application unexpectly terminated");
    EXPECT_EQ(answerer.seen()[0].informativeText, QString::fromUtf8(GetParam().informativeText));
    EXPECT_EQ(answerer.seen()[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(answerer.seen()[0].parent, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, GuardedStartTest,
                         testing::Values(GuardCase{"Normal", [] { return 7; }, 7, nullptr},
                                         GuardCase{"StdException",
                                                   []() -> int { throw std::runtime_error("window broke"); }, 1,
                                                   "window broke"},
                                         GuardCase{"OtherThrow", []() -> int { throw 42; }, 1, "Unkown Error occured"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpRun, ClosingTheWindowEndsTheEventLoopWithCodeZero)
{
    MainWindow* shown = nullptr;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<MainWindow*>(widget); window != nullptr && window->isVisible())
                shown = window;
        if (shown != nullptr)
            shown->close();
    });
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(StartUp::RunApplication(*application), 0);
    EXPECT_NE(shown, nullptr) << "the window was shown";
}
