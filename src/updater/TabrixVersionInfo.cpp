#include "updater/TabrixVersionInfo.h"

QString TabrixVersionInfo::versionText(std::uint32_t version)
{
    const std::uint16_t value = static_cast<std::uint16_t>(version);
    return QStringLiteral("%1.%2").arg(value >> 8).arg(value & 0xFF, 2, 10, QLatin1Char('0'));
}
