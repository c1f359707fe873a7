// The application's identity: the names set on the application object, the product name shown to
// the user, the program's version and the version of the firmware it carries.
#pragma once

#include <QString>

class QCoreApplication;

namespace Kalder::Tabrix::App {

namespace AppIdentity {

constexpr const char* kOrganisationName = "Kalder";
constexpr const char* kOrganisationDomain = "kalder.example";
constexpr const char* kApplicationName = "Pyxo2FWUpdater";
constexpr const char* kProductName = "Tabrix Firmware Updater";
/// The years of the copyright line in the about box.
constexpr int kLaunchYear = 2005;
constexpr int kCurrentYear = 2014;

/// Sets the organisation name and domain and the application name on the application object.
void SetUp(QCoreApplication& application);

} // namespace AppIdentity

/// The program's version as the about box shows it: "1.0.70 Build (4590)".
QString ApplicationVersion();
/// The version of the built-in firmware image as the window shows versions: "1.07".
QString BuiltInFirmwareVersion();

} // namespace Kalder::Tabrix::App
