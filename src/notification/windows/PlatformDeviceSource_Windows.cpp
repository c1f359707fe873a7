/*
 * In Windows builds, one DeviceSource_Windows over the system SetupAPI is made on the first call
 * and shared by every caller after it.
 */
#include "notification/PlatformDeviceSource.h"

#include "notification/windows/DeviceSource_Windows.h"

namespace Kalder::Utilities::USB {

std::shared_ptr<DeviceSource> platformDeviceSource()
{
    static const std::shared_ptr<DeviceSource> source = std::make_shared<DeviceSource_Windows>();
    return source;
}

} // namespace Kalder::Utilities::USB
