// The machine's devices as Windows publishes them, as a device source: SetupAPI lists the device
// interfaces present now, and a hidden notification window per subscription hears them come and
// go. Interface classes come from the registry: a pair's own classes, or the generic USB device
// class for a pair that has none. The built-in source of Windows builds.
#pragma once

#include "notification/DeviceSource.h"
#include "notification/windows/SetupApiEnumeration_Windows.h"
#include "utilities/Loggable.h"

namespace Kalder::Utilities::USB {

class DeviceSource_Windows : public DeviceSource, public Kalder::Utilities::Logging::Loggable {
public:
    /// A source over the system's SetupAPI, or over a stand-in (not owned; it must outlive the source).
    explicit DeviceSource_Windows(SetupApi& setupApi = SetupApi::system());

    /// The interface paths of the present devices with these IDs under the pair's classes, each device
    /// once, in the system's order. Empty when none is present or SetupAPI fails.
    std::vector<std::string> devicePaths(int vendorId, int productId) override;

    /// Hears every registered interface class and the generic USB device class through a hidden
    /// window of its own, and reports each device once in lower case: the first of its interfaces to
    /// arrive names it until it leaves (a device under two classes arrives twice), and a device that
    /// has classes of its own is not reported again under the generic class. Classes added to the
    /// registry later are not heard by this subscription. A window that cannot be made gives a
    /// subscription that reports nothing (and says so through the logging hook).
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override;

private:
    SetupApi& mSetupApi;
};

} // namespace Kalder::Utilities::USB
