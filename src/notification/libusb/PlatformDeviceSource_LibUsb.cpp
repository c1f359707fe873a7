/*
 * In libusb builds, one LibUsbDeviceSource is made on the first call and shared by every caller
 * after it.
 */
#include "notification/PlatformDeviceSource.h"

#include "notification/libusb/LibUsbDeviceSource.h"

namespace Kalder::Utilities::USB {

std::shared_ptr<DeviceSource> platformDeviceSource()
{
    static const std::shared_ptr<DeviceSource> source = std::make_shared<LibUsbDeviceSource>();
    return source;
}

} // namespace Kalder::Utilities::USB
