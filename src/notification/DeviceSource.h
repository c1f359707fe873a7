// A bus of USB-like devices that plug-and-play notification listens to: the USB buses through
// libusb, or any other provider of devices (a simulator's virtual bus) registered in DeviceSourceRegistry.
// Each device is named by a path of '#'-joined pieces whose second piece is "vid_XXXX&pid_YYYY",
// and the path is what USBDeviceFactory opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

class DeviceSource {
public:
    /// Hears that the device with this path arrived (true) or left (false). Called on a thread of the
    /// source; it only queues the event, so the source may call it from anywhere, even from inside
    /// its own event handling.
    using ChangeListener = std::function<void(const std::string& path, bool arrived)>;

    /// One listener's reports. Destroying it ends them; a report already under way may still
    /// finish afterwards (the notification service's listeners stay safe to call for ever).
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    DeviceSource() = default;
    DeviceSource(const DeviceSource&) = delete;
    DeviceSource& operator=(const DeviceSource&) = delete;
    virtual ~DeviceSource() = default;

    /// The paths of the devices present now with these IDs, in the source's own order. Any thread;
    /// never throws; empty when the source cannot be reached.
    virtual std::vector<std::string> devicePaths(int vendorId, int productId) = 0;

    /// Reports every device of the source that arrives or leaves from now on (devices present
    /// already are not reported). Any thread; never throws. A source that cannot report changes
    /// returns a subscription that never calls the listener.
    virtual std::unique_ptr<Subscription> subscribe(ChangeListener listener) = 0;
};

} // namespace Kalder::Utilities::USB
