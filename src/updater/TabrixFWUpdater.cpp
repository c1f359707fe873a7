#include "updater/TabrixFWUpdater.h"

#include "communication/VelaTableComInfo.h"
#include "communication/VelaTableComManager.h"
#include "firmware/TabrixFirmwareHandle.h"
#include "updater/MessageException.h"
#include "updater/TabrixConnection.h"

#include <QCoreApplication>

using namespace Kalder::DeviceDriver::Tabrix;

TabrixFWUpdater::TabrixFWUpdater(QObject* parent) : QObject(parent)
{
}

void TabrixFWUpdater::SetDevicePath(const QString& path)
{
    mDevicePath = path;
    mVersionAfterUpdate = 0;
}

void TabrixFWUpdater::SetFirmwareImage(const QByteArray& image)
{
    mFirmwareImage = QByteArray(image.constData(), image.size());
}

TabrixVersionInfo TabrixFWUpdater::ReadVersionInfo(TabrixConnection& connection)
{
    TabrixVersionInfo info;
    const auto manager = connection.manager();
    try {
        unsigned int bootloader = 0;
        unsigned int firmware = 0;
        unsigned int print = 0;
        manager->getInfo()->getVersions(bootloader, firmware, print);
        info.bootloaderVersion = bootloader;
        info.firmwareVersion = firmware;
        info.printVersion = print;
        info.serialNumber = QString::fromLocal8Bit(manager->serialNumber());
    } catch (const Kalder::Utilities::KalderException& e) {
        throw MessageException(
            QCoreApplication::translate("QObject", "Can't get Firmware version"),
            QCoreApplication::translate("QObject", "Please disconnect and reconnect the Tabrix and try it again."), e);
    }
    return info;
}

void TabrixFWUpdater::CheckUpdateRequired(const TabrixVersionInfo& info)
{
    if (info.firmwareVersion >= kFirstCurrentVersion && info.firmwareVersion <= kLastCurrentVersion)
        throw MessageException(tr("No update required"), tr("This Tabrix is already up to date."));

    // The serial number must be a non-zero decimal number of 32 bits (unsigned long is wider here).
    bool converted = false;
    if (info.serialNumber.toUInt(&converted, 10) != 0 && converted)
        return;

    throw MessageException(
        QCoreApplication::translate("QObject", "Tabrix not supported"),
        QCoreApplication::translate("QObject", "The updater does not support this Tabrix. It has an "
                                               "unsupported Serial Number.\n\nSerialnumber: %1\nBootloader "
                                               "Version: %2\nFirmware Version: %3\nPrint Version: %4")
            .arg(info.serialNumber, info.bootloaderVersionText(), info.firmwareVersionText(), info.printVersionText()));
}

void TabrixFWUpdater::CheckImageSize(const QByteArray& image)
{
    if (image.size() <= kMinimumImageSize)
        throw MessageException(QString(), tr("No valid firmware (%1)").arg(image.size()));
}

bool TabrixFWUpdater::DownloadFirmware()
{
    mVersionAfterUpdate = 0;
    CheckImageSize(mFirmwareImage);

    TabrixConnection connection(mDevicePath);
    const auto handle = connection.firmwareHandle();
    handle->loadFirmware(mFirmwareImage.toStdString());
    const std::uint32_t total = handle->estimatedTime();
    handle->enterBootloader();
    for (std::uint16_t sector = 0; sector < handle->sectorCount(); ++sector) {
        emit ProgressEvent(static_cast<int>(handle->estimatedTime()), static_cast<int>(total));
        handle->downloadSector(sector);
    }
    handle->finishDownload();
    return true;
}
