// Test doubles for plug-and-play notification: a device source whose devices the test plugs and
// pulls, a fixture that swaps the process's device sources for the test's own, and a recorder of
// callback calls that a test can wait on.
#pragma once

#include "notification/DeviceSourceRegistry.h"
#include "notification/VidPid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TabrixTest {

using namespace Kalder::Utilities::USB;

/// Devices the test plugs in and pulls out; reports to its listeners on the caller's thread.
class FakeDeviceSource : public DeviceSource {
public:
    /// Every present device whatever the IDs asked for: a careless source, so that tests show the
    /// service checking the IDs itself.
    std::vector<std::string> devicePaths(int, int) override
    {
        std::lock_guard guard(mLock);
        return mPresent;
    }

    std::unique_ptr<Subscription> subscribe(ChangeListener listener) override
    {
        std::lock_guard guard(mLock);
        const int id = mNextId++;
        mListeners[id] = std::move(listener);
        return std::make_unique<FakeSubscription>(*this, id);
    }

    /// Adds a present device without telling anyone (a device plugged in before the program started).
    void addPresent(const std::string& path)
    {
        std::lock_guard guard(mLock);
        mPresent.push_back(path);
    }

    void plug(const std::string& path)
    {
        addPresent(path);
        report(path, true);
    }

    void pull(const std::string& path)
    {
        {
            std::lock_guard guard(mLock);
            std::erase(mPresent, path);
        }
        report(path, false);
    }

    std::size_t subscribers() const
    {
        std::lock_guard guard(mLock);
        return mListeners.size();
    }

private:
    class FakeSubscription : public Subscription {
    public:
        FakeSubscription(FakeDeviceSource& source, int id) : mSource(source), mId(id) {}
        ~FakeSubscription() override
        {
            std::lock_guard guard(mSource.mLock);
            mSource.mListeners.erase(mId);
        }

    private:
        FakeDeviceSource& mSource;
        int mId;
    };

    void report(const std::string& path, bool arrived)
    {
        // Held while reporting, so that a test never sees a report after it ended a subscription.
        std::lock_guard guard(mLock);
        for (auto& [id, listener] : mListeners) {
            listener(path, arrived);
        }
    }

    mutable std::recursive_mutex mLock;
    std::vector<std::string> mPresent;
    std::map<int, ChangeListener> mListeners;
    int mNextId = 0;
};

/// Replaces every registered device source (the libusb one included) for one test and restores
/// the list afterwards.
class ScopedDeviceSources {
public:
    explicit ScopedDeviceSources(std::vector<std::shared_ptr<DeviceSource>> sources = {})
        : mSaved(DeviceSourceRegistry::all())
    {
        for (const auto& source : mSaved) {
            DeviceSourceRegistry::remove(source);
        }
        for (const auto& source : sources) {
            DeviceSourceRegistry::add(source);
        }
    }

    ~ScopedDeviceSources()
    {
        for (const auto& source : DeviceSourceRegistry::all()) {
            DeviceSourceRegistry::remove(source);
        }
        for (const auto& source : mSaved) {
            DeviceSourceRegistry::add(source);
        }
    }

    ScopedDeviceSources(const ScopedDeviceSources&) = delete;
    ScopedDeviceSources& operator=(const ScopedDeviceSources&) = delete;

private:
    std::vector<std::shared_ptr<DeviceSource>> mSaved;
};

struct CallbackCall {
    int vendorId = 0;
    int productId = 0;
    int event = -1;
    std::string path;
    std::thread::id thread;

    bool operator==(const CallbackCall& other) const
    {
        return vendorId == other.vendorId && productId == other.productId && event == other.event && path == other.path;
    }
};

/// The call expected, on whatever thread.
inline CallbackCall expectedCall(int vendorId, int productId, int event, const std::string& path)
{
    return CallbackCall{vendorId, productId, event, path, std::thread::id()};
}

inline void PrintTo(const CallbackCall& call, std::ostream* out)
{
    *out << "{" << std::hex << call.vendorId << ", " << call.productId << std::dec << ", " << call.event << ", \""
         << call.path << "\"}";
}

/// Records the callback's calls; waitFor() returns once a number of calls has come.
class CallbackRecorder {
public:
    DeviceChangeCallback callback()
    {
        return [this](int vendorId, int productId, int event, const std::string& path) {
            std::lock_guard guard(mLock);
            mCalls.push_back({vendorId, productId, event, path, std::this_thread::get_id()});
            mChanged.notify_all();
        };
    }

    /// The calls once there are at least count of them. The bound only keeps a broken build from
    /// hanging; a working one returns as soon as the notification thread has delivered.
    std::vector<CallbackCall> waitFor(std::size_t count)
    {
        std::unique_lock guard(mLock);
        mChanged.wait_for(guard, std::chrono::seconds(20), [&] { return mCalls.size() >= count; });
        return mCalls;
    }

    std::vector<CallbackCall> calls()
    {
        std::lock_guard guard(mLock);
        return mCalls;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<CallbackCall> mCalls;
};

} // namespace TabrixTest
