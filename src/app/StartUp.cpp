#include "app/StartUp.h"

#include "app/MainWindow.h"
#include "app/MessageBox.h"
#include "app/QuitSignals.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

#include <exception>
#include <memory>

namespace Kalder::Tabrix::App {

namespace StartUp {

namespace {
// Shown even when nothing else works, so deliberately not translated.
const char* const kTerminatedText = "Application unexpectly terminated";
const char* const kUnknownErrorText = "Unkown Error occured";
} // namespace

bool LoadTranslator(QTranslator& translator, const QString& localeName)
{
    return translator.load(QString::fromLatin1(kCatalogueBaseName) + localeName,
                           QString::fromLatin1(kTranslationDirectory));
}

bool LoadQtTranslator(QTranslator& translator, const QString& localeName)
{
    return translator.load(QString::fromLatin1(kQtCatalogueBaseName) + localeName,
                           QString::fromLatin1(kTranslationDirectory));
}

int RunGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        ShowWarning(nullptr, QString::fromLatin1(kTerminatedText), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowWarning(nullptr, QString::fromLatin1(kTerminatedText), QString::fromLatin1(kUnknownErrorText));
    }
    return 1;
}

int RunApplication(QApplication& application)
{
    return RunGuarded([&application] {
        QApplication::setWindowIcon(QIcon(QString::fromLatin1(MessageIcons::kApplication)));
        // Qt's catalogue first: the one installed last is asked first, so the application's own
        // words for Qt's texts, where it has any, win.
        auto qtTranslator = std::make_unique<QTranslator>();
        if (LoadQtTranslator(*qtTranslator, QLocale::system().name()))
            QApplication::installTranslator(qtTranslator.get());
        auto translator = std::make_unique<QTranslator>();
        if (LoadTranslator(*translator, QLocale::system().name()))
            QApplication::installTranslator(translator.get());

        // Declared after the translator, so that it goes first on the way out.
        MainWindow window;
        window.show();
        // A signal to end the program goes through the window, which does not end an update
        // half-way.
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::Received, &window, &MainWindow::slotQuitRequested);
        QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
        return QApplication::exec();
    });
}

} // namespace StartUp

} // namespace Kalder::Tabrix::App
