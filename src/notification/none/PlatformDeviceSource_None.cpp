/*
 * Builds with no backend have no platform source, so callers get null.
 */
#include "notification/PlatformDeviceSource.h"

namespace Kalder::Utilities::USB {

std::shared_ptr<DeviceSource> platformDeviceSource()
{
    return nullptr;
}

} // namespace Kalder::Utilities::USB
