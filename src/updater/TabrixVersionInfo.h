// A table's versions and serial number as read on arrival and before an update.
// Versions are 16-bit: high byte major, low byte minor, shown as "1.07".
#pragma once

#include <QString>

#include <cstdint>

struct TabrixVersionInfo {
    std::uint32_t bootloaderVersion = 0;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t printVersion = 0;
    QString serialNumber;

    /// "%1.%2": major in decimal, minor in decimal two digits wide (0x0107 gives 1.07).
    static QString versionText(std::uint32_t version);

    QString bootloaderVersionText() const { return versionText(bootloaderVersion); }
    QString firmwareVersionText() const { return versionText(firmwareVersion); }
    QString printVersionText() const { return QString::number(printVersion); }
};
