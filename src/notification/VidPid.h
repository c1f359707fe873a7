// The contract between plug-and-play notification and its user: the watched vendor/product ID
// pairs and the callback that hears about arrivals and removals of matching devices.
#pragma once

#include <compare>
#include <functional>
#include <string>

namespace Kalder::Utilities::USB {

/// A USB vendor/product ID pair. A pair with either ID 0 is ignored everywhere.
struct VidPid {
    int vendorId = 0;
    int productId = 0;

    bool isValid() const { return vendorId != 0 && productId != 0; }
    auto operator<=>(const VidPid&) const = default;
};

/// Event kinds passed to a DeviceChangeCallback.
enum DeviceEvent : int {
    DeviceRemoved = 0,
    DeviceArrived = 1,
};

/// Called with vendor ID, product ID, event (1 arrived, 0 removed) and the device path, on the
/// notification service's own thread. Must not start or stop the service that calls it.
using DeviceChangeCallback = std::function<void(int vendorId, int productId, int event, const std::string& path)>;

} // namespace Kalder::Utilities::USB
