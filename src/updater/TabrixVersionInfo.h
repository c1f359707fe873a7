// A table's versions and serial number as the window shows them: the update core's TableVersions
// with Qt strings. Versions are 16-bit: high byte major, low byte minor, shown as "1.07".
#pragma once

#include "updater/core/TableVersions.h"

#include <QString>

#include <cstdint>

struct TabrixVersionInfo {
    std::uint32_t bootloaderVersion = 0;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t printVersion = 0;
    QString serialNumber;

    static TabrixVersionInfo fromVersions(const Kalder::Tabrix::TableVersions& versions);
    Kalder::Tabrix::TableVersions versions() const;

    /// "%1.%2": major in decimal, minor in decimal two digits wide (0x0107 gives 1.07).
    static QString versionText(std::uint32_t version);
    /// The firmware version as the window shows it: the version text, or "none" (translated) for
    /// 0, what a table that holds only its bootloader reports.
    static QString shownFirmwareVersion(std::uint32_t version);

    QString bootloaderVersionText() const { return versionText(bootloaderVersion); }
    QString firmwareVersionText() const { return versionText(firmwareVersion); }
    QString printVersionText() const { return QString::number(printVersion); }
};
