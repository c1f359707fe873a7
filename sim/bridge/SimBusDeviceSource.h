// The virtual bus as a device source of plug-and-play notification: added to DeviceSourceRegistry, it
// makes simulated tables arrive, leave and be found at start-up exactly as tables on a real bus.
// Whoever plugs simulated tables into a program (tests, a --simulate start) adds one and owns it.
#pragma once

#include "notification/DeviceSource.h"

#include <memory>
#include <string>
#include <vector>

namespace Kalder::DeviceDriver::Tabrix::Sim {

class SimBusDeviceSource : public Kalder::Utilities::USB::DeviceSource {
public:
    std::vector<std::string> devicePaths(int vendorId, int productId) override;
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override;

    /// A source added to DeviceSourceRegistry for the life of the returned object; removed again when it goes.
    class Registration {
    public:
        Registration();
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        std::shared_ptr<SimBusDeviceSource> mSource;
    };
};

} // namespace Kalder::DeviceDriver::Tabrix::Sim
