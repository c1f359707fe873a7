#include "notification/session/ReplayDeviceSource.h"

#include "notification/DeviceSourceRegistry.h"
#include "notification/USBNotification.h"
#include "usb/session/ReplayUsbDevice.h"

namespace Kalder::Utilities::USB {

std::vector<std::string> ReplayDeviceSource::devicePaths(int vendorId, int productId)
{
    std::vector<std::string> found;
    for (const std::string& path : Kalder::DeviceDriver::Tabrix::USB::ReplayUsbDevice::paths()) {
        int vendor = 0;
        int product = 0;
        if (USBNotification::parseVidPid(path, vendor, product) && vendor == vendorId && product == productId) {
            found.push_back(path);
        }
    }
    return found;
}

std::unique_ptr<DeviceSource::Subscription> ReplayDeviceSource::subscribe(ChangeListener /*listener*/)
{
    return std::make_unique<Subscription>();
}

ReplayDeviceSource::Registration::Registration() : mSource(std::make_shared<ReplayDeviceSource>())
{
    DeviceSourceRegistry::add(mSource);
}

ReplayDeviceSource::Registration::~Registration()
{
    DeviceSourceRegistry::remove(mSource);
}

} // namespace Kalder::Utilities::USB
