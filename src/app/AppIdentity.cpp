#include "app/AppIdentity.h"

#include <QCoreApplication>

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
    constexpr int kMajor = 1;
    constexpr int kMinor = 0;
    constexpr int kRelease = 70;
    constexpr int kBuild = 4590;
    return QString::number(kMajor) + "." + QString::number(kMinor) + "." + QString::number(kRelease) + " Build ("
           + QString::number(kBuild) + ")";
}

QString BuiltInFirmwareVersion()
{
    constexpr int kMajor = 1;
    constexpr int kMinor = 7;
    return QString("%1.%2").arg(kMajor).arg(kMinor, 2, 10, QChar('0'));
}
