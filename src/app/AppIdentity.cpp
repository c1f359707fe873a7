/*
 * Sets the Qt application's organisation, domain, name and version, and formats the program's
 * version and the built-in firmware's version for display.
 */
#include "app/AppIdentity.h"

#include "updater/core/ProgramVersion.h"

#include <QCoreApplication>

namespace Kalder::Tabrix::App {

namespace AppIdentity {

void SetUp(QCoreApplication& application)
{
    application.setOrganizationName(QString::fromLatin1(kOrganisationName));
    application.setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    application.setApplicationName(QString::fromLatin1(kApplicationName));
    application.setApplicationVersion(ApplicationVersion());
}

} // namespace AppIdentity

QString ApplicationVersion()
{
    // The program's one version (ProgramVersion, "1.0.70.4590") in the about box's form.
    return QString::number(ProgramVersion::kMajor) + "." + QString::number(ProgramVersion::kMinor) + "."
           + QString::number(ProgramVersion::kRelease) + " Build (" + QString::number(ProgramVersion::kBuild) + ")";
}

QString BuiltInFirmwareVersion()
{
    constexpr int kMajor = 1;
    constexpr int kMinor = 7;
    // The minor number is padded to two digits, so a minor of 7 gives "1.07" and a minor of 12
    // gives "1.12".
    return QString("%1.%2").arg(kMajor).arg(kMinor, 2, 10, QChar('0'));
}

} // namespace Kalder::Tabrix::App
