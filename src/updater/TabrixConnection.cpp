/*
 * Wraps the update core's TableConnection for a Qt device path: it passes on the table's manager
 * and firmware handle, and rethrows each UpdateError as a MessageException with the same message.
 */
#include "updater/TabrixConnection.h"

#include "updater/MessageException.h"
#include "updater/core/UpdateMessage.h"

using namespace Kalder::Tabrix;

using namespace Kalder::DeviceDriver::Tabrix;

TabrixConnection::TabrixConnection(const QString& devicePath)
    : mDevicePath(devicePath), mTable(devicePath.toLocal8Bit().toStdString())
{
}

std::shared_ptr<Communication::VelaTableComManager> TabrixConnection::manager()
{
    try {
        return mTable.manager();
    } catch (const UpdateError& e) {
        // Only UpdateError is translated; any other exception passes through unchanged.
        throw MessageException(e.message());
    }
}

std::shared_ptr<Firmware::TabrixFirmwareHandle> TabrixConnection::firmwareHandle()
{
    try {
        return mTable.firmwareHandle();
    } catch (const UpdateError& e) {
        throw MessageException(e.message());
    }
}
