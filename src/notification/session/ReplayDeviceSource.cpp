/*
 * Lists the replayed devices that carry the asked IDs. A subscription is a plain Subscription that
 * drops the listener and never calls it.
 */
#include "notification/session/ReplayDeviceSource.h"

#include "usb/DevicePath.h"
#include "usb/session/ReplayUsbDevice.h"

namespace Kalder::Utilities::USB {

std::vector<std::string> ReplayDeviceSource::devicePaths(int vendorId, int productId)
{
    using namespace Kalder::DeviceDriver::Tabrix::USB;
    return DevicePath::withIds(ReplayUsbDevice::paths(), vendorId, productId);
}

std::unique_ptr<DeviceSource::Subscription> ReplayDeviceSource::subscribe(ChangeListener /*listener*/)
{
    return std::make_unique<Subscription>();
}

} // namespace Kalder::Utilities::USB
