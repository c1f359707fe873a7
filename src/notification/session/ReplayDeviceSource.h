// The replayed tables (ReplayUsbDevice) as a device source of plug-and-play enumeration, so that a
// program replaying a recording finds the replay as it would find the table. Replays are plugged
// before a program looks and stay, so the source reports no arrivals or removals.
// Whoever plugs replays into a program adds one (Registration) and owns it.
#pragma once

#include "notification/DeviceSource.h"
#include "notification/DeviceSourceRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

class ReplayDeviceSource : public DeviceSource {
public:
    std::vector<std::string> devicePaths(int vendorId, int productId) override;
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override;

    /// A source added to DeviceSourceRegistry for the life of the object.
    using Registration = DeviceSourceRegistry::RegistrationOf<ReplayDeviceSource>;
};

} // namespace Kalder::Utilities::USB
