// The virtual bus as a device source of plug-and-play notification: added to DeviceSourceRegistry, it
// makes simulated tables arrive, leave and be found at start-up exactly as tables on a real bus.
// Whoever plugs simulated tables into a program (tests, a --simulate start) adds one and owns it.
#pragma once

#include "notification/DeviceSource.h"
#include "notification/DeviceSourceRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class SimBusDeviceSource : public Kalder::Utilities::USB::DeviceSource {
public:
    std::vector<std::string> devicePaths(int vendorId, int productId) override;
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override;

    /// A source added to DeviceSourceRegistry for the life of the object; removed again when it goes.
    using Registration = Kalder::Utilities::USB::DeviceSourceRegistry::RegistrationOf<SimBusDeviceSource>;
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
