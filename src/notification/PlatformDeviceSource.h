// The device source of the platform the program is built for, which DeviceSourceRegistry holds
// from the start: SetupAPI and device-change messages on Windows, the machine's USB buses through
// libusb where built with it. One implementation file per backend; the build adds one.
#pragma once

#include "notification/DeviceSource.h"

#include <memory>

namespace Kalder::Utilities::USB {

/// The one process-wide source of this build's platform; null when the build has none.
std::shared_ptr<DeviceSource> platformDeviceSource();

} // namespace Kalder::Utilities::USB
