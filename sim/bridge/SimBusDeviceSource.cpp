/*
 * Answers the notification service from the process's SimBus. A path query filters the bus's
 * plugged paths by vendor and product id. A subscription forwards each arrival and departure the
 * bus announces to the listener, until the returned handle is destroyed.
 */
#include "sim/bridge/SimBusDeviceSource.h"

#include "sim/bridge/SimBus.h"
#include "usb/DevicePath.h"

namespace Kalder::DeviceDriver::Tabrix::Sim {

namespace {

class BusSubscription : public Kalder::Utilities::USB::DeviceSource::Subscription {
public:
    explicit BusSubscription(int id) : mId(id) {}
    // Destroying the handle ends the bus subscription, so the listener is not called after its
    // owner drops it.
    ~BusSubscription() override { SimBus::instance().unsubscribe(mId); }
    BusSubscription(const BusSubscription&) = delete;
    BusSubscription& operator=(const BusSubscription&) = delete;

private:
    int mId;
};

} // namespace

std::vector<std::string> SimBusDeviceSource::devicePaths(int vendorId, int productId)
{
    std::vector<std::string> found;
    try {
        found = USB::DevicePath::withIds(SimBus::instance().paths(), vendorId, productId);
    } catch (...) {
        // A source never throws to the notification service; an unreadable bus has no devices.
        found.clear();
    }
    return found;
}

std::unique_ptr<Kalder::Utilities::USB::DeviceSource::Subscription>
SimBusDeviceSource::subscribe(ChangeListener listener)
{
    return std::make_unique<BusSubscription>(SimBus::instance().subscribe(std::move(listener)));
}

} // namespace Kalder::DeviceDriver::Tabrix::Sim
