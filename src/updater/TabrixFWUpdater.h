// The device-side half of the application: remembers the table the window shows and the firmware
// image for the next update, and reads a table, decides whether it may be updated and downloads
// the firmware with progress, each a thin Qt face over the update core (UpdateCore) whose messages
// it translates. Owned by the update controller; its operations run on the notifier's, the thread
// pool's and the update worker's threads (the controller serialises them).
#pragma once

#include "updater/TabrixVersionInfo.h"
#include "updater/core/UpdateCore.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class TabrixConnection;

class TabrixFWUpdater : public QObject {
    Q_OBJECT

public:
    /// Images of this size or smaller are refused before the table is touched.
    static constexpr qsizetype kMinimumImageSize =
        static_cast<qsizetype>(Kalder::Tabrix::UpdateCore::kMinimumImageSize);
    /// Firmware versions from 1.07 to 9.00 need no update.
    static constexpr std::uint32_t kFirstCurrentVersion = Kalder::Tabrix::UpdateCore::kFirstCurrentVersion;
    static constexpr std::uint32_t kLastCurrentVersion = Kalder::Tabrix::UpdateCore::kLastCurrentVersion;

    explicit TabrixFWUpdater(QObject* parent = nullptr);

    void SetDevicePath(const QString& path);
    QString DevicePath() const { return mDevicePath; }
    /// The image for the next update and the name of the file it was read from (empty for the
    /// built-in image), which the update's record names.
    void SetFirmwareImage(const QByteArray& image, const QString& fileName = QString());
    const QByteArray& FirmwareImage() const { return mFirmwareImage; }
    const QString& FirmwareFile() const { return mFirmwareFile; }
    std::uint16_t FirmwareVersionAfterUpdate() const { return mVersionAfterUpdate; }
    void SetFirmwareVersionAfterUpdate(std::uint16_t version) { mVersionAfterUpdate = version; }

    /// Opens the table if needed and reads its versions and serial number. Throws MessageException.
    static TabrixVersionInfo ReadVersionInfo(TabrixConnection& connection);
    /// Returns when the table may be updated; throws MessageException when not.
    static void CheckUpdateRequired(const TabrixVersionInfo& info);
    /// Throws MessageException "No valid firmware (%1)" for an image of kMinimumImageSize bytes or fewer.
    static void CheckImageSize(const QByteArray& image);
    /// Writes the firmware image into the table at the device path; true when complete.
    /// Throws MessageException (image too short, table cannot be opened) and lets the download's
    /// KalderException pass unchanged.
    bool DownloadFirmware();
    /// Emits ProgressEvent for a Sector report of the update core (other phases are not the
    /// download's); in the calling thread.
    void ReportProgress(const Kalder::Tabrix::UpdateCore::Progress& progress);

signals:
    void ProgressEvent(int xCurrentValue, int xTotalTime);

private:
    QString mDevicePath;
    std::atomic<std::uint16_t> mVersionAfterUpdate{0};
    QByteArray mFirmwareImage;
    QString mFirmwareFile;
};
