#include "TableDiscovery.h"

#include "usb/TableUsbIds.h"
#include "usb/UsbDeviceEnumeration.h"

#include <vector>

using namespace Kalder::DeviceDriver::Tabrix::USB;

namespace {
std::vector<std::function<QStringList()>>& sources()
{
    static std::vector<std::function<QStringList()>> list;
    return list;
}
} // namespace

void addTableSource(std::function<QStringList()> source)
{
    sources().push_back(std::move(source));
}

QStringList presentTables()
{
    QStringList paths;
    for (const std::string& path : findLibUsbDevicePaths(kTableVendorId, kTableProductId))
        paths << QString::fromStdString(path);
    for (const auto& source : sources())
        paths << source();
    return paths;
}
