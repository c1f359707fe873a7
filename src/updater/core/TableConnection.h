// One opened table for the length of one operation of the update core: opens the table's manager,
// flash data handle and firmware handle on first use and closes the table when destroyed. Never
// shared between threads. The window's TabrixConnection is this with a Qt face.
#pragma once

#include <memory>
#include <string>

namespace Kalder::DeviceDriver::Tabrix {
class VelaTableFlashDataHandle;
namespace Communication {
class VelaTableComManager;
}
namespace Firmware {
class TabrixFirmwareHandle;
}
} // namespace Kalder::DeviceDriver::Tabrix

namespace Kalder::Tabrix {

class TableConnection {
public:
    /// The path in 8-bit text; nothing is opened yet.
    explicit TableConnection(std::string devicePath);
    ~TableConnection();
    TableConnection(const TableConnection&) = delete;
    TableConnection& operator=(const TableConnection&) = delete;

    /// The open table's manager; opens the table first if needed. Throws UpdateError (NoTable,
    /// InUse, Disconnected).
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager> manager();
    /// The firmware handle over the open table; opens the table first if needed. Throws UpdateError.
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle> firmwareHandle();

    const std::string& devicePath() const { return mDevicePath; }

private:
    void openIfNeeded();
    void open();

    std::string mDevicePath;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Communication::VelaTableComManager> mManager;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::VelaTableFlashDataHandle> mFlashData;
    std::shared_ptr<Kalder::DeviceDriver::Tabrix::Firmware::TabrixFirmwareHandle> mFirmwareHandle;
};

} // namespace Kalder::Tabrix
