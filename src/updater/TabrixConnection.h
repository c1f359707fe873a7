// One opened table for the length of one operation: opens the table's manager, flash data handle
// and firmware handle on first use and closes the table when destroyed. Never shared between threads.
#pragma once

#include <QString>

#include <memory>

namespace Kalder::DeviceDriver::Tabrix {
class VelaTableFlashDataHandle;
namespace Communication {
class VelaTableComManager;
}
namespace Firmware {
class TabrixFirmwareHandle;
}
} // namespace Kalder::DeviceDriver::Tabrix

class TabrixConnection {
public:
    explicit TabrixConnection(const QString& devicePath);
    ~TabrixConnection();
    TabrixConnection(const TabrixConnection&) = delete;
    TabrixConnection& operator=(const TabrixConnection&) = delete;

    /// The open table's manager; opens the table first if needed. Throws MessageException.
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager> manager();
    /// The firmware handle over the open table; opens the table first if needed. Throws MessageException.
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle> firmwareHandle();

    const QString& devicePath() const { return mDevicePath; }

private:
    void openIfNeeded();
    void open();

    QString mDevicePath;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager> mManager;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::VelaTableFlashDataHandle> mFlashData;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle> mFirmwareHandle;
};
