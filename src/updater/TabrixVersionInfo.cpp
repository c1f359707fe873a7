/*
 * Converts between the core's TableVersions and the window's struct, passing the serial number
 * through the local 8-bit encoding, and formats versions for display through VersionText.
 */
#include "updater/TabrixVersionInfo.h"

#include "utilities/VersionText.h"

#include <QCoreApplication>

using namespace Kalder::Tabrix;

TabrixVersionInfo TabrixVersionInfo::fromVersions(const TableVersions& versions)
{
    return {versions.bootloaderVersion, versions.firmwareVersion, versions.printVersion,
            QString::fromLocal8Bit(versions.serialNumber)};
}

TableVersions TabrixVersionInfo::versions() const
{
    return {bootloaderVersion, firmwareVersion, printVersion, serialNumber.toLocal8Bit().toStdString()};
}

QString TabrixVersionInfo::shownFirmwareVersion(std::uint32_t version)
{
    // A firmware version of 0 is shown as a translated "none", in the TabrixFWUpdater translation
    // context.
    if (version == 0)
        return QCoreApplication::translate("TabrixFWUpdater", "none", "firmware version of a table without firmware");
    return versionText(version);
}

QString TabrixVersionInfo::versionText(std::uint32_t version)
{
    return QString::fromStdString(Kalder::Utilities::VersionText::format(version));
}
