/*
 * Provides the updater's checks and download as thin calls into UpdateCore, rethrowing each
 * UpdateError as a MessageException with the same message. DownloadFirmware reads the device path
 * and image that were set beforehand. The version after update goes back to 0 whenever the path
 * changes or a download starts.
 */
#include "updater/TabrixFWUpdater.h"

#include "firmware/CheckedFirmware.h"
#include "updater/MessageException.h"
#include "updater/TabrixConnection.h"

using namespace Kalder::Tabrix;

using Kalder::DeviceDriver::Tabrix::Firmware::CheckedFirmware;

TabrixFWUpdater::TabrixFWUpdater(QObject* parent) : QObject(parent) {}

void TabrixFWUpdater::SetDevicePath(const QString& path)
{
    mDevicePath = path;
    // A new or cleared table has not been updated yet, so the version recorded after the last
    // update is reset.
    mVersionAfterUpdate = 0;
}

void TabrixFWUpdater::SetFirmwareImage(const QByteArray& image, const QString& fileName)
{
    // Makes a deep copy of the bytes, so later changes to the caller's buffer do not reach the
    // stored image.
    mFirmwareImage = QByteArray(image.constData(), image.size());
    mFirmwareFile = fileName;
}

TabrixVersionInfo TabrixFWUpdater::ReadVersionInfo(TabrixConnection& connection)
{
    try {
        return TabrixVersionInfo::fromVersions(UpdateCore::readVersions(connection.table()));
    } catch (const UpdateError& e) {
        throw MessageException(e.message());
    }
}

void TabrixFWUpdater::CheckUpdateRequired(const TabrixVersionInfo& info)
{
    try {
        UpdateCore::requireUpdate(info.versions());
    } catch (const UpdateError& e) {
        throw MessageException(e.message());
    }
}

void TabrixFWUpdater::CheckImageSize(const QByteArray& image)
{
    try {
        UpdateCore::checkImageSize(static_cast<std::size_t>(image.size()));
    } catch (const UpdateError& e) {
        throw MessageException(e.message());
    }
}

bool TabrixFWUpdater::DownloadFirmware()
{
    // Zeroed before anything can fail, so a download that throws leaves the table counted as not
    // updated.
    mVersionAfterUpdate = 0;
    try {
        UpdateCore::checkImageSize(static_cast<std::size_t>(mFirmwareImage.size()));
        UpdateCore::download(
            mDevicePath.toLocal8Bit().toStdString(),
            [this] { return std::make_shared<const CheckedFirmware>(mFirmwareImage.toStdString()); },
            [this](const UpdateCore::Progress& progress) { ReportProgress(progress); });
    } catch (const UpdateError& e) {
        throw MessageException(e.message());
    }
    return true;
}

void TabrixFWUpdater::ReportProgress(const UpdateCore::Progress& progress)
{
    // Only sector reports reach ProgressEvent; remaining and total are narrowed to int.
    if (progress.phase == UpdateCore::Progress::Phase::Sector)
        emit ProgressEvent(static_cast<int>(progress.remaining), static_cast<int>(progress.total));
}
