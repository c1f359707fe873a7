#include "updater/TabrixVersionInfo.h"

#include "utilities/VersionText.h"

TabrixVersionInfo TabrixVersionInfo::fromVersions(const TableVersions& versions)
{
    return {versions.bootloaderVersion, versions.firmwareVersion, versions.printVersion,
            QString::fromLocal8Bit(versions.serialNumber)};
}

TableVersions TabrixVersionInfo::versions() const
{
    return {bootloaderVersion, firmwareVersion, printVersion, serialNumber.toLocal8Bit().toStdString()};
}

QString TabrixVersionInfo::versionText(std::uint32_t version)
{
    return QString::fromStdString(Kalder::Utilities::VersionText::format(version));
}
