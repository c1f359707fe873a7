// One opened table for the length of one operation of the window's updater: the update core's
// TableConnection with the window's path type and its failures as MessageException. Never shared
// between threads.
#pragma once

#include "updater/core/TableConnection.h"

#include <QString>

#include <memory>

class TabrixConnection {
public:
    explicit TabrixConnection(const QString& devicePath);

    /// The open table's manager; opens the table first if needed. Throws MessageException.
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager> manager();
    /// The firmware handle over the open table; opens the table first if needed. Throws MessageException.
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle> firmwareHandle();

    const QString& devicePath() const { return mDevicePath; }
    /// The connection as the update core takes it.
    Kalder::Tabrix::TableConnection& table() { return mTable; }

private:
    QString mDevicePath;
    Kalder::Tabrix::TableConnection mTable;
};
