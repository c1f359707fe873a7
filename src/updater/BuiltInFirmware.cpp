/*
 * Reads the firmware resource whole; it returns an empty array when the resource cannot be opened.
 */
#include "updater/BuiltInFirmware.h"

#include <QFile>

namespace BuiltInFirmware {

QByteArray image()
{
    QFile file(QString::fromLatin1(kResourcePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace BuiltInFirmware
