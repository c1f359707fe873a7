// Plug-and-play notification over the registered device sources: the machine's USB buses (libusb
// hotplug events, where built with libusb) and any other bus added to DeviceSourceRegistry. Events are matched against
// the watch list and handed to the callback on the service's own NotificationThread.
#pragma once

#include "notification/DeviceSourceRegistry.h"
#include "notification/USBNotification.h"

#include <map>
#include <memory>
#include <mutex>

namespace Kalder::Utilities::USB {

class NotificationThread;

class NotificationService : public USBNotification, private DeviceSourceRegistry::Observer {
public:
    NotificationService();
    /// stop().
    ~NotificationService() override;

    void start(const std::vector<VidPid>& watchList, const DeviceChangeCallback& callback) override;
    void stop() override;
    /// Valid until the next start; call it from the thread that starts the service.
    const std::vector<VidPid>& watchList() const override;

    bool isStarted() const;

    /// What the notification thread does with one event of a source: bring the path to its normal
    /// form (DevicePath::normalized, lower case), read its IDs, and call the callback when the
    /// device matches. Exposed so that an event can be fed straight in; runs on the calling thread.
    void handleDeviceChange(const std::string& path, bool arrived);

private:
    struct WatchState;
    static void deliver(WatchState& state, const std::string& path, bool arrived);

    void sourceAdded(const std::shared_ptr<DeviceSource>& source, bool present) override;
    void sourceRemoved(const std::shared_ptr<DeviceSource>& source) override;

    // Made anew by each start and shared with that start's notification thread, which may outlive
    // this object when a callback overruns stop(). Replaced under mRunLock.
    std::shared_ptr<WatchState> mState;

    // Serialises start and the hand-over in stop; taken before the source list's lock.
    std::mutex mStartStopLock;
    // Guards the thread and the subscriptions; taken after the source list's lock.
    mutable std::mutex mRunLock;
    std::unique_ptr<NotificationThread> mThread;
    std::map<DeviceSource*, std::unique_ptr<DeviceSource::Subscription>> mSubscriptions;
};

} // namespace Kalder::Utilities::USB
