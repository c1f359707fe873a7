// The program's start-up after the application object exists: the translator, the main window
// and the event loop, inside a guard that turns an escaping exception into a warning box.
#pragma once

#include <QString>

#include <functional>

class QApplication;
class QTranslator;

namespace Kalder::Tabrix::App {

namespace StartUp {

constexpr const char* kTranslationDirectory = ":/Resources/Translations";
/// The catalogues are named after the program: TabrixFWUpdater_de.qm, TabrixFWUpdater_en.qm.
constexpr const char* kCatalogueBaseName = "TabrixFWUpdater_";
/// Qt's own catalogues, in the same folder: qtbase_de.qm.
constexpr const char* kQtCatalogueBaseName = "qtbase_";

/// Loads the catalogue for the locale (e.g. "de_DE", which finds TabrixFWUpdater_de) into the
/// translator; true when one was found.
bool LoadTranslator(QTranslator& translator, const QString& localeName);
/// Qt's own catalogue for the locale (qtbase_de for "de_DE": the standard dialogs and their
/// questions), carried beside the application's; true when one was found.
bool LoadQtTranslator(QTranslator& translator, const QString& localeName);

/// Runs body and returns its result; an exception escaping it is shown in a warning box without
/// parent, and 1 is returned.
int RunGuarded(const std::function<int()>& body);

/// Translator, main window, event loop (inside RunGuarded); returns the exit code.
int RunApplication(QApplication& application);

} // namespace StartUp

} // namespace Kalder::Tabrix::App
