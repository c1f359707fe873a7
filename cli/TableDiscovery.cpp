/*
 * Enumerates the device paths of USB devices matching the table's vendor and product ids, as Qt
 * strings.
 */
#include "TableDiscovery.h"

#include "notification/USBNotification.h"
#include "usb/TableUsbIds.h"

using namespace Kalder::DeviceDriver::Tabrix::USB;

QStringList presentTables()
{
    QStringList paths;
    for (const std::string& path :
         Kalder::Utilities::USB::USBNotification::findDevicePaths(kTableVendorId, kTableProductId))
        paths << QString::fromStdString(path);
    return paths;
}
