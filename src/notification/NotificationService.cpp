#include "notification/NotificationService.h"

#include "notification/DeviceMatcher.h"
#include "notification/NotificationThread.h"
#include "usb/DevicePath.h"

#include <boost/format.hpp>

namespace Kalder::Utilities::USB {

using Kalder::DeviceDriver::Tabrix::USB::DevicePath;

// What one start watches and whom it tells. Filled before its notification thread exists and never
// changed afterwards, so matching and the callback need no lock: a new start makes a new state
// instead of writing under a callback that is running.
struct NotificationService::WatchState {
    DeviceChangeCallback callback;
    DeviceMatcher matcher;
};

NotificationService::NotificationService() : mState(std::make_shared<WatchState>()) {}

NotificationService::~NotificationService()
{
    stop();
}

void NotificationService::start(const std::vector<VidPid>& watchList, const DeviceChangeCallback& callback)
{
    std::lock_guard startStop(mStartStopLock);
    if (isStarted() || watchList.empty() || !callback) {
        return;
    }
    // A fresh state for every start: a thread left behind by a stop that timed out keeps the old one,
    // so its late callback neither sees the new watch list nor holds up this start.
    auto state = std::make_shared<WatchState>();
    state->matcher.setWatchList(watchList);
    state->callback = callback;
    {
        std::lock_guard run(mRunLock);
        mState = state;
        mThread = std::make_unique<NotificationThread>(
            [state](const std::string& path, bool arrived) { deliver(*state, path, arrived); });
    }
    DeviceSourceRegistry::attach(this);
    log((boost::format("Started, watching %1% device kinds") % watchList.size()).str());
}

void NotificationService::stop()
{
    std::unique_ptr<NotificationThread> thread;
    std::map<DeviceSource*, std::unique_ptr<DeviceSource::Subscription>> subscriptions;
    {
        std::lock_guard startStop(mStartStopLock);
        DeviceSourceRegistry::detach(this);
        std::lock_guard run(mRunLock);
        thread = std::move(mThread);
        subscriptions = std::move(mSubscriptions);
        mSubscriptions.clear();
    }
    if (!thread) {
        return;
    }
    // Outside the locks, so that a callback that stops the service itself does not hold this up.
    // Sources first, so that nothing is posted to a thread that is ending.
    subscriptions.clear();
    if (!thread->shutdown()) {
        log("The notification thread ends once the callback in progress returns");
    }
}

const std::vector<VidPid>& NotificationService::watchList() const
{
    return mState->matcher.watchList();
}

bool NotificationService::isStarted() const
{
    std::lock_guard run(mRunLock);
    return mThread != nullptr;
}

void NotificationService::handleDeviceChange(const std::string& path, bool arrived)
{
    std::shared_ptr<WatchState> state;
    {
        std::lock_guard run(mRunLock);
        state = mState;
    }
    deliver(*state, path, arrived);
}

void NotificationService::deliver(WatchState& state, const std::string& path, bool arrived)
{
    const std::string normal = DevicePath::normalized(path);
    int vendorId = 0;
    int productId = 0;
    if (!parseVidPid(normal, vendorId, productId) || vendorId == 0 || productId == 0) {
        return;
    }
    if (state.callback && state.matcher.matches(vendorId, productId)) {
        state.callback(vendorId, productId, arrived ? DeviceArrived : DeviceRemoved, normal);
    }
}

void NotificationService::sourceAdded(const std::shared_ptr<DeviceSource>& source, bool present)
{
    std::lock_guard run(mRunLock);
    if (!mThread) {
        return;
    }
    mSubscriptions[source.get()] = source->subscribe(mThread->poster());
    if (!present) {
        return;
    }
    // The devices of a bus that joins late have arrived as far as this service is concerned.
    for (const VidPid& pair : mState->matcher.watchList()) {
        if (!pair.isValid()) {
            continue;
        }
        for (const std::string& path : source->devicePaths(pair.vendorId, pair.productId)) {
            mThread->post(path, true);
        }
    }
}

void NotificationService::sourceRemoved(const std::shared_ptr<DeviceSource>& source)
{
    std::unique_ptr<DeviceSource::Subscription> subscription;
    {
        std::lock_guard run(mRunLock);
        const auto position = mSubscriptions.find(source.get());
        if (position == mSubscriptions.end()) {
            return;
        }
        subscription = std::move(position->second);
        mSubscriptions.erase(position);
    }
}

} // namespace Kalder::Utilities::USB
