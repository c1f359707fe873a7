// The machine's USB buses as a device source, through libusb: the device list for enumeration and
// hotplug events for arrivals and removals (or, where libusb has no hotplug support, a poll of the
// device list every kPollInterval). Each subscription runs its own libusb context and event thread.
#pragma once

#include "notification/DeviceSource.h"
#include "utilities/Loggable.h"

#include <chrono>

namespace Kalder::Utilities::USB {

class LibUsbDeviceSource : public DeviceSource, public Kalder::Utilities::Logging::Loggable {
public:
    /// How often the device list is compared when libusb cannot report hotplug events.
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    /// Longest stretch the event thread waits in libusb before it looks at its stop flag again; a
    /// stop wakes it at once, so this only bounds an interruption that went astray. An idle
    /// source wakes no more often than this.
    static constexpr std::chrono::milliseconds kEventWait{10000};

    LibUsbDeviceSource();

    /// Present devices as "usb#vid_XXXX&pid_YYYY#<bus>-<ports>"; empty without a USB bus.
    std::vector<std::string> devicePaths(int vendorId, int productId) override;
    /// Every USB device that arrives or leaves. A machine where libusb cannot start gives a
    /// subscription that reports nothing (and says so through the logging hook).
    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override;
};

} // namespace Kalder::Utilities::USB
