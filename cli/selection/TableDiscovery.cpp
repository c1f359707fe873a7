/*
 * Lists the device paths currently present whose USB vendor and product IDs are those of the
 * tables.
 */
#include "selection/TableDiscovery.h"

#include "notification/USBNotification.h"
#include "usb/TableUsbIds.h"

namespace Kalder::Tabrix::Cli {

using namespace Kalder::DeviceDriver::Tabrix::USB;

std::vector<std::string> presentTables()
{
    return Kalder::Utilities::USB::USBNotification::findDevicePaths(kTableVendorId, kTableProductId);
}

} // namespace Kalder::Tabrix::Cli
