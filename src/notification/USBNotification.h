// Plug-and-play notification: reports watched USB devices that arrive or leave, through a callback
// on a thread of its own, and lists the devices present now. Held by the device arrival notifier
// for its whole life; create() makes the platform's implementation.
#pragma once

#include "notification/InterfaceClass.h"
#include "notification/VidPid.h"
#include "utilities/Loggable.h"

#include <memory>
#include <string>
#include <vector>

namespace Kalder::Utilities::USB {

class USBNotification : public Kalder::Utilities::Logging::Loggable {
public:
    static constexpr const char* kLogCategory = "Kalder.Utilities.USBNotification";

    /// A new, idle service of this platform (NotificationService).
    static std::shared_ptr<USBNotification> create();

    USBNotification(const USBNotification&) = delete;
    USBNotification& operator=(const USBNotification&) = delete;
    ~USBNotification() override;

    /// Starts reporting arrivals and removals of devices that match the watch list to the callback.
    /// Does nothing when started already, when the list is empty or when the callback is empty.
    /// Never throws; a service whose device sources cannot be reached stays started but hears nothing.
    virtual void start(const std::vector<VidPid>& watchList, const DeviceChangeCallback& callback) = 0;
    /// Ends the reports and the notification thread, waiting at most 10000 ms for a callback in
    /// progress. The watch list and the callback stay. Does nothing when idle.
    virtual void stop() = 0;
    /// The watch list given to the last start.
    virtual const std::vector<VidPid>& watchList() const = 0;

    /// Adds an interface class for a vendor/product ID pair to the registry.
    static void registerInterfaceGuid(int vendorId, int productId, const InterfaceClass& interfaceClass);
    /// All classes registered for the pair, in the registry's order.
    static std::vector<InterfaceClass> interfaceGuidsFor(int vendorId, int productId);
    /// The paths of the devices present now with exactly these IDs, from every device source in the
    /// order the sources were added, each path once and in its normal form, lower case
    /// (DevicePath::normalized, as arrivals and removals report it). Empty for a pair with an ID of 0. Any thread;
    /// never throws.
    static std::vector<std::string> findDevicePaths(int vendorId, int productId);
    /// Reads the IDs from the second non-empty '#' piece of a path, "vid_<hex>&pid_<hex>" in
    /// either case (anything may follow the product ID), as DevicePath reads them. On failure returns
    /// false and sets both to 0.
    static bool parseVidPid(const std::string& path, int& vendorId, int& productId);

protected:
    USBNotification();
};

} // namespace Kalder::Utilities::USB
